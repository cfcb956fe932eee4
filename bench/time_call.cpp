// One call of matrix_det or matrix_obr on a random N x N matrix of reals in [-1, 1),
// timed in the process (the matrix made beforehand), for the side-by-side timings of
// large_calls.sh:
//   time_call det|obr N THREADS RUNS   prints the median of RUNS calls' wall-clock seconds
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quorvel/determinant.h>
#include <quorvel/inverse.h>
#include <quorvel/threads.h>
#include "random.h"

int main(int argc, char** argv) {
  const std::string op = argc == 5 ? argv[1] : "";
  if (op != "det" && op != "obr") {
    std::fprintf(stderr, "usage: time_call det|obr N THREADS RUNS\n");
    return 2;
  }
  const int n = std::atoi(argv[2]), runs = std::max(1, std::atoi(argv[4]));
  quorvel_set_threads(std::atoi(argv[3]));
  qvtest::Random g{1};
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (double& x : a) x = g.unit();
  std::vector<double> times;
  double sink = 0;
  for (int r = 0; r < runs; r++) {
    const auto start = std::chrono::steady_clock::now();
    if (op == "det") {
      sink += matrix_det(a.data(), n, n);
    } else {
      double* x = matrix_obr(a.data(), n, n);
      if (!x) return 1;
      sink += x[0];
      std::free(x);
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%.4f\n", times[times.size() / 2]);
  std::fprintf(stderr, "%g\n", sink);  // so that nothing is skipped
  return 0;
}
