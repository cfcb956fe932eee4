// The file reader and the screen writer, fast against their literal fscanf and printf
// forms, on a 1000 x 5000 incidence matrix and a dense 1000 x 1000 one (stdout to
// /dev/null while the writers run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <quorvel/matrix_io.h>
#include "number_literal.h"
#include "random.h"

namespace {

// The file is written once per shape, under /tmp.
const std::string& matrix_file(bool incidence) {
  static std::string paths[2];
  // The flag serves as the index, 0 for dense and 1 for incidence; an empty path means this
  // process has not yet written that file.
  std::string& path = paths[incidence];
  if (!path.empty()) return path;
  int n = 1000, m = incidence ? 5000 : 1000;
  qvtest::Random rng{1};
  std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < m; j++) {
      // In the incidence shape about one element in 1000 is nonzero, some 5000 of 5,000,000, with
      // a second draw for its sign; the dense shape maps 0..198 onto -99..99.
      int x =
          incidence ? static_cast<int>(rng() % 1000 == 0) * (rng() % 2 ? 1 : -1) : static_cast<int>(rng() % 199) - 99;
      text += std::to_string(x) + " ";
    }
    text += "\n";
  }
  path = incidence ? "/tmp/quorvel-io-bench-incidence.txt" : "/tmp/quorvel-io-bench-dense.txt";
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  return path;
}

template <double* (*read)(int*, int*, const char*)>
void BM_read(benchmark::State& state) {
  // Made before the loop, so that only reading and freeing are timed.
  const std::string& path = matrix_file(state.range(0));
  for (auto _ : state) {
    int n, m;
    double* matr = read(&n, &m, path.c_str());
    benchmark::DoNotOptimize(matr);
    std::free(matr);
  }
}

template <void (*write)(const double*, int, int)>
void BM_screen(benchmark::State& state) {
  const std::string& path = matrix_file(state.range(0));
  int n, m;
  double* matr = input_matrix_from_file(&n, &m, path.c_str());
  // Text already buffered must go out before descriptor 1 is redirected, or it would end up in
  // /dev/null.
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (auto _ : state) {
    write(matr, n, m);
    // Makes each iteration pay for its own output, and leaves nothing buffered to reach the real
    // stdout once it is restored.
    std::fflush(stdout);
  }
  dup2(saved, 1);
  close(null);
  close(saved);
  std::free(matr);
}

BENCHMARK(BM_read<input_matrix_from_file>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read<qv::input_matrix_from_file_literal>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_screen<output_matrix_to_screen>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_screen<qv::output_matrix_to_screen_literal>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
