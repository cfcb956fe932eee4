// Writes a matrix text file on stdout for the whole-program timings:
//   gen_matrix dense ROWS COLS SEED       random integers in -99..99
//   gen_matrix incidence VERTICES EDGES SEED
//     the incidence matrix of a random graph: one column per edge, +1 at one end and -1
//     at the other, so the rank is the vertex count less the number of components.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "dense") != 0 && std::strcmp(argv[1], "incidence") != 0)) {
    std::fprintf(stderr, "usage: gen_matrix dense|incidence ROWS COLS SEED\n");
    return 2;
  }
  bool incidence = std::strcmp(argv[1], "incidence") == 0;
  int n = std::atoi(argv[2]), m = std::atoi(argv[3]);
  if (n < 1 || m < 1 || (incidence && n < 2)) {
    std::fprintf(stderr, "gen_matrix: bad counts\n");
    return 2;
  }
  std::mt19937_64 rng(std::strtoull(argv[4], nullptr, 10));
  std::vector<int> a(static_cast<size_t>(n) * m);
  if (incidence) {
    for (int e = 0; e < m; e++) {
      int u = static_cast<int>(rng() % n), v = static_cast<int>(rng() % (n - 1));
      if (v >= u) v++;
      a[static_cast<size_t>(u) * m + e] = 1;
      a[static_cast<size_t>(v) * m + e] = -1;
    }
  } else {
    for (int& x : a) x = static_cast<int>(rng() % 199) - 99;
  }
  std::string out = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < m; j++) out += std::to_string(a[static_cast<size_t>(i) * m + j]) + " ";
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
