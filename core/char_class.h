/* The white space and digits of the C locale, as "%d", "%lf" and "%s" see them, without
   <cctype>'s locale lookup. One place for the readers of both layers. Internal. */
#ifndef QUORVEL_CHAR_CLASS_H
#define QUORVEL_CHAR_CLASS_H

namespace qv {

/* For a character as getc returns it, or a byte as unsigned char; EOF is neither. */
constexpr bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace qv

#endif
