#include "lu.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "crew.h"
#include "heap.h"
#include "lu_factoring.h"

using namespace qv::lu_detail;

namespace {

double work_per_thread = qv::lu_default_work_per_thread;

// Elements of T that hold the factors, then the lanes' packing space, then the two
// permutations and lu_factor's steps; the factors' count goes first so that the heap
// sees any overflow.
template <class T>
long long block_count(int n, int lanes) {
  const long long ints = 4ll * n * static_cast<long long>(sizeof(int)), unit = sizeof(T);
  return static_cast<long long>(n) * n + lanes * qv::lu_pack_count<T>(n) + (ints + unit - 1) / unit;
}

// Lanes worth having for the factorisation's trailing products, about n^3 / 3 steps.
int lanes_for(int n) {
  const double work = static_cast<double>(n) * n * n / 3;
  return std::max(1, std::min({qv::threads_allowed(), n / 8, static_cast<int>(std::min(1e6, work / work_per_thread))}));
}

}  // namespace

void qv::lu_set_work_per_thread(double work) { work_per_thread = work > 0 ? work : lu_default_work_per_thread; }

template <class T>
qv::LuBlock<T>::LuBlock(int size)
    : n(size),
      lanes(lanes_for(size)),
      lu(static_cast<T*>(take_spare(block_count<T>(size, lanes), sizeof(T)))),
      pack(nullptr),
      perm(nullptr),
      cols(nullptr) {
  if (!lu) return;
  prefer_huge_pages(lu, block_count<T>(size, lanes) * static_cast<long long>(sizeof(T)));
  pack = lu + static_cast<long long>(n) * n;
  perm = reinterpret_cast<int*>(pack + lanes * lu_pack_count<T>(n));
  cols = perm + n;
  for (int c = 0; c < n; c++) cols[c] = c;
}

template <class T>
qv::LuBlock<T>::~LuBlock() {
  give_spare(lu, block_count<T>(n, lanes), sizeof(T));
}

template <class T>
int qv::LuBlock<T>::factor(const double* matr) {
  for (int c = 0; c < n; c++) cols[c] = c;
  return lu_factor(lu, n, perm, cols + n, &info, pack, lanes, matr);
}

template <>
int qv::LuBlock<long double>::factor_complete(const double* matr) {
  std::copy(matr, matr + static_cast<long long>(n) * n, lu);
  return lu_factor_complete(lu, n, perm, cols, &info);
}

template <class T>
bool qv::LuBlock<T>::inverse(double* x) {
  if constexpr (std::is_same_v<T, double>)
    lu_inverse(lu, n, perm, x, pack, lanes);
  else if (!lu_inverse_blocked(lu, n, perm, x, pack, lanes))
    return false;
  // Factors of A Q give Q^-1 A^-1: row c of theirs is row cols[c] of A's. Moved by
  // exchanges along the cycles, which leaves cols the identity.
  for (int c = 0; c < n; c++)
    while (cols[c] != c) {
      const int d = cols[c];
      std::swap_ranges(x + at(n, c, 0), x + at(n, c, n), x + at(n, d, 0));
      std::swap(cols[c], cols[d]);
    }
  return true;
}

template class qv::LuBlock<double>;
template class qv::LuBlock<qv::dd>;
template class qv::LuBlock<long double>;
