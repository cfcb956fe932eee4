// The elements' texts behind the rank of the numbers as written; see rank_input.h.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char_class.h"
#include "heap.h"
#include "rank_input.h"

namespace qv {

namespace {

constexpr double kExactIntegers = 9007199254740992.0;  // 2^53: up to here doubles hold every whole number

// Whether a decimal text is exactly a double: its digits D and exponent e (D x 10^e, no
// trailing zeros in D) give D x 10^e up to 2^53, or, with e < 0, D a multiple of 5^-e
// with D / 5^-e up to 2^53 (that many halvings of a whole number stay exact: -e is small).
// Anything else, hexadecimal forms and more than 19 digits included, is taken as not,
// which only costs the texts' upkeep.
}  // namespace

bool InputTexts::exact_text(const char* begin, const char* end) {
  const char* c = begin;
  if (c < end && (*c == '+' || *c == '-')) ++c;
  std::uint64_t d = 0;
  int digits = 0, zeros = 0;  // zeros: trailing ones, not yet in d
  long long e = 0;
  bool point = false, any = false;
  for (; c < end && (is_digit(static_cast<unsigned char>(*c)) || *c == '.'); ++c) {
    if (*c == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    any = true;
    if (point) e--;
    if (*c == '0') {
      if (digits > 0) zeros++;
      continue;
    }
    for (; zeros > 0; zeros--, d *= 10)
      if (++digits > 19) return false;
    if (++digits > 19) return false;
    d = d * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  if (!any) return false;
  e += zeros;
  if (c < end && (*c == 'e' || *c == 'E')) {
    ++c;
    bool minus = c < end && *c == '-';
    if (c < end && (*c == '+' || *c == '-')) ++c;
    long long x = 0;
    for (; c < end && is_digit(static_cast<unsigned char>(*c)); ++c) x = x > 100000 ? x : x * 10 + (*c - '0');
    e += minus ? -x : x;
  }
  if (c != end) return false;
  const std::uint64_t limit = 9007199254740992ULL;
  if (d == 0) return true;
  for (; e > 0; e--) {
    if (d > limit / 10) return false;
    d *= 10;
  }
  for (; e < 0; e++) {
    if (d % 5) return false;
    d /= 5;
  }
  return d <= limit;
}

namespace {

bool whole(double x) { return x == std::floor(x) && std::fabs(x) <= kExactIntegers; }

// A double's own text: digits for a whole number, else its exact hexadecimal form.
std::string double_text(double x) {
  if (whole(x)) return std::to_string(std::llround(x));
  char text[40];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

// A double that a short decimal writes exactly (see exact_text), as that decimal: its
// binary places are few, and printf gives every digit of it.
std::string decimal_text(double x) {
  char text[80];
  std::snprintf(text, sizeof text, "%.60g", x);
  return text;
}

// A decimal number as digits times a power of ten.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  long long exponent = 0;
};

// How far apart two exponents may be for a sum written out in full.
constexpr long long kSumSpan = 100000;

// digits *= f, digits + carry: a decimal digit string, most significant first.
void multiply(std::string* digits, std::uint64_t f) {
  std::uint64_t carry = 0;
  for (std::size_t k = digits->size(); k-- > 0;) {
    std::uint64_t v = static_cast<std::uint64_t>((*digits)[k] - '0') * f + carry;
    (*digits)[k] = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  for (; carry > 0; carry /= 10) digits->insert(digits->begin(), static_cast<char>('0' + carry % 10));
}

void add_digit(std::string* digits, int d) {
  for (std::size_t k = digits->size(); d > 0 && k-- > 0;) {
    int v = (*digits)[k] - '0' + d;
    (*digits)[k] = static_cast<char>('0' + v % 10);
    d = v / 10;
  }
  if (d > 0) digits->insert(digits->begin(), static_cast<char>('0' + d));
}

// How far a repeated hexadecimal entry's binary exponent may reach for its decimal form
// (the doubles' own range, with room for long significands).
constexpr long long kBinarySpan = 4000;

int hex_value(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// A hexadecimal float, significand M times 2^E, as the decimal M 5^-E x 10^E (E < 0) or
// M 2^E. false past kBinarySpan.
bool parse_hex(const std::string& text, std::size_t k, Decimal* d) {
  std::string m = "0";
  long long e = 0;
  bool point = false;
  for (k += 2; k < text.size() && (hex_value(text[k]) >= 0 || text[k] == '.'); k++) {
    if (text[k] == '.') {
      point = true;
      continue;
    }
    multiply(&m, 16);
    add_digit(&m, hex_value(text[k]));
    if (point) e -= 4;
  }
  if (k < text.size() && (text[k] == 'p' || text[k] == 'P')) {
    bool minus = ++k < text.size() && text[k] == '-';
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) k++;
    long long x = 0;
    for (; k < text.size() && is_digit(static_cast<unsigned char>(text[k])); k++)
      x = x > 1000000000 ? x : x * 10 + (text[k] - '0');
    e += minus ? -x : x;
  }
  if (e > kBinarySpan || e < -kBinarySpan) return false;
  // In steps of 5^13 and 2^30, which keep the products in 64 bits.
  for (long long left = e < 0 ? -e : e; left > 0;) {
    int step = static_cast<int>(left < (e < 0 ? 13 : 30) ? left : (e < 0 ? 13 : 30));
    std::uint64_t f = 1;
    for (int j = 0; j < step; j++) f *= e < 0 ? 5 : 2;
    multiply(&m, f);
    left -= step;
  }
  std::size_t lead = m.find_first_not_of('0');
  d->digits = lead == std::string::npos ? "" : m.substr(lead);
  d->exponent = e < 0 ? e : 0;
  return true;
}

// false for a hexadecimal number beyond kBinarySpan.
bool parse_decimal(const std::string& text, Decimal* d) {
  std::size_t k = 0;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) d->negative = text[k++] == '-';
  if (k + 1 < text.size() && text[k] == '0' && (text[k + 1] == 'x' || text[k + 1] == 'X')) return parse_hex(text, k, d);
  long long fraction = 0;
  bool point = false;
  for (; k < text.size(); k++) {
    char c = text[k];
    if (c == '.') {
      point = true;
    } else if (is_digit(static_cast<unsigned char>(c))) {
      if (!(d->digits.empty() && c == '0')) d->digits += c;
      if (point) fraction++;
    } else {
      break;
    }
  }
  long long e = 0;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    bool minus = ++k < text.size() && text[k] == '-';
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) k++;
    for (; k < text.size() && is_digit(static_cast<unsigned char>(text[k])); k++)
      e = e > 1000000000 ? e : e * 10 + (text[k] - '0');
    if (minus) e = -e;
  }
  d->exponent = e - fraction;
  return true;
}

// |a| - |b| for digit strings with |a| >= |b|, of equal length.
std::string subtract(const std::string& a, const std::string& b) {
  std::string r(a.size(), '0');
  int borrow = 0;
  for (std::size_t k = a.size(); k-- > 0;) {
    int v = (a[k] - '0') - (b[k] - '0') - borrow;
    borrow = v < 0;
    r[k] = static_cast<char>('0' + (v + 10) % 10);
  }
  return r;
}

std::string add(const std::string& a, const std::string& b) {
  std::string r(a.size() + 1, '0');
  int carry = 0;
  for (std::size_t k = a.size(); k-- > 0;) {
    int v = (a[k] - '0') + (b[k] - '0') + carry;
    carry = v >= 10;
    r[k + 1] = static_cast<char>('0' + v % 10);
  }
  r[0] = static_cast<char>('0' + carry);
  return r;
}

// The exact sum of two decimal texts, as a decimal text; null, or the reason it has none.
const char* sum_decimal(const std::string& a, const std::string& b, std::string* out) {
  Decimal x, y;
  if (!parse_decimal(a, &x) || !parse_decimal(b, &y)) return "repeated entries too far apart in size";
  if (x.digits.empty()) x.exponent = y.exponent;
  if (y.digits.empty()) y.exponent = x.exponent;
  long long e = x.exponent < y.exponent ? x.exponent : y.exponent;
  if (x.exponent - e > kSumSpan || y.exponent - e > kSumSpan) return "repeated entries too far apart in size";
  std::string p = x.digits + std::string(static_cast<std::size_t>(x.exponent - e), '0');
  std::string q = y.digits + std::string(static_cast<std::size_t>(y.exponent - e), '0');
  std::size_t width = p.size() > q.size() ? p.size() : q.size();
  p.insert(0, width - p.size(), '0');
  q.insert(0, width - q.size(), '0');
  bool negative = x.negative;
  std::string r;
  if (x.negative == y.negative) {
    r = add(p, q);
  } else if (p >= q) {
    r = subtract(p, q);
  } else {
    r = subtract(q, p);
    negative = y.negative;
  }
  std::size_t lead = r.find_first_not_of('0');
  if (lead == std::string::npos) {
    *out = "0";
    return nullptr;
  }
  std::size_t last = r.find_last_not_of('0');
  e += static_cast<long long>(r.size() - 1 - last);
  *out = (negative ? "-" : "") + r.substr(lead, last + 1 - lead) + (e ? "e" + std::to_string(e) : "");
  return nullptr;
}

const char kNoMemory[] = "not enough memory for the elements' texts";

}  // namespace

InputTexts::~InputTexts() {
  std::free(text_);
  std::free(slot_);
  std::free(view_);
  std::free(written_);
}

void InputTexts::reset() {
  exact_ = true;
  text_used_ = 0;
  if (slot_) std::memset(slot_, 0, static_cast<std::size_t>(slot_room_) * sizeof *slot_);
}

bool InputTexts::ensure(long long positions) {
  if (positions <= slot_room_) return true;
  long long room = slot_room_ ? slot_room_ : 1024;
  while (room < positions) room *= 2;
  auto* wider = static_cast<long long*>(qv_zalloc(room, sizeof(long long)));
  if (!wider) return false;
  if (slot_) std::memcpy(wider, slot_, static_cast<std::size_t>(slot_room_) * sizeof *slot_);
  std::free(slot_);
  slot_ = wider;
  slot_room_ = room;
  return true;
}

// The offset of the new text, -1 when the heap refuses.
long long InputTexts::append(const char* begin, std::size_t length) {
  if (length > 0 && *begin == '+') ++begin, --length;
  long long need = text_used_ + static_cast<long long>(length) + 2;
  if (need > text_room_) {
    long long room = text_room_ ? text_room_ : 1 << 16;
    while (room < need) room *= 2;
    auto* wider = static_cast<char*>(qv_zalloc(room, 1));
    if (!wider) return -1;
    if (text_) std::memcpy(wider, text_, static_cast<std::size_t>(text_used_));
    std::free(text_);
    text_ = wider;
    text_room_ = room;
  }
  long long at = text_used_;
  text_[at] = '-';
  std::memcpy(text_ + at + 1, begin, length);
  text_[at + 1 + static_cast<long long>(length)] = '\0';
  text_used_ = need;
  return at;
}

// A kept text; negated by dropping its minus sign, or by taking the '-' before it.
const char* InputTexts::text(long long slot) const {
  const char* kept = text_ + (slot / 2 - 1) + 1;
  if (!(slot & 1)) return kept;
  return *kept == '-' ? kept + 1 : kept - 1;
}

const char* InputTexts::note(long long pos, const char* begin, const char* end, double x, long long mirror, bool negate,
                             bool add, double before) {
  // No text: one exact_text found exact, so its double writes it.
  bool exact_token = begin == nullptr;
  while (begin < end && is_space(static_cast<unsigned char>(*begin))) ++begin;
  long long last = pos > mirror ? pos : mirror;
  if (!exact_ || add) {
    if (!ensure(last + 1)) return kNoMemory;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &before, sizeof bits);
  bool held = add && (slot_[pos] != 0 || bits != 0);
  long long at;
  if (!held) {
    if (exact_ && exact_token) return nullptr;
    if (exact_ && !ensure(last + 1)) return kNoMemory;
    exact_ = false;
    at = append(begin, static_cast<std::size_t>(end - begin));
  } else {
    // Both whole numbers up to 2^53, so their sum is exact in 64 bits, not always in a double.
    if (exact_ && whole(before) && whole(x) && exact_token &&
        std::llabs(std::llround(before) + std::llround(x)) <= static_cast<long long>(kExactIntegers))
      return nullptr;
    exact_ = false;
    std::string sum;
    const char* why = sum_decimal(slot_[pos] ? text(slot_[pos]) : decimal_text(before),
                                  exact_token ? decimal_text(x) : std::string(begin, end), &sum);
    if (why) return why;
    at = append(sum.data(), sum.size());
  }
  if (at < 0) return kNoMemory;
  slot_[pos] = (at + 1) * 2;
  if (mirror >= 0) slot_[mirror] = (at + 1) * 2 + (negate ? 1 : 0);
  return nullptr;
}

void InputTexts::drop_front(long long count) {
  if (!slot_ || count <= 0) return;
  std::memmove(slot_, slot_ + count, static_cast<std::size_t>(slot_room_ - count) * sizeof *slot_);
  std::memset(slot_ + slot_room_ - count, 0, static_cast<std::size_t>(count) * sizeof *slot_);
}

const char* const* InputTexts::elements(const InputMatrix& a) {
  long long total = static_cast<long long>(a.n) * a.m;
  std::free(view_);
  std::free(written_);
  written_ = nullptr;
  view_ = static_cast<const char**>(qv_zalloc(total, sizeof(const char*)));
  if (!view_) return nullptr;
  // "%a" takes at most 24 characters.
  constexpr long long kWidth = 32;
  long long back = 0;
  for (long long k = 0; k < total; k++)
    if ((k >= slot_room_ || !slot_[k]) && a.matr[k] != 0) back++;
  if (back > 0 && !(written_ = static_cast<char*>(qv_zalloc(back, kWidth)))) {
    std::free(view_);
    view_ = nullptr;
    return nullptr;
  }
  char* to = written_;
  for (long long k = 0; k < total; k++) {
    if (k < slot_room_ && slot_[k]) {
      view_[k] = text(slot_[k]);
    } else if (a.matr[k] == 0) {
      view_[k] = "0";
    } else {
      std::string t = double_text(a.matr[k]);
      std::memcpy(to, t.c_str(), t.size() + 1);
      view_[k] = to;
      to += kWidth;
    }
  }
  return view_;
}

}  // namespace qv
