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

// A sign and digits, nothing else: the number its double holds when it is at most 2^53.
bool plain_integer(const char* begin, const char* end, double x) {
  if (begin < end && (*begin == '+' || *begin == '-')) ++begin;
  if (begin == end) return false;
  for (const char* c = begin; c < end; ++c)
    if (!is_digit(static_cast<unsigned char>(*c))) return false;
  return std::fabs(x) <= kExactIntegers;
}

// A whole number held exactly by a double, in digits.
std::string integer_text(double x) {
  long long v = std::llround(x);
  return std::to_string(v);
}

// A decimal number as digits times a power of ten.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  long long exponent = 0;
};

// How far apart two exponents may be for a sum written out in full.
constexpr long long kSumSpan = 100000;

// false for a hexadecimal number, which has no decimal form of its own here.
bool parse_decimal(const std::string& text, Decimal* d) {
  std::size_t k = 0;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) d->negative = text[k++] == '-';
  if (text.find_first_of("xX") != std::string::npos) return false;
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
  if (!parse_decimal(a, &x) || !parse_decimal(b, &y)) return "a hexadecimal entry is repeated";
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
  *out = (negative ? "-" : "") + r.substr(lead) + (e ? "e" + std::to_string(e) : "");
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
  all_integer_ = true;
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
  while (begin < end && is_space(static_cast<unsigned char>(*begin))) ++begin;
  long long last = pos > mirror ? pos : mirror;
  if (!all_integer_ || add) {
    if (!ensure(last + 1)) return kNoMemory;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &before, sizeof bits);
  bool held = add && (slot_[pos] != 0 || bits != 0);
  long long at;
  if (!held) {
    if (all_integer_ && plain_integer(begin, end, x)) return nullptr;
    if (all_integer_ && !ensure(last + 1)) return kNoMemory;
    all_integer_ = false;
    at = append(begin, static_cast<std::size_t>(end - begin));
  } else {
    // Both whole numbers up to 2^53, so their sum is exact in 64 bits, not always in a double.
    if (all_integer_ && plain_integer(begin, end, x) &&
        std::llabs(std::llround(before) + std::llround(x)) <= static_cast<long long>(kExactIntegers))
      return nullptr;
    all_integer_ = false;
    std::string sum;
    const char* why = sum_decimal(slot_[pos] ? text(slot_[pos]) : integer_text(before), std::string(begin, end), &sum);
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
  // Whole numbers up to 2^53 take at most 17 characters.
  constexpr long long kWidth = 18;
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
      std::string t = integer_text(a.matr[k]);
      std::memcpy(to, t.c_str(), t.size() + 1);
      view_[k] = to;
      to += kWidth;
    }
  }
  return view_;
}

}  // namespace qv
