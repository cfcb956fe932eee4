// The readers of quorvel-rank beside the library's file reader, on one 1000 x 1000 matrix
// (half short integers, half 17-digit numbers, a third of them zero) in each form, and on
// one of short integers alone; with and without the texts the written rank keeps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quorvel/matrix_io.h>
#include "random.h"
#include "rank_input.h"

namespace {

// The values also index the paths in form_file, number its files and travel as benchmark
// arguments, so a new form needs a larger paths array.
enum Form { quorvel, plain, csv, array, coordinate, integers };

const std::string& form_file(int form) {
  static std::string paths[6];
  std::string& path = paths[form];
  if (!path.empty()) return path;
  const int n = 1000;
  // The seed is fixed and the draws depend on the form only for integers, so the other five files
  // hold the same matrix.
  qvtest::Random rng{5};
  std::vector<std::string> x(static_cast<std::size_t>(n) * n);
  char text[32];
  for (auto& e : x) {
    if (form == integers) {
      e = std::to_string(rng.in(-99, 99));
    } else if (rng.chance(1.0 / 3)) {
      e = "0";
    } else {
      // Splits the remaining two thirds evenly: about a third of all elements are short integers
      // and a third have up to 17 significant digits. A short integer can also come out as "0".
      if (rng.chance(0.5))
        std::snprintf(text, sizeof text, "%d", rng.in(-99, 99));
      else
        std::snprintf(text, sizeof text, "%.17g", rng.unit());
      e = text;
    }
  }
  std::string s;
  if (form == quorvel) s = "1000 1000\n";
  if (form == array) s = "%%MatrixMarket matrix array real general\n1000 1000\n";
  if (form == coordinate) {
    // The size line states the number of entries ahead of them, so they are counted first, with
    // the same test against "0" that later decides which are written.
    long long entries = 0;
    for (const auto& e : x) entries += e != "0";
    s = "%%MatrixMarket matrix coordinate real general\n1000 1000 " + std::to_string(entries) + "\n";
  }
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      // The array form lists elements by columns, so there i is the column and j the row: i = 0, j
      // = 1 takes x[1000], the second row's first element, where the other forms take x[1].
      const std::string& e =
          form == array ? x[static_cast<std::size_t>(j) * n + i] : x[static_cast<std::size_t>(i) * n + j];
      if (form == array) {
        s += e + "\n";
      } else if (form == coordinate) {
        // Indices count from 1, so the element at i = 0, j = 0 is written as "1 1" and its value.
        if (e != "0") s += std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + e + "\n";
      } else {
        // The separator goes before every element but the row's first, so no row ends in a comma
        // that could pass for one more empty field.
        s += (j ? (form == csv ? "," : " ") : "") + e;
      }
    }
    // The array and coordinate forms have already ended each of their lines.
    if (form == quorvel || form == plain || form == csv || form == integers) s += "\n";
  }
  path = "/tmp/quorvel-rank-input-bench-" + std::to_string(form) + ".txt";
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::fwrite(s.data(), 1, s.size(), out);
  std::fclose(out);
  return path;
}

void BM_file_reader(benchmark::State& state) {
  // The same file as rank_input/quorvel, so the two timings differ by the reader alone.
  const std::string& path = form_file(quorvel);
  for (auto _ : state) {
    int n, m;
    double* matr = input_matrix_from_file(&n, &m, path.c_str());
    benchmark::DoNotOptimize(matr);
    std::free(matr);
  }
}

void BM_rank_input(benchmark::State& state) {
  const std::string& path = form_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Opened anew each time because reading uses up the stream; the opening is timed here as it is
    // in BM_file_reader, whose reader takes a path.
    std::FILE* in = std::fopen(path.c_str(), "r");
    qv::InputMatrix a;
    qv::InputError err;
    if (!qv::read_input_matrix(in, qv::InputFormat::automatic, &a, &err)) state.SkipWithError(err.what);
    std::fclose(in);
    benchmark::DoNotOptimize(a.matr);
    std::free(a.matr);
  }
}

// The texts kept, and their list made, as the written rank asks for them.
void BM_rank_input_texts(benchmark::State& state) {
  const std::string& path = form_file(static_cast<int>(state.range(0)));
  qv::InputTexts texts;
  for (auto _ : state) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    qv::InputMatrix a;
    qv::InputError err;
    if (!qv::read_input_matrix(in, qv::InputFormat::automatic, &a, &texts, &err)) state.SkipWithError(err.what);
    std::fclose(in);
    // The list is made only when exact_doubles() is false, and within the timed loop, while the
    // matrix it is given is still allocated.
    benchmark::DoNotOptimize(texts.exact_doubles() ? nullptr : texts.elements(a));
    std::free(a.matr);
  }
}

}  // namespace

BENCHMARK(BM_file_reader)->Name("file_reader/quorvel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rank_input)->Name("rank_input/quorvel")->Arg(quorvel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rank_input)->Name("rank_input/plain")->Arg(plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rank_input)->Name("rank_input/csv")->Arg(csv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rank_input)->Name("rank_input/mtx_array")->Arg(array)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rank_input)->Name("rank_input/mtx_coordinate")->Arg(coordinate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rank_input)->Name("rank_input/integers")->Arg(integers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rank_input_texts)->Name("rank_input_texts/plain")->Arg(plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rank_input_texts)->Name("rank_input_texts/mtx_coordinate")->Arg(coordinate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rank_input_texts)->Name("rank_input_texts/integers")->Arg(integers)->Unit(benchmark::kMillisecond);
