// Side-by-side reference for the timings: reads a matrix text file with std::from_chars
// and prints the rank by Eigen's FullPivLU, or with --inverse the sum of the inverse's
// elements by its PartialPivLU. Built only when Eigen is installed; never part of the
// product.
#include <Eigen/Dense>

#include <charconv>
#include <cstdio>
#include <string>

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <class T>
bool next(const char*& p, const char* end, T& value) {
  while (p < end && is_space(*p)) ++p;
  auto [stop, ec] = std::from_chars(p, end, value);
  p = stop;
  return ec == std::errc();
}

}  // namespace

int main(int argc, char** argv) {
  const bool inverse = argc == 3 && std::string(argv[1]) == "--inverse";
  if (argc != 2 && !inverse) {
    std::fprintf(stderr, "usage: eigen_rank [--inverse] FILE\n");
    return 2;
  }
  const char* name = argv[argc - 1];
  std::FILE* in = std::fopen(name, "rb");
  if (!in) return std::perror(name), 1;
  std::string text;
  char block[1 << 16];
  for (size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, got);
  std::fclose(in);
  const char* p = text.data();
  const char* end = p + text.size();
  int n = 0, m = 0;
  if (!next(p, end, n) || !next(p, end, m) || n < 1 || m < 1) return std::fprintf(stderr, "bad counts\n"), 1;
  Eigen::MatrixXd a(n, m);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++)
      if (!next(p, end, a(i, j))) return std::fprintf(stderr, "bad element [%d,%d]\n", i + 1, j + 1), 1;
  if (inverse) {
    if (n != m) return std::fprintf(stderr, "not square\n"), 1;
    std::printf("%.17g\n", Eigen::PartialPivLU<Eigen::MatrixXd>(a).inverse().sum());
    return 0;
  }
  std::printf("%ld\n", static_cast<long>(Eigen::FullPivLU<Eigen::MatrixXd>(a).rank()));
  return 0;
}
