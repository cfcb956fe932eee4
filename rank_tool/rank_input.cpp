#include "rank_input.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <new>

#include "char_class.h"
#include "heap.h"
#include "number_scan.h"
#include "written_number.h"

namespace qv {

namespace {

// A sign and at most 15 digits: a whole number below 2^53, exactly its double. The common
// case of integer files, decided here before anything more general.
inline bool short_integer(const char* begin, const char* end) {
  if (begin < end && (*begin == '-' || *begin == '+')) ++begin;
  if (begin == end || end - begin > 15) return false;
  for (; begin < end; ++begin)
    if (static_cast<unsigned>(*begin - '0') > 9) return false;
  return true;
}

// The end of a number's text without an exponent letter (and sign) that no digit
// follows: "%lf" takes "1e" and "0x1p+" as 1, and the written rank reads them so.
const char* without_bare_exponent(const char* begin, const char* end) {
  const char* e = end;
  if (e > begin && (e[-1] == '+' || e[-1] == '-')) e--;
  if (e == begin) return end;
  const char* digits = begin + (*begin == '+' || *begin == '-');
  bool hex = end - digits > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  int letter = e[-1] | 0x20;
  return letter == (hex ? 'p' : 'e') ? e - 1 : end;
}

// White space within a line: lines are what the forms are made of.
bool is_blank(int c) { return is_space(c) && c != '\n'; }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// How far a whole number, or the first line's two counts, is looked for ahead: a longer
// run of blanks or digits is no count, and is not held in memory to find that out.
constexpr std::size_t kLookahead = 4096;

// The input, read ahead in blocks and counted in lines. Lookahead is by offset from p, so
// a refill, which moves the unread bytes to the front, invalidates no position.
struct Stream {
  std::FILE* in;
  char* data;
  std::size_t capacity;
  char* p;
  char* end;
  char* heap = nullptr;
  long long line = 1;
  char before = 0;  // the byte before data: the last one taken, once data is read anew
  bool eof = false;
  bool read_error = false;
  bool no_memory = false;
  int error_number = 0;
  InputTexts* texts = nullptr;  // the elements' texts are kept there, when set
  std::string token;            // with texts, the last number taken, copied: a refill moves the bytes
  bool token_exact = false;     // or, while the texts are all exact doubles, not copied: it is its double
  bool check_exact = false;     // without texts: token_exact says whether the number is its double
  bool keep_token = false;      // with check_exact: the number is copied into token all the same

