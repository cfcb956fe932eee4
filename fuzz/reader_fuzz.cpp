// Any bytes as a matrix file: the reader must end, leak nothing, and hand back either null
// or a block that really holds the n x m elements its counts say. Each input is read twice:
// as it is, and with one of the heap requests of that read refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "harness.h"
#include <quorvel/matrix.h>
#include <quorvel/matrix_io.h>

namespace {

std::string path;

// Reads the file with heap request k refused (0: none).
void read_back(long long k) {
  int n = 0, m = 0;
  qvtest::heap::fail_at(k);
  double* matr = input_matrix_from_file(&n, &m, path.c_str());
  qvtest::heap::disarm();
  if (matr) {
    if (n < 1 || m < 1 || static_cast<unsigned long long>(n) * m * 8 > qvfuzz::kBlockLimit) __builtin_trap();
    // Every element of the block is read: AddressSanitizer checks that it reaches that far.
    volatile double sink = 0;
    for (long long e = 0; e < static_cast<long long>(n) * m; e++) sink = sink + matr[e];
    std::free(matr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  path = qvfuzz::set_up() + "/m.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::write_file(path, data, size);
  read_back(0);
  long long requests = qvtest::heap::requests();
  if (requests > 0) read_back(qvfuzz::request_to_refuse(data, size, requests));
  return 0;
}
