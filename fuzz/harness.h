// What the fuzz targets share: where they run, how much memory a matrix may take, and
// how an input becomes a file.
#ifndef QUORVEL_FUZZ_HARNESS_H
#define QUORVEL_FUZZ_HARNESS_H

#include <stdint.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "failing_heap.h"

namespace qvfuzz {

// 8192 elements: enough for every shape a short input can fill, small enough that the
// literal reduction of any matrix it allows stays quick.
constexpr unsigned long long kBlockLimit = 1 << 16;

// Messages are not the subject: stdout goes nowhere. Returns a fresh empty folder for the
// target's files.
inline std::string set_up() {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  qvtest::heap::set_block_limit(kBlockLimit);
  char dir[] = "/tmp/quorvel-fuzz-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  return dir;
}

// The input's bytes as the file at path, for the targets that read files.
inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// Which of a run's requests to refuse on the second run of an input: one that follows from
// its bytes, so a finding replays.
inline long long request_to_refuse(const uint8_t* data, size_t size, long long requests) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (size_t k = 0; k < size; k++) h = (h ^ data[k]) * 1099511628211ull;
  return 1 + static_cast<long long>(h % static_cast<uint64_t>(requests));
}

}  // namespace qvfuzz

#endif
