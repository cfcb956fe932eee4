// Writes a matrix text file on stdout for the whole-program timings:
//   gen_matrix dense ROWS COLS SEED       random integers in -99..99
//   gen_matrix small ROWS COLS SEED       random integers in -9..9
//   gen_matrix real ROWS COLS SEED        random doubles in [-1, 1) in shortest form;
//                                         the last column repeats the first
//   gen_matrix exponents ROWS COLS SEED   u * 10^k, u in -9..9, k in -300..300; the last
//                                         column repeats the first
//   gen_matrix incidence VERTICES EDGES SEED
//     the incidence matrix of a random graph: one column per edge, +1 at one end and -1
//     at the other, so the rank is the vertex count less the number of components.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One element's text; the last column copies the first where the kind asks for it.
std::string element(const char* kind, std::mt19937_64& rng) {
  if (std::strcmp(kind, "dense") == 0) return std::to_string(static_cast<int>(rng() % 199) - 99);
  if (std::strcmp(kind, "small") == 0) return std::to_string(static_cast<int>(rng() % 19) - 9);
  if (std::strcmp(kind, "exponents") == 0) {
    int u = static_cast<int>(rng() % 19) - 9, k = static_cast<int>(rng() % 601) - 300;
    return std::to_string(u) + "e" + std::to_string(k);
  }
  char text[32];
  double x = static_cast<double>(rng() >> 11) * 0x1p-53 * 2 - 1;
  return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

}  // namespace

int main(int argc, char** argv) {
  const char* kinds[] = {"dense", "small", "real", "exponents", "incidence"};
  bool known = false;
  for (const char* k : kinds) known = known || (argc == 5 && std::strcmp(argv[1], k) == 0);
  if (!known) {
    std::fprintf(stderr, "usage: gen_matrix dense|small|real|exponents|incidence ROWS COLS SEED\n");
    return 2;
  }
  const char* kind = argv[1];
  bool incidence = std::strcmp(kind, "incidence") == 0;
  bool repeat = std::strcmp(kind, "real") == 0 || std::strcmp(kind, "exponents") == 0;
  int n = std::atoi(argv[2]), m = std::atoi(argv[3]);
  if (n < 1 || m < 1 || (incidence && n < 2) || (repeat && m < 2)) {
    std::fprintf(stderr, "gen_matrix: bad counts\n");
    return 2;
  }
  std::mt19937_64 rng(std::strtoull(argv[4], nullptr, 10));
  std::vector<signed char> graph;  // the incidence matrix, which is drawn by columns
  if (incidence) {
    graph.assign(static_cast<size_t>(n) * m, 0);
    for (int e = 0; e < m; e++) {
      int u = static_cast<int>(rng() % n), v = static_cast<int>(rng() % (n - 1));
      if (v >= u) v++;
      graph[static_cast<size_t>(u) * m + e] = 1;
      graph[static_cast<size_t>(v) * m + e] = -1;
    }
  }
  // Row by row, so that files of 10^8 elements need no more than a row in memory.
  std::string out = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (int i = 0; i < n; i++) {
    std::string first;
    for (int j = 0; j < m; j++) {
      std::string x = incidence              ? std::to_string(graph[static_cast<size_t>(i) * m + j])
                      : repeat && j == m - 1 ? first
                                             : element(kind, rng);
      if (j == 0) first = x;
      out += x + " ";
    }
    out += "\n";
    if (out.size() > (1 << 20)) std::fwrite(out.data(), 1, out.size(), stdout), out.clear();
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
