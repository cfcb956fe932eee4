/* Writes doubles as printf "%g" does (glibc, C locale), byte for byte, without the cost
   of printf per number. Internal. */
#ifndef QUORVEL_NUMBER_FORMAT_H
#define QUORVEL_NUMBER_FORMAT_H

namespace qv {

/* Room that format_g may use: "-1.23457e-308" and its like. */
constexpr int kFormatRoom = 24;

/* Writes x in "%g" at out (kFormatRoom bytes, no terminator); returns the length. */
int format_g(char* out, double x);

}  // namespace qv

#endif
