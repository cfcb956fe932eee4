#include "number_format.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qv {

namespace {

// 10^k as doubles, each within half a unit of the last place plus a little, for every k
// that six digits of a value in [1e-300, 1e300] call for, and one more on either side for
// a first guess of the exponent that is off by one.
constexpr int kLowest = -296, kHighest = 306;

const double* powers_of_ten() {
  static const struct Table {
    double p[kHighest - kLowest + 1];
    Table() {
      // In extended precision, rounded to double once.
      long double up = 1, down = 1;
      for (int k = 0; k <= kHighest; k++, up *= 10) p[k - kLowest] = static_cast<double>(up);
      for (int k = 0; k >= kLowest; k--, down *= 10) p[k - kLowest] = static_cast<double>(1 / down);
    }
  } table;
  return table.p;
}

// Writes the six digits of n (100000..999999) with decimal exponent x as "%g" lays them
// out: fixed notation for x in -4..5, else one digit, the rest and "e±XX"; trailing zeros
// of the fraction and a bare point dropped.
char* lay_out(char* p, std::uint32_t n, int x) {
  char d[6];
  for (int k = 5; k >= 0; k--, n /= 10) d[k] = static_cast<char>('0' + n % 10);
  int used = 6;
  while (used > 1 && d[used - 1] == '0') used--;
  if (x >= -4 && x <= 5) {
    if (x < 0) {
      *p++ = '0';
      *p++ = '.';
      for (int k = 0; k < -x - 1; k++) *p++ = '0';
      for (int k = 0; k < used; k++) *p++ = d[k];
      return p;
    }
    for (int k = 0; k <= x; k++) *p++ = d[k];
    if (used > x + 1) {
      *p++ = '.';
      for (int k = x + 1; k < used; k++) *p++ = d[k];
    }
    return p;
  }
  *p++ = d[0];
  if (used > 1) {
    *p++ = '.';
    for (int k = 1; k < used; k++) *p++ = d[k];
  }
  *p++ = 'e';
  *p++ = x < 0 ? '-' : '+';
  unsigned e = static_cast<unsigned>(x < 0 ? -x : x);
  if (e >= 100) *p++ = static_cast<char>('0' + e / 100);
  *p++ = static_cast<char>('0' + e / 10 % 10);
  *p++ = static_cast<char>('0' + e % 10);
  return p;
}

// The six digits by scaling: the scaled value is within about 3e-10 of the exact one, so
// it rounds as the exact value does unless that lies next to a midpoint between two
// six-digit values; false there (ties are decided exactly by the general routine), and
// outside [1e-300, 1e300], zero and the values that are not finite included.
bool format_scaled(char* out, double v, int* length) {
  double a = std::fabs(v);
  if (!(a >= 1e-300 && a <= 1e300)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  // floor(log2 a) times log10 2, rounded down: the decimal exponent or one below it.
  int x = ((static_cast<int>(bits >> 52) - 1023) * 78913) >> 18;
  const double* ten = powers_of_ten();
  double y = a * ten[5 - x - kLowest];
  if (y >= 1e6) {
    x++;
    y = a * ten[5 - x - kLowest];
  } else if (y < 1e5) {
    x--;
    y = a * ten[5 - x - kLowest];
  }
  auto whole = static_cast<std::uint32_t>(y);
  double fraction = y - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) return false;
  std::uint32_t n = whole + (fraction > 0.5);
  if (n >= 1000000) n /= 10, x++;
  if (n < 100000) return false;  // a first guess off by more than one: not seen, but safe
  char* p = out;
  *p = '-';
  p += std::signbit(v);
  *length = static_cast<int>(lay_out(p, n, x) - out);
  return true;
}

}  // namespace

int format_g_general(char* out, double x) {
  int length;
  if (format_scaled(out, x, &length)) return length;
  // The general form with precision 6 is "%g", rounded from the exact binary value.
  return static_cast<int>(std::to_chars(out, out + kFormatRoom, x, std::chars_format::general, 6).ptr - out);
}

}  // namespace qv
