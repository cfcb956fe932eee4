#include "number_scan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "char_class.h"
#include "heap.h"

namespace qv {

namespace {

bool is_xdigit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

enum class Kind { fail, decimal, hex, inf, nan };

// What "%lf" takes from the input: [begin, end) with the character after it pushed back.
struct Token {
  Kind kind;
  const char* begin;
  const char* end;
  bool negative;
  bool plain;            // decimal digits alone, after the sign
  const char* exponent;  // the 'e' of a decimal token, or null
  bool exponent_digits;  // a digit follows that 'e'
  bool touched_end;      // the scan looked at the byte at the buffer's end
};

struct Cursor {
  const char* p;
  const char* end;
  bool touched_end = false;
  int peek() {
    if (p < end) return static_cast<unsigned char>(*p);
    touched_end = true;
    return EOF;
  }
  // Takes the next character when its lower case is want.
  bool take(int want) {
    if (lower(peek()) != want) return false;
    ++p;
    return true;
  }
};

// The character-by-character rules of glibc's "%lf" scan: a sign; "nan"; "inf" or
// "infinity" (a started "infinity" must be finished); otherwise digits, one decimal point
// and an exponent whose sign may stand only right after its letter, in hexadecimal after
// "0x". Only one character is ever pushed back, so "1e+" is taken whole.
Token scan_token(const char* p, const char* end) {
  Cursor in{p, end};
  Token t{Kind::fail, p, p, false, true, nullptr, false, false};
  auto finish = [&](Kind kind) {
    t.kind = kind;
    t.end = in.p;
    t.touched_end = in.touched_end;
    return t;
  };
  int c = in.peek();
  if (c == EOF) return finish(Kind::fail);
  bool sign = c == '+' || c == '-';
  if (sign) {
    t.negative = c == '-';
    ++in.p;
    c = in.peek();
    if (c == EOF) return finish(Kind::fail);
  }
  if (lower(c) == 'n') {
    ++in.p;
    if (!in.take('a') || !in.take('n')) return finish(Kind::fail);
    return finish(Kind::nan);
  }
  if (lower(c) == 'i') {
    ++in.p;
    if (!in.take('n') || !in.take('f')) return finish(Kind::fail);
    if (in.take('i')) {
      for (const char* want = "nity"; *want; ++want)
        if (!in.take(*want)) return finish(Kind::fail);
    }
    return finish(Kind::inf);
  }
  bool hex = false, got_digit = false, got_dot = false, got_e = false, after_e = false;
  if (c == '0') {
    ++in.p;
    c = in.peek();
    if (lower(c) == 'x') {
      hex = true;
      t.plain = false;
      ++in.p;
      c = in.peek();
    } else {
      got_digit = true;
    }
  }
  const int exp_char = hex ? 'p' : 'e';
  for (; c != EOF; ++in.p, c = in.peek()) {
    bool was_after_e = after_e;
    after_e = false;
    if (is_digit(c)) {
      got_digit = true;
      if (got_e) t.exponent_digits = true;
    } else if (hex && !got_e && is_xdigit(c)) {
      got_digit = true;
    } else if (was_after_e && (c == '+' || c == '-')) {
      // the exponent's sign
    } else if (got_digit && !got_e && lower(c) == exp_char) {
      got_e = got_dot = after_e = true;
      t.plain = false;
      if (!hex) t.exponent = in.p;
    } else if (!got_dot && c == '.') {
      got_dot = true;
      t.plain = false;
    } else {
      break;
    }
  }
  long taken = in.p - p;
  if (taken == sign || (hex && taken == 2 + sign)) return finish(Kind::fail);
  // A decimal token without a digit ("." or "-.") is one strtod can't read.
  if (!hex && !got_digit) return finish(Kind::fail);
  return finish(hex ? Kind::hex : Kind::decimal);
}

// The rare forms go to strtod on a terminated copy of exactly the token's bytes, which
// is what "%lf" converts. false when strtod reads nothing, or no copy could be made.
bool convert_with_strtod(const char* begin, const char* end, double* value) {
  std::size_t length = static_cast<std::size_t>(end - begin);
  char local[256];
  char* copy = length < sizeof local ? local : static_cast<char*>(qv_zalloc(static_cast<long long>(length) + 1, 1));
  if (!copy) return false;
  std::memcpy(copy, begin, length);
  copy[length] = '\0';
  char* stop = copy;
  *value = std::strtod(copy, &stop);
  bool read = stop != copy;
  if (copy != local) std::free(copy);
  return read;
}

// At most 19 digits fit a 64-bit integer, whose conversion to double rounds correctly.
constexpr long kPlainDigits = 19;

bool convert(const Token& t, double* value) {
  switch (t.kind) {
    case Kind::fail: return false;
    case Kind::nan:
      *value = std::copysign(std::numeric_limits<double>::quiet_NaN(), t.negative ? -1.0 : 1.0);
      return true;
    case Kind::inf: *value = t.negative ? -HUGE_VAL : HUGE_VAL; return true;
    case Kind::hex: return convert_with_strtod(t.begin, t.end, value);
    case Kind::decimal: break;
  }
  const char* digits = t.begin + (*t.begin == '+' || *t.begin == '-');
  if (t.plain && t.end - digits <= kPlainDigits) {
    std::uint64_t u = 0;
    for (const char* d = digits; d < t.end; ++d) u = u * 10 + static_cast<unsigned>(*d - '0');
    double v = static_cast<double>(u);
    *value = t.negative ? -v : v;
    return true;
  }
  // An exponent letter without digits ("1e", "1e+") is consumed but adds nothing.
  const char* stop = t.exponent && !t.exponent_digits ? t.exponent : t.end;
  double v;
  auto [ptr, ec] = std::from_chars(digits, stop, v);
  // Out of range (overflow, underflow, some subnormals) takes strtod's result.
  if (ec != std::errc() || ptr != stop) return convert_with_strtod(t.begin, t.end, value);
  *value = t.negative ? -v : v;
  return true;
}

// Bytes behind a buffer's capacity: a NUL behind the data, so the scans of white space
// and digits stop there without a bound test, and room to load 8 bytes from there.
constexpr std::size_t kLoadRoom = 1 + 8;

// The read-ahead buffer: a block on the stack, grown on the heap for an overlong item.
struct Buffer {
  char* data;
  std::size_t capacity;
  char* heap = nullptr;
  ~Buffer() { std::free(heap); }
  // Doubles the capacity, keeping the first used bytes; false when the heap refuses.
  bool grow(std::size_t used) {
    std::size_t wider = capacity * 2;
    char* block = static_cast<char*>(qv_zalloc(static_cast<long long>(wider + kLoadRoom), 1));
    if (!block) return false;
    std::memcpy(block, data, used);
    std::free(heap);
    heap = data = block;
    capacity = wider;
    return true;
  }
};

// The length of the run of decimal digits that opens the 8 bytes w (first byte lowest),
// and in *value the number they spell; 8 when all are digits. Without branches, so that
// random lengths and signs cost no mispredictions.
inline int eight_digits(std::uint64_t w, std::uint64_t* value) {
  const std::uint64_t high = 0xF0F0F0F0F0F0F0F0u, threes = 0x3030303030303030u;
  // A byte is a digit when its high nibble is 3, and still 3 after adding 6. A carry out
  // of a byte of 0xFA or more spoils only the bytes behind that non-digit.
  std::uint64_t not_digit = ((w & high) ^ threes) | (((w + 0x0606060606060606u) & high) ^ threes);
  int length = not_digit ? __builtin_ctzll(not_digit) / 8 : 8;
  if (length == 0) return 0;
  // Drop the bytes behind the digits; the leading zero bytes then add nothing.
  std::uint64_t d = (w - threes) << (8 * (8 - length));
  d = d * 10 + (d >> 8);
  std::uint64_t pairs = (d & 0x000000FF000000FFu) * (100 + (1000000ull << 32));
  std::uint64_t quads = ((d >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32));
  *value = (pairs + quads) >> 32;
  return length;
}

// -v where negative, as a sign bit set without a branch: signs in a file follow no
// pattern that a branch predictor could learn. v is not negative.
inline double with_sign(double v, bool negative) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits |= static_cast<std::uint64_t>(negative) << 63;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Most files hold short integers between white space: "%lf" takes the sign and the
// digits and pushes the space back, so they need none of the rules of scan_token. p
// stands past the white space in a buffer whose data a NUL ends (it stops the digits
// and is no space) and from which 8 bytes can be loaded at any point up to that NUL; on
// success p moves past the digits.
inline bool scan_plain(const char*& p, double* value) {
  // A zero and a blank, the commonest item of sparse matrices, in one test.
  if (p[0] == '0' && p[1] == ' ') {
    *value = 0.0;
    p += 1;
    return true;
  }
  bool negative = *p == '-';
  const char* q = p + negative;
  // One digit, as in small integer matrices, without the multiplications below.
  unsigned digit = static_cast<unsigned char>(q[0]) - static_cast<unsigned>('0');
  if (digit < 10 && is_space(static_cast<unsigned char>(q[1]))) {
    *value = with_sign(static_cast<double>(digit), negative);
    p = q + 1;
    return true;
  }
  std::uint64_t w;
  std::memcpy(&w, q, sizeof w);
  std::uint64_t u;
  int length = eight_digits(w, &u);
  if (length == 8) {
    for (q += 8; is_digit(*q); ++q) u = u * 10 + static_cast<unsigned>(*q - '0');
    if (q - p - negative > kPlainDigits) return false;
  } else {
    if (length == 0) return false;
    q += length;
  }
  if (!is_space(static_cast<unsigned char>(*q))) return false;
  *value = with_sign(static_cast<double>(u), negative);
  p = q;
  return true;
}

// Plain decimals between white space, as written by programs: a minus or none, digits,
// a point, digits, 19 digits at most. Their value u / 10^k has both terms exact in
// extended precision (u < 2^64, k <= 19), so the extended quotient is u / 10^k rounded
// once; rounding it to double gives the correctly rounded value that "%lf" gives unless
// it lies exactly on a midpoint between two doubles (its 11 bits below the double's are
// 0x400), which is left to the general scan. Same preconditions as scan_plain.
inline bool scan_decimal(const char*& p, double* value) {
  static const long double ten[20] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                      1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
  bool negative = *p == '-';
  const char* q = p + negative;
  std::uint64_t u = 0;
  int digits = 0;
  for (; is_digit(*q); ++q, ++digits) u = u * 10 + static_cast<unsigned>(*q - '0');
  if (*q != '.') return false;
  const char* point = q++;
  for (; is_digit(*q); ++q, ++digits) u = u * 10 + static_cast<unsigned>(*q - '0');
  if (digits == 0 || digits > kPlainDigits || !is_space(static_cast<unsigned char>(*q))) return false;
  long double quotient = static_cast<long double>(u) / ten[q - point - 1];
  std::uint64_t significand;
  std::memcpy(&significand, &quotient, sizeof significand);  // the low 8 of its 10 bytes
  if ((significand & 0x7FF) == 0x400) return false;
  *value = with_sign(static_cast<double>(quotient), negative);
  p = q;
  return true;
}

Scan scan_general(const char* p, const char* end, bool at_eof) {
  Token t = scan_token(p, end);
  if (t.touched_end && !at_eof) return {ScanStatus::more, p, 0.0};
  double value = 0.0;
  if (!convert(t, &value)) return {ScanStatus::fail, p, 0.0};
  return {ScanStatus::value, t.end, value};
}

}  // namespace

Scan scan_double(const char* p, const char* end, bool at_eof) {
  while (p < end && is_space(static_cast<unsigned char>(*p))) ++p;
  return scan_general(p, end, at_eof);
}

long long read_doubles(std::FILE* in, double* out, long long count, std::size_t block) {
  // Zeroed, since the scans load 8 bytes at a time up to the end of the data.
  char stack[kScanBlock + kLoadRoom] = {};
  Buffer buffer{stack, block < 1 ? 1 : block > kScanBlock ? kScanBlock : block};
  const char* p = buffer.data;
  const char* end = buffer.data;
  bool eof = false;
  long long k = 0;
  while (k < count) {
    while (is_space(static_cast<unsigned char>(*p))) ++p;
    if (scan_plain(p, &out[k]) || scan_decimal(p, &out[k])) {
      k++;
      continue;
    }
    Scan s = scan_general(p, end, eof);
    if (s.status == ScanStatus::value) {
      out[k++] = s.value;
      p = s.next;
      continue;
    }
    if (s.status == ScanStatus::fail) break;
    // Keep the begun item, drop what lies before it, and read on behind it. Without
    // room for the item glibc's scan fails too (its buffer is on the heap as well).
    std::size_t kept = static_cast<std::size_t>(end - s.next);
    std::memmove(buffer.data, s.next, kept);
    if (kept == buffer.capacity && !buffer.grow(kept)) break;
    std::size_t got = std::fread(buffer.data + kept, 1, buffer.capacity - kept, in);
    eof = got == 0;
    p = buffer.data;
    end = buffer.data + kept + got;
    buffer.data[kept + got] = '\0';
  }
  return k;
}

}  // namespace qv
