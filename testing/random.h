// A small deterministic generator for tests and benchmarks, so that generated cases are
// the same with every standard library.
#ifndef QUORVEL_TESTING_RANDOM_H
#define QUORVEL_TESTING_RANDOM_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qvtest {

struct Random {
  uint64_t s;
  uint64_t next() {
    s += 0x9e3779b97f4a7c15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint64_t operator()() { return next(); }
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  // [lo, hi] for ranges wider than an int.
  long long wide(long long lo, long long hi) {
    return lo + static_cast<long long>(next() % (static_cast<uint64_t>(hi - lo) + 1));
  }
  bool chance(double p) { return (next() >> 11) * 0x1p-53 < p; }
  double unit() { return (next() >> 11) * 0x1p-53 * 2 - 1; }  // [-1, 1)
  // Fisher-Yates, from the back: std::shuffle's order differs between standard libraries.
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t k = v.size(); k > 1; k--) std::swap(v[k - 1], v[next() % k]);
  }
};

}  // namespace qvtest

#endif
