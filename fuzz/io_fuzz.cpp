// Fuzz target: arbitrary bytes as a matrix file's elements, read by the fast reader and by
// fscanf; arbitrary doubles (every 8 bytes of the input, and every value read) written by
// the fast "%g" and by snprintf. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "number_diff.h"
#include "number_scan.h"

namespace {

void require(const std::string& difference) {
  if (difference.empty()) return;
  std::fprintf(stderr, "%s\n", difference.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a small block, so items straddle block ends; the rest is the file.
  std::size_t block = 1 + data[0] % 16;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  require(qvtest::diff_read(bytes, block));
  require(qvtest::diff_read(bytes, qv::kScanBlock));

  for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
    double x;
    std::memcpy(&x, bytes.data() + k, sizeof x);
    require(qvtest::diff_format(x));
  }
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  for (qv::Scan s; (s = qv::scan_double(p, end, true)).status == qv::ScanStatus::value; p = s.next)
    require(qvtest::diff_format(s.value));
  return 0;
}