  Stream(std::FILE* file, char* stack, std::size_t size)
      : in(file), data(stack), capacity(size), p(stack), end(stack) {}
  ~Stream() { std::free(heap); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads on behind the unread bytes; false, with eof set, when nothing more comes. An item
  // longer than the buffer doubles it.
  bool more() {
    if (eof) return false;
    std::size_t kept = static_cast<std::size_t>(end - p);
    if (p > data) before = p[-1];
    std::memmove(data, p, kept);
    p = data;
    end = data + kept;
    if (kept == capacity && !grow()) {
      no_memory = eof = true;
      return false;
    }
    std::size_t got = std::fread(end, 1, capacity - kept, in);
    end += got;
    if (got > 0) return true;
    eof = true;
    if (std::ferror(in)) {
      read_error = true;
      error_number = errno;
    }
    return false;
  }

  // Doubles the buffer, keeping [p, end), which starts it.
  bool grow() {
    std::size_t used = static_cast<std::size_t>(end - p), wider = capacity * 2;
    char* block = static_cast<char*>(qv_zalloc(static_cast<long long>(wider), 1));
    if (!block) return false;
    std::memcpy(block, p, used);
    std::free(heap);
    heap = data = p = block;
    end = block + used;
    capacity = wider;
    return true;
  }

  // The byte k places ahead, EOF past the end.
  int peek(std::size_t k = 0) {
    while (static_cast<std::size_t>(end - p) <= k)
      if (!more()) return EOF;
    return static_cast<unsigned char>(p[k]);
  }

  // At the end of the input: the last line, not the empty one after a final line break.
  long long last_line() {
    int last = p > data ? p[-1] : before;
    return line > 1 && last == '\n' ? line - 1 : line;
  }

  bool at_line_end() {
    int c = peek();
    return c == '\n' || c == EOF;
  }

  long long skip_blanks() {
    long long k = 0;
    while (is_blank(peek())) ++p, ++k;
    return k;
  }

  // Blanks and line breaks.
  void skip_space() {
    for (int c = peek(); is_blank(c) || c == '\n'; c = peek()) {
      if (c == '\n') ++line;
      ++p;
    }
  }

  // Past the next line break, or to the end.
  void skip_line() {
    for (;;) {
      if (p == end && !more()) return;
      char* nl = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (nl) {
        p = nl + 1;
        ++line;
        return;
      }
      p = end;
    }
  }

  void end_line() {
    if (peek() == '\n') ++p, ++line;
  }

  // One number at p (not white space), as "%lf" reads it; on failure nothing is taken.
  bool number(double* value) {
    for (;;) {
      Scan s = scan_double(p, end, eof);
      if (s.status == ScanStatus::value) {
        if (texts) {
          token_exact = texts->exact_doubles() && (short_integer(p, s.next) || InputTexts::exact_text(p, s.next));
          if (!token_exact) token.assign(static_cast<const char*>(p), without_bare_exponent(p, s.next));
        } else if (check_exact) {
          token_exact = short_integer(p, s.next) || InputTexts::exact_text(p, s.next);
          if (keep_token) token.assign(static_cast<const char*>(p), without_bare_exponent(p, s.next));
        }
        p = const_cast<char*>(s.next);
        *value = s.value;
        return true;
      }
      if (s.status == ScanStatus::fail) return false;
      more();
    }
  }

  // A whole number at offset at that ends at white space or the end, looked at without
  // taking it: its length, 0 when there is none. *value stops growing near 10^17, far
  // beyond every limit it is held against.
  std::size_t look_integer(std::size_t at, bool allow_minus, long long* value) {
    std::size_t k = at;
    bool negative = false;
    int c = peek(k);
    if (c == '+' || (allow_minus && c == '-')) negative = c == '-', c = peek(++k);
    if (!is_digit(c)) return 0;
    long long v = 0;
    for (; is_digit(c) && k - at < kLookahead; c = peek(++k))
      v = v > LLONG_MAX / 100 ? LLONG_MAX / 100 : v * 10 + (c - '0');
    if (!(c == EOF || c == '\n' || is_blank(c))) return 0;
    *value = negative ? -v : v;
    return k - at;
  }

  bool integer(long long* value) {
    std::size_t length = look_integer(0, true, value);
    p += length;
    return length > 0;
  }
};

bool fail(InputError* err, long long line, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool fail(InputError* err, long long line, const char* format, ...) {
  err->line = line;
  va_list args;
  va_start(args, format);
  std::vsnprintf(err->what, sizeof err->what, format, args);
  va_end(args);
  return false;
}

// An element's text for the written rank, when it is asked for; false after its message.
bool keep_text(Stream& s, InputError* err, long long pos, double x, long long mirror = -1, bool negate = false,
               bool add = false, double before = 0) {
  if (!s.texts) return true;
  // An exact double while all are: nothing to keep, as note would find.
  if (s.token_exact && !add) return true;
  const char* begin = s.token_exact ? nullptr : s.token.data();
  const char* why = s.texts->note(pos, begin, begin ? begin + s.token.size() : nullptr, x, mirror, negate, add, before);
  return !why || fail(err, s.line, "%s", why);
}

bool too_large(InputError* err, long long line, long long n, long long m) {
  return fail(err, line, "a %lld x %lld matrix is too large: at most %lld elements fit", n, m, kMaxElements);
}

double* new_block(long long count) { return static_cast<double*>(qv_zalloc(count, sizeof(double))); }

// Elements whose count is known only at the end, kept in blocks that grow from small to a
// fixed size, so a small input takes little and a large one is copied once.
class Chunks {
 public:
  static constexpr int kRamp = 10;
  static constexpr long long kFirst = 256, kLast = kFirst << kRamp;
  static constexpr int kMax = kRamp + static_cast<int>(kMaxElements / kLast) + 2;

  enum Result { stored, full, no_memory };

  Chunks() = default;
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
  ~Chunks() {
    for (int k = 0; k < count_; k++) std::free(block_[k]);
  }

  Result push(double x) {
    if (used_ == room_) {
      if (total_ >= kMaxElements) return full;
      long long size = count_ < kRamp ? kFirst << count_ : kLast;
      double* block = new_block(size);
      if (!block) return no_memory;
      block_[count_++] = block;
      used_ = 0;
      room_ = size;
    }
    block_[count_ - 1][used_++] = x;
    total_++;
    return stored;
  }

  double first(int k) const { return block_[0][k]; }

  // The elements from position skip on, in one new block; null when the heap refuses.
  double* gather(long long skip) {
    double* matr = new_block(total_ - skip);
    if (!matr) return nullptr;
    double* to = matr;
    for (int k = 0; k < count_; k++) {
      long long size = k < kRamp ? kFirst << k : kLast;
      long long have = k == count_ - 1 ? used_ : size;
      long long drop = skip < have ? skip : have;
      std::memcpy(to, block_[k] + drop, static_cast<std::size_t>(have - drop) * sizeof(double));
      to += have - drop;
      skip -= drop;
    }
    return matr;
  }

 private:
  double* block_[kMax] = {};
  int count_ = 0;
  long long used_ = 0, room_ = 0, total_ = 0;
};

// One count of the quorvel form.
bool read_count(Stream& s, const char* which, long long* value, InputError* err) {
  s.skip_space();
  if (s.peek() == EOF) return fail(err, s.last_line(), "no %s count: the input ends", which);
  if (!s.integer(value)) return fail(err, s.line, "the %s count is not a whole number", which);
  if (*value < 1) return fail(err, s.line, "the %s count is below 1", which);
  if (*value > INT_MAX) return fail(err, s.line, "the %s count is above %d", which, INT_MAX);
  return true;
}

// automatic: whether the input may read as plain rows as well, which the shape says.
bool read_quorvel(Stream& s, bool automatic, InputMatrix* out, InputError* err) {
  long long n, m;
  if (!read_count(s, "row", &n, err) || !read_count(s, "column", &m, err)) return false;
  long long size_line = s.line;
  // As plain rows it would be a matrix of two columns: every line with two numbers.
  long long plain_rows = 1, on_line = 2, line = size_line;
  bool plain_too = automatic;
  if (n * m > kMaxElements) return too_large(err, size_line, n, m);
  double* matr = new_block(n * m);
  if (!matr) return fail(err, size_line, "not enough memory for a %lld x %lld matrix", n, m);
  for (long long k = 0; k < n * m; k++) {
    long long i = k / m + 1, j = k % m + 1;
    s.skip_space();
    bool read = s.peek() != EOF && s.number(&matr[k]);
    if (!read || !std::isfinite(matr[k])) {
      std::free(matr);
      if (read) return fail(err, s.line, "element (%lld,%lld) is not finite", i, j);
      if (s.peek() == EOF) return fail(err, s.last_line(), "the input ends before element (%lld,%lld)", i, j);
      return fail(err, s.line, "element (%lld,%lld) is not a number", i, j);
    }
    if (!keep_text(s, err, k, matr[k])) {
      std::free(matr);
      return false;
    }
    if (s.line != line) {
      plain_too = plain_too && on_line == 2;
      line = s.line, on_line = 0, plain_rows++;
    }
    on_line++;
  }
  s.skip_space();
  if (s.peek() != EOF) {
    std::free(matr);
    return fail(err, s.line, "more than the %lld x %lld elements the counts give", n, m);
  }
  *out = {matr, static_cast<int>(n), static_cast<int>(m), size_line};
  if (plain_too && on_line == 2) out->other_n = plain_rows, out->other_m = 2;
  return true;
}

// Whether the item at offset at is a count of the quorvel form: a whole number from 1 to
// INT_MAX. *length: its length.
bool looks_like_count(Stream& s, std::size_t at, std::size_t* length) {
  long long v = 0;
  *length = s.look_integer(at, false, &v);
  return *length > 0 && v >= 1 && v <= INT_MAX;
}

// Whether the line at p opens with two counts, and with just_two, holds nothing else.
bool two_counts_ahead(Stream& s, bool just_two) {
  std::size_t k = 0, length;
  for (int count = 0; count < 2; count++) {
    while (is_blank(s.peek(k)) && k < kLookahead) k++;
    if (!looks_like_count(s, k, &length)) return false;
    k += length;
  }
  while (is_blank(s.peek(k)) && k < kLookahead) k++;
  int c = s.peek(k);
  return !just_two || c == '\n' || c == EOF;
}

bool read_plain(Stream& s, bool counts_line, InputMatrix* out, InputError* err) {
  Chunks elements;
  long long rows = 0, m = 0, first_row = 0, last_row = 0, count = 0;
  // Whether the first two numbers could be the counts of the quorvel form.
  bool commas = false, comments = false, counts_lead = true;
  for (;;) {
    s.skip_blanks();
    int c = s.peek();
    if (c == EOF) break;
    if (c == '\n' || c == '#') {
      comments |= c == '#';
      s.skip_line();
      continue;
    }
    long long fields = 0;
    for (;;) {
      c = s.peek();
      if (c == ',' || c == '\n' || c == EOF || c == '#') return fail(err, s.line, "field %lld is empty", fields + 1);
      double x;
      std::size_t length;
      if (count < 2 && counts_line) counts_lead = counts_lead && looks_like_count(s, 0, &length);
      if (!s.number(&x)) return fail(err, s.line, "field %lld is not a number", fields + 1);
      if (!std::isfinite(x)) return fail(err, s.line, "field %lld is not finite", fields + 1);
      if (rows > 0 && fields == m)
        return fail(err, s.line, "more than the %lld numbers of the first row (line %lld)", m, first_row);
      Chunks::Result r = elements.push(x);
      if (r == Chunks::full) return fail(err, s.line, "too many numbers: at most %lld elements fit", kMaxElements);
      if (r == Chunks::no_memory) return fail(err, s.line, "not enough memory for the matrix");
      if (!keep_text(s, err, count, x)) return false;
      count++;
      fields++;
      long long blanks = s.skip_blanks();
      c = s.peek();
      if (c == '\n' || c == EOF || c == '#') break;
      if (c == ',') {
        commas = true;
        ++s.p;
        s.skip_blanks();
      } else if (blanks == 0) {
        return fail(err, s.line, "field %lld is not a number", fields);
      }
    }
    comments |= c == '#';
    if (rows == 0) {
      m = fields;
      first_row = s.line;
    } else if (fields != m) {
      return fail(err, s.line, "%lld numbers where the first row (line %lld) has %lld", fields, first_row, m);
    }
    rows++;
    last_row = s.line;
    s.skip_line();
  }
  if (rows == 0) return fail(err, s.last_line(), "no numbers in the input");
  // Counts, then exactly as many elements as they give, in nothing the quorvel form would
  // not read: a matrix file of one line is taken for that form, others are noted.
  long long cn = 0, cm = 0;
  bool quorvel_too = counts_line && count > 2 && counts_lead && !commas && !comments;
  if (quorvel_too) {
    cn = static_cast<long long>(elements.first(0)), cm = static_cast<long long>(elements.first(1));
    quorvel_too = cn * cm == count - 2;
  }
  if (quorvel_too && rows == 1) {
    double* matr = elements.gather(2);
    if (!matr) return fail(err, s.last_line(), "not enough memory for the matrix");
    if (s.texts) s.texts->drop_front(2);
    *out = {matr, static_cast<int>(cn), static_cast<int>(cm), last_row};
    out->taken = InputFormat::quorvel, out->other_n = 1, out->other_m = m;
    return true;
  }
  double* matr = elements.gather(0);
  if (!matr) return fail(err, s.last_line(), "not enough memory for the matrix");
  *out = {matr, static_cast<int>(rows), static_cast<int>(m), last_row};
  if (quorvel_too) out->other_n = cn, out->other_m = cm;
  return true;
}

// Matrix Market.

enum class Symmetry { general, symmetric, skew };

struct Banner {
  bool coordinate;
  bool pattern;
  Symmetry symmetry;
};

bool read_banner(Stream& s, Banner* b, InputError* err) {
  // The words of the first line, lower case; a longer line is no banner of ours.
  char text[128];
  std::size_t length = 0;
  for (int c = s.peek(); c != '\n' && c != EOF; c = s.peek()) {
    if (length + 1 == sizeof text) return fail(err, s.line, "the banner line is too long");
    text[length++] = static_cast<char>(lower(c));
    ++s.p;
  }
  text[length] = '\0';
  long long line = s.line;
  s.end_line();
  char word[5][sizeof text];
  int words = 0;
  for (char* t = text; words < 5;) {
    while (is_blank(*t)) ++t;
    if (!*t) break;
    char* w = word[words++];
    while (*t && !is_blank(*t)) *w++ = *t++;
    *w = '\0';
  }
  if (words < 1 || std::strcmp(word[0], "%%matrixmarket") != 0) return fail(err, line, "no %%%%MatrixMarket banner");
  if (words < 5) return fail(err, line, "the banner needs an object, a format, a field and a symmetry");
  if (std::strcmp(word[1], "matrix") != 0) return fail(err, line, "the banner's object is not matrix");
  if (std::strcmp(word[3], "complex") == 0 || std::strcmp(word[4], "hermitian") == 0)
    return fail(err, line, "complex matrices are not supported");
  b->coordinate = std::strcmp(word[2], "coordinate") == 0;
  if (!b->coordinate && std::strcmp(word[2], "array") != 0)
    return fail(err, line, "the banner's format is neither coordinate nor array");
  b->pattern = std::strcmp(word[3], "pattern") == 0;
  if (!b->pattern && std::strcmp(word[3], "real") != 0 && std::strcmp(word[3], "integer") != 0)
    return fail(err, line, "the banner's field is none of real, integer, pattern");
  if (b->pattern && !b->coordinate) return fail(err, line, "a pattern matrix must be in coordinate format");
  if (std::strcmp(word[4], "general") == 0) {
    b->symmetry = Symmetry::general;
  } else if (std::strcmp(word[4], "symmetric") == 0) {
    b->symmetry = Symmetry::symmetric;
  } else if (std::strcmp(word[4], "skew-symmetric") == 0) {
    b->symmetry = Symmetry::skew;
  } else {
    return fail(err, line, "the banner's symmetry is none of general, symmetric, skew-symmetric");
  }
  return true;
}

// Blank lines and comment lines, before and between the data lines.
void skip_comments(Stream& s) {
  for (;;) {
    s.skip_blanks();
    int c = s.peek();
    if (c != '\n' && c != '%') return;
    s.skip_line();
  }
}

// The whole numbers of the size line; count: how many it must hold.
bool read_size_line(Stream& s, int count, long long* size, InputError* err) {
  skip_comments(s);
  if (s.peek() == EOF) return fail(err, s.last_line(), "no size line: the input ends");
  for (int k = 0; k < count; k++) {
    s.skip_blanks();
    if (s.at_line_end()) return fail(err, s.line, "the size line holds %d numbers, not %d", k, count);
    if (!s.integer(&size[k])) return fail(err, s.line, "the size line holds something that is not a whole number");
  }
  s.skip_blanks();
  if (!s.at_line_end()) return fail(err, s.line, "the size line holds more than %d numbers", count);
  return true;
}

// One value of a real or integer matrix, at p, ending at white space.
bool read_value(Stream& s, double* x, const char* what, long long a, long long b, InputError* err) {
  if (!s.number(x) || !(is_blank(s.peek()) || s.at_line_end()))
    return fail(err, s.line, "the value of %s (%lld,%lld) is not a number", what, a, b);
  if (!std::isfinite(*x)) return fail(err, s.line, "the value of %s (%lld,%lld) is not finite", what, a, b);
  return true;
}

// Repeated entries add up; the first is stored as read, so an entry -0 keeps its sign.
// false when the sum leaves the double range.
bool add_entry(double* element, double x) {
  std::uint64_t bits;
  std::memcpy(&bits, element, sizeof bits);
  *element = bits == 0 ? x : *element + x;
  return std::isfinite(*element);
}

// One entry, the k-th of `entries`, checked against the shape and the symmetry; the line
// is left for the caller to end.
bool read_entry(Stream& s, const Banner& b, long long n, long long m, long long k, long long entries, long long* row,
                long long* col, double* value, InputError* err) {
  skip_comments(s);
  if (s.peek() == EOF) return fail(err, s.last_line(), "the input ends after %lld of the %lld entries", k - 1, entries);
  long long i, j;
  if (!s.integer(&i)) return fail(err, s.line, "the row index is not a whole number");
  s.skip_blanks();
  if (s.at_line_end()) return fail(err, s.line, "no column index");
  if (!s.integer(&j)) return fail(err, s.line, "the column index is not a whole number");
  if (i < 1 || i > n) return fail(err, s.line, "row index %lld is outside 1..%lld", i, n);
  if (j < 1 || j > m) return fail(err, s.line, "column index %lld is outside 1..%lld", j, m);
  if (b.symmetry == Symmetry::symmetric && i < j)
    return fail(err, s.line, "entry (%lld,%lld) lies above the diagonal of a symmetric matrix", i, j);
  if (b.symmetry == Symmetry::skew && i <= j)
    return fail(err, s.line, "entry (%lld,%lld) is not below the diagonal of a skew-symmetric matrix", i, j);
  double x = 1.0;
  s.skip_blanks();
  if (!b.pattern) {
    if (s.at_line_end()) return fail(err, s.line, "entry (%lld,%lld) has no value", i, j);
    if (!read_value(s, &x, "entry", i, j, err)) return false;
    s.skip_blanks();
  }
  if (!s.at_line_end())
    return fail(err, s.line, "entry (%lld,%lld) holds more than %s", i, j,
                b.pattern ? "two indices" : "two indices and a value");
  *row = i, *col = j, *value = x;
  return true;
}

bool read_coordinate(Stream& s, const Banner& b, long long n, long long m, long long entries, double* matr,
                     InputError* err) {
  for (long long e = 1; e <= entries; e++) {
    long long i, j;
    double x;
    if (!read_entry(s, b, n, m, e, entries, &i, &j, &x, err)) return false;
    if (b.pattern) s.token = "1", s.token_exact = s.texts && s.texts->exact_doubles();
    long long at = (i - 1) * m + (j - 1),
              mirror = b.symmetry == Symmetry::general || i == j ? -1 : (j - 1) * m + (i - 1);
    if (!keep_text(s, err, at, x, mirror, b.symmetry == Symmetry::skew, true, matr[at])) return false;
    // The mirrored element takes the same entries, so it overflows with this one.
    if (!add_entry(&matr[(i - 1) * m + (j - 1)], x))
      return fail(err, s.line, "the entries at (%lld,%lld) add up beyond the largest double", i, j);
    if (b.symmetry == Symmetry::symmetric && i != j) add_entry(&matr[(j - 1) * m + (i - 1)], x);
    if (b.symmetry == Symmetry::skew) add_entry(&matr[(j - 1) * m + (i - 1)], -x);
    s.end_line();
  }
  return true;
}

// Column by column; a symmetric matrix gives its lower triangle, a skew-symmetric one the
// part below the diagonal.
bool read_array(Stream& s, const Banner& b, long long n, long long m, double* matr, InputError* err) {
  for (long long j = 1; j <= m; j++) {
    long long from = b.symmetry == Symmetry::general ? 1 : b.symmetry == Symmetry::symmetric ? j : j + 1;
    for (long long i = from; i <= n; i++) {
      s.skip_space();
      skip_comments(s);
      if (s.peek() == EOF)
        return fail(err, s.last_line(), "the input ends before the value of element (%lld,%lld)", i, j);
      double x;
      if (!read_value(s, &x, "element", i, j, err)) return false;
      long long mirror = b.symmetry == Symmetry::general || i == j ? -1 : (j - 1) * m + (i - 1);
      if (!keep_text(s, err, (i - 1) * m + (j - 1), x, mirror, b.symmetry == Symmetry::skew)) return false;
      matr[(i - 1) * m + (j - 1)] = x;
      if (b.symmetry == Symmetry::symmetric) matr[(j - 1) * m + (i - 1)] = x;
      if (b.symmetry == Symmetry::skew) matr[(j - 1) * m + (i - 1)] = -x;
    }
  }
  return true;
}

// Nothing but comments and space after the entries or values.
bool no_more(Stream& s, const Banner& b, long long n, long long m, long long entries, InputError* err) {
  s.skip_space();
  skip_comments(s);
  if (s.peek() == EOF) return true;
  return b.coordinate ? fail(err, s.line, "more entries than the %lld the size line gives", entries)
                      : fail(err, s.line, "more values than the %lld x %lld matrix holds", n, m);
}

// The numbers as written, no longer needed once every one is its double.
void drop_written(InputEntries& e) {
  std::free(e.numbers);
  if (e.digits) e.digits->~WrittenDigits();
  std::free(e.digits);
  e.numbers = nullptr, e.digits = nullptr;
}

// The last value read, as written; a pattern entry is 1. Its digits go to the entries'
// store when they are too many for the number itself.
bool written_entry(Stream& s, const Banner& b, InputEntries& e, long long i, long long j, WrittenNumber& x,
                   InputError* err) {
  x = WrittenNumber{};
  if (b.pattern) {
    x.n = 1;
    return true;
  }
  const char* begin = s.token.data();
  const char* end = begin + s.token.size();
  if (scan_written(begin, end, x) != Written::number)
    return fail(err, s.line, "the value of entry (%lld,%lld) is out of range for the written rank", i, j);
  if (!x.wide) return true;
  if (!e.digits) {
    void* at = qv_zalloc(1, sizeof(WrittenDigits));
    e.digits = at ? new (at) WrittenDigits() : nullptr;
  }
  if (!e.digits || !e.digits->keep_digits(begin, end, x))
    return fail(err, s.line, "not enough memory for the digits of entry (%lld,%lld)", i, j);
  return true;
}

// A coordinate input as its entries, with no limit on the shape: three blocks as long as
// the entries (twice for a symmetric or skew one, whose mirrors are listed too), and with
// texts asked for, a fourth of the numbers as written, dropped if every one is its double.
bool read_entries(Stream& s, const Banner& b, long long n, long long m, long long entries, long long size_line,
                  InputEntries* out, InputError* err) {
  long long most = b.symmetry == Symmetry::general ? entries : 2 * entries;
  bool as_written = s.texts != nullptr;
  InputEntries e{};
  e.exact = true;
  if (most > 0) {
    e.rows = static_cast<int*>(qv_zalloc(most, sizeof(int)));
    e.cols = static_cast<int*>(qv_zalloc(most, sizeof(int)));
    e.values = new_block(most);
    if (as_written) e.numbers = static_cast<WrittenNumber*>(qv_zalloc(most, sizeof(WrittenNumber)));
    if (!e.rows || !e.cols || !e.values || (as_written && !e.numbers)) {
      free_entries(e);
      return fail(err, size_line, "not enough memory for %lld entries", entries);
    }
  }
  auto put = [&e, as_written](long long i, long long j, double x, WrittenNumber w) {
    if (as_written) e.numbers[e.count] = w;
    e.rows[e.count] = int(i), e.cols[e.count] = int(j), e.values[e.count++] = x;
  };
  InputTexts* texts = s.texts;
  // No texts by position: only whether each number is its double, and its text while
  // the numbers as written are kept.
  s.texts = nullptr, s.check_exact = true, s.keep_token = as_written;
  bool read = true;
  for (long long k = 1; k <= entries && read; k++) {
    long long i, j;
    double x;
    WrittenNumber w{};
    read = read_entry(s, b, n, m, k, entries, &i, &j, &x, err) && (!as_written || written_entry(s, b, e, i, j, w, err));
    if (!read) break;
    e.exact = e.exact && (b.pattern || s.token_exact);
    put(i, j, x, w);
    if (b.symmetry == Symmetry::symmetric && i != j) put(j, i, x, w);
    if (b.symmetry == Symmetry::skew) {
      w.negative ^= 1;
      put(j, i, -x, w);
    }
    s.end_line();
  }
  s.texts = texts, s.check_exact = false, s.keep_token = false;
  if (!read || !no_more(s, b, n, m, entries, err)) {
    free_entries(e);
    return false;
  }
  if (e.exact) drop_written(e);
  *out = e;
  return true;
}

bool read_mtx(Stream& s, InputMatrix* out, InputError* err, InputEntries* entries = nullptr) {
  Banner b{};
  if (!read_banner(s, &b, err)) return false;
  long long size[3];
  if (!read_size_line(s, b.coordinate ? 3 : 2, size, err)) return false;
  long long n = size[0], m = size[1], size_line = s.line;
  s.end_line();
  if (n < 1 || m < 1) return fail(err, size_line, "the row and column counts must be at least 1");
  bool sparse = entries && b.coordinate;
  if (n > INT_MAX || m > INT_MAX) return too_large(err, size_line, n, m);
  if (!sparse && n * m > kMaxElements)
    return b.coordinate ? fail(err, size_line,
                               "a %lld x %lld matrix is too large: at most %lld elements fit; the exact ranks "
                               "(--rank=written, --rank=stored) keep it sparse",
                               n, m, kMaxElements)
                        : too_large(err, size_line, n, m);
  if (b.coordinate && size[2] < 0) return fail(err, size_line, "the count of entries is negative");
  if (b.coordinate && size[2] > n * m)
    return fail(err, size_line, "%lld entries are more than the %lld x %lld matrix holds", size[2], n, m);
  if (b.symmetry != Symmetry::general && n != m)
    return fail(err, size_line, "a %s matrix must be square, not %lld x %lld",
                b.symmetry == Symmetry::symmetric ? "symmetric" : "skew-symmetric", n, m);
  if (sparse) {
    *out = {nullptr, static_cast<int>(n), static_cast<int>(m), size_line};
    return read_entries(s, b, n, m, size[2], size_line, entries, err);
  }
  double* matr = new_block(n * m);
  if (!matr) return fail(err, size_line, "not enough memory for a %lld x %lld matrix", n, m);
  bool read = b.coordinate ? read_coordinate(s, b, n, m, size[2], matr, err) : read_array(s, b, n, m, matr, err);
  read = read && no_more(s, b, n, m, size[2], err);
  if (!read) {
    std::free(matr);
    return false;
  }
  *out = {matr, static_cast<int>(n), static_cast<int>(m), size_line};
  return true;
}

// By the content of the first line: a Matrix Market banner, or just two counts.
InputFormat detect(Stream& s) {
  static const char banner[] = "%%matrixmarket";
  std::size_t k = 0;
  while (banner[k] && lower(s.peek(k)) == banner[k]) k++;
  if (!banner[k]) return InputFormat::mtx;
  return two_counts_ahead(s, true) ? InputFormat::quorvel : InputFormat::plain;
}

}  // namespace

bool input_format_named(const char* name, InputFormat* format) {
  static const struct {
    const char* name;
    InputFormat format;
  } kFormats[] = {{"auto", InputFormat::automatic},
                  {"quorvel", InputFormat::quorvel},
                  {"plain", InputFormat::plain},
                  {"mtx", InputFormat::mtx}};
  for (const auto& f : kFormats) {
    if (std::strcmp(name, f.name) == 0) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

bool read_input_matrix(std::FILE* in, InputFormat format, InputMatrix* out, InputError* err, std::size_t block) {
  return read_input_matrix(in, format, out, nullptr, err, block);
}

bool read_input_matrix(std::FILE* in, InputFormat format, InputMatrix* out, InputTexts* texts, InputError* err,
                       std::size_t block) {
  return read_input_matrix(in, format, out, texts, nullptr, err, block);
}

bool read_input_for_exact_rank(std::FILE* in, InputFormat format, InputMatrix* out, InputTexts* texts,
                               InputEntries* entries, InputError* err) {
  return read_input_matrix(in, format, out, texts, entries, err);
}

void free_entries(InputEntries& e) {
  std::free(e.rows), std::free(e.cols), std::free(e.values);
  drop_written(e);
  e = InputEntries{};
}

bool read_input_matrix(std::FILE* in, InputFormat format, InputMatrix* out, InputTexts* texts, InputEntries* entries,
                       InputError* err, std::size_t block) {
  if (entries) *entries = InputEntries{};
  char stack[kInputBlock];
  Stream s(in, stack, block < 1 ? 1 : block > kInputBlock ? kInputBlock : block);
  s.texts = texts;
  if (texts) texts->reset();
  // A UTF-8 byte-order mark, as some editors write one, is no part of any form.
  if (s.peek(0) == 0xEF && s.peek(1) == 0xBB && s.peek(2) == 0xBF) s.p += 3;
  // Blank lines before the first line that holds anything mean nothing in any form.
  for (s.skip_blanks(); s.peek() == '\n'; s.skip_blanks()) s.skip_line();
  bool automatic = format == InputFormat::automatic;
  if (automatic) format = detect(s);
  bool read = format == InputFormat::quorvel ? read_quorvel(s, automatic, out, err)
              : format == InputFormat::mtx   ? read_mtx(s, out, err, entries)
                                             : read_plain(s, automatic, out, err);
  if (read && out->taken == InputFormat::automatic) out->taken = format;
  // What the parse made of a cut-short input matters less than why it was cut short.
  if (s.read_error || s.no_memory) {
    if (read) std::free(out->matr);
    if (read && entries) free_entries(*entries);
    if (s.read_error) return fail(err, 0, "%s", std::strerror(s.error_number));
    return fail(err, s.line, "not enough memory for an item this long");
  }
  return read;
}

}  // namespace qv
