/*
 * Holds the fast number code to stdio's results and returns the first difference as text, or an
 * empty string. For reading, fscanf first builds a list of value bits and end offsets. The item
 * scanner is then stepped over the same bytes against that list, and the block reader's count and
 * values are compared last, from a freshly opened stream. For writing, the two texts of one double
 * are compared.
 */
#include "number_diff.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "number_format.h"
#include "number_scan.h"

namespace qvtest {

namespace {

// Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, which == on doubles would not.
std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// A read-only stream over the bytes, NULs included.
std::FILE* open_bytes(const std::string& bytes) {
  // fmemopen refuses an empty buffer; an empty file reads the same as /dev/null.
  if (bytes.empty()) return std::fopen("/dev/null", "r");
  // The stream reads the string's own memory, so bytes must outlive it; mode "r" keeps the
  // const_cast from leading to a write.
  return fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
}

struct Item {
  std::uint64_t bits;
  long end;  // offset just past the item
};

std::string describe(const char* what, std::size_t k, const std::string& detail) {
  char head[96];
  std::snprintf(head, sizeof head, "%s differs at item %zu: ", what, k);
  return head + detail;
}

std::string pair(std::uint64_t a, long a_end, std::uint64_t b, long b_end) {
  char text[128];
  std::snprintf(text, sizeof text, "fscanf %016" PRIx64 " to %ld, fast %016" PRIx64 " to %ld", a, a_end, b, b_end);
  return text;
}

}  // namespace

std::string diff_read(const std::string& bytes, std::size_t block) {
  // Each item takes at least one byte, so this bounds the items before the failure.
  const std::size_t limit = bytes.size() + 1;

  std::vector<Item> literal;
  std::FILE* in = open_bytes(bytes);
  if (!in) return "can't open the bytes as a stream";
  for (double x; literal.size() < limit && std::fscanf(in, "%lf", &x) == 1;)
    literal.push_back({bits(x), std::ftell(in)});
  std::fclose(in);

  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  const char* p = begin;
  for (std::size_t k = 0;; k++) {
    qv::Scan s = qv::scan_double(p, end, true);
    if (s.status == qv::ScanStatus::more) return describe("scan", k, "asked for more at the end of the input");
    // Checked before literal[k] is touched: for "1 2" the list holds ends 1 and 3, so at k = 2 the
    // scan must fail too.
    if (k == literal.size()) {
      if (s.status == qv::ScanStatus::value) return describe("scan", k, "fscanf fails, the fast scan reads a value");
      break;
    }
    if (s.status == qv::ScanStatus::fail) return describe("scan", k, "fscanf reads a value, the fast scan fails");
    long fast_end = static_cast<long>(s.next - begin);
    if (bits(s.value) != literal[k].bits || fast_end != literal[k].end)
      return describe("scan", k, pair(literal[k].bits, literal[k].end, bits(s.value), fast_end));
    p = s.next;
  }

  // One slot more than there are bytes, so a surplus item shows in the count and empty input still
  // has a buffer.
  std::vector<double> fast(limit);
  in = open_bytes(bytes);
  if (!in) return "can't open the bytes as a stream";
  long long read = qv::read_doubles(in, fast.data(), static_cast<long long>(limit), block);
  std::fclose(in);
  if (read != static_cast<long long>(literal.size())) {
    char text[96];
    std::snprintf(text, sizeof text, "fscanf reads %zu items, the block reader %lld", literal.size(), read);
    return describe("block read", 0, text);
  }
  // The block reader gives no offsets, so both ends print as 0.
  for (std::size_t k = 0; k < literal.size(); k++)
    if (bits(fast[k]) != literal[k].bits) return describe("block read", k, pair(literal[k].bits, 0, bits(fast[k]), 0));
  return "";
}

std::string diff_format(double x) {
  char expected[64], actual[qv::kFormatRoom + 1];
  std::snprintf(expected, sizeof expected, "%g", x);
  int length = qv::format_g(actual, x);
  // format_g returns a length, and strcmp needs the terminator; the extra byte in actual is for
  // it.
  actual[length] = '\0';
  if (std::strcmp(expected, actual) == 0) return "";
  char text[160];
  std::snprintf(text, sizeof text, "%%g of %a: printf \"%s\", fast \"%s\"", x, expected, actual);
  return text;
}

}  // namespace qvtest
