/* Writes doubles as printf "%g" does (glibc, C locale), byte for byte, without the cost
   of printf per number. Internal. */
#ifndef QUORVEL_NUMBER_FORMAT_H
#define QUORVEL_NUMBER_FORMAT_H

#include <cmath>

namespace qv {

/* Room that format_g may use: "-1.23457e-308" and its like. */
constexpr int kFormatRoom = 24;

/* format_g for the values that are not integers of at most six digits. */
int format_g_general(char* out, double x);

/* Writes x in "%g" at out (kFormatRoom bytes, no terminator); returns the length. */
inline int format_g(char* out, double x) {
  // Integers below 10^6 are written in full: six significant digits, fixed notation, no
  // fraction. Most matrices hold nothing else, so this stays inline.
  if (!(x > -1e6 && x < 1e6)) return format_g_general(out, x);
  int v = static_cast<int>(x);
  if (static_cast<double>(v) != x) return format_g_general(out, x);
  // The sign without a branch: signs in a matrix follow no pattern a predictor could learn.
  char* p = out;
  *p = '-';
  p += std::signbit(x);
  unsigned u = static_cast<unsigned>(v < 0 ? -v : v);
  if (u < 10) {
    *p++ = static_cast<char>('0' + u);
    return static_cast<int>(p - out);
  }
  char digits[8];
  int k = 0;
  do digits[k++] = static_cast<char>('0' + u % 10);
  while (u /= 10);
  while (k) *p++ = digits[--k];
  return static_cast<int>(p - out);
}

}  // namespace qv

#endif
