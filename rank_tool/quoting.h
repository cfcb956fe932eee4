/* Names as quorvel-rank prints them: each input's line must stay one line whatever bytes
   its file name holds. */
#ifndef QUORVEL_RANK_QUOTING_H
#define QUORVEL_RANK_QUOTING_H

#include <string>

namespace qv {

/* The name with C escapes for what a terminal or a line-based reader would take as
   layout: \a \b \t \n \v \f \r, a backslash as \\, every other control byte (and DEL)
   as three octal digits \ooo. Other bytes, UTF-8 included, are kept. */
std::string escaped_name(const char* name);

/* The text as a JSON string, quotes included: " and \ escaped, control characters as
   \uXXXX (or their short forms), bytes that are not UTF-8 each as U+FFFD. */
std::string json_string(const char* text);

}  // namespace qv

#endif
