#include "number_format.h"

#include <charconv>

namespace qv {

int format_g_general(char* out, double x) {
  // The general form with precision 6 is "%g", rounded from the exact binary value.
  return static_cast<int>(std::to_chars(out, out + kFormatRoom, x, std::chars_format::general, 6).ptr - out);
}

}  // namespace qv
