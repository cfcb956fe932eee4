#include "number_format.h"

#include <charconv>
#include <cmath>

namespace qv {

int format_g(char* out, double x) {
  // Integers below 10^6 are written in full: six significant digits, fixed notation, no
  // fraction. Most matrices hold nothing else.
  if (x > -1e6 && x < 1e6) {
    int v = static_cast<int>(x);
    if (static_cast<double>(v) == x) {
      char* p = out;
      if (std::signbit(x)) *p++ = '-';
      unsigned u = static_cast<unsigned>(v < 0 ? -v : v);
      char digits[8];
      int k = 0;
      do digits[k++] = static_cast<char>('0' + u % 10); while (u /= 10);
      while (k) *p++ = digits[--k];
      return static_cast<int>(p - out);
    }
  }
  // The general form with precision 6 is "%g", rounded from the exact binary value.
  return static_cast<int>(std::to_chars(out, out + kFormatRoom, x, std::chars_format::general, 6).ptr - out);
}

}  // namespace qv
