#include <quorvel/singular.h>

#include <lapacke.h>

#include <cassert>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "ext.h"
#include "fp_env.h"
#include "heap.h"
#include "report.h"

// OpenBLAS's thread controls; its cblas.h would bring the whole CBLAS with them.
extern "C" {
void openblas_set_num_threads(int count);
int openblas_get_num_threads(void);
}

namespace {

struct Messages {
  const char *matr, *values, *bound, *tolerance, *finite, *memory, *converge;
};
#define QV_SVD_MESSAGES(fn)                                                                       \
  {                                                                                               \
    QV_MSG_PTR(fn, "matr"), QV_MSG_PTR(fn, "values"), QV_MSG_BOUND(fn),                           \
        "\nError in " fn ": tolerance is not a number", "\nError in " fn ": value is not finite", \
        "\nError in " fn ": not enough memory.", "\nError in " fn ": the SVD did not converge"    \
  }
constexpr Messages kValues = QV_SVD_MESSAGES("matrix_singular_values");
constexpr Messages kRank = QV_SVD_MESSAGES("matrix_rank_numeric");
#undef QV_SVD_MESSAGES

// OpenBLAS splits its work by its thread count, and the last bits of the values follow
// the split; one thread makes them the same for every count. The count is the process's,
// so the calls take turns and give the caller's count back.
class OneBlasThread {
 public:
  OneBlasThread() : lock_(mutex()), saved_(openblas_get_num_threads()) {
    if (saved_ != 1) openblas_set_num_threads(1);
  }
  ~OneBlasThread() {
    if (saved_ != 1) openblas_set_num_threads(saved_);
  }
  OneBlasThread(const OneBlasThread&) = delete;
  OneBlasThread& operator=(const OneBlasThread&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  int saved_;
};

// Elements from here up are scaled down by 2^-kShift first: the largest singular value
// is at most sqrt(n m) (below 2^15) times the largest element, and it and the default
// tolerance's product with max(n, m) (below 2^29) must stay finite for the rank. Below
// it nothing is scaled and the values are dgesdd's own.
constexpr double kHuge = 0x1p960;
constexpr int kShift = 64;

// The matrix in LAPACK's column order, so that dgesdd sees the n x m matrix itself (its
// transpose has the same values, with other last bits); whether any element is huge.
bool column_copy(const double* matr, int n, int m, double* a) {
  constexpr int kTile = 32;
  bool huge = false;
  for (int i0 = 0; i0 < n; i0 += kTile)
    for (int j0 = 0; j0 < m; j0 += kTile)
      for (int i = i0; i < n && i < i0 + kTile; i++)
        for (int j = j0; j < m && j < j0 + kTile; j++) {
          double x = matr[(long long)i * m + j];
          huge |= std::fabs(x) >= kHuge;
          a[(long long)j * n + i] = x;
        }
  if (huge) {
    for (long long k = 0, count = (long long)n * m; k < count; k++) a[k] = std::ldexp(a[k], -kShift);
  }
  return huge;
}

// The min(n, m) singular values into s, largest first, each times 2^-shift (shift 0 or
// kShift); 0, or -1 after the message.
int singular_values(const double* matr, int n, int m, double* s, int* shift, const Messages& msg) {
  const long long count = (long long)n * m;
  double* a = static_cast<double*>(qv_zalloc(count, sizeof(double)));  // refused past the block limit, unread
  if (!a) return qv::fail(-1, msg.memory);
  if (!qv::all_finite(matr, count)) {
    std::free(a);
    return qv::fail(-1, msg.finite);
  }
  *shift = column_copy(matr, n, m, a) ? kShift : 0;
  const int k = n < m ? n : m;
  double size = 0;
  int unused = 0;
  int info = LAPACKE_dgesdd_work(LAPACK_COL_MAJOR, 'N', n, m, a, n, s, nullptr, 1, nullptr, 1, &size, -1, &unused);
  double* work =
      info == 0 && size <= INT_MAX ? static_cast<double*>(qv_zalloc((long long)size, sizeof(double))) : nullptr;
  int* iwork = work ? static_cast<int*>(qv_zalloc(8LL * k, sizeof(int))) : nullptr;
  if (iwork) {
    OneBlasThread one;  // only around the work: a message handler may call in again
    info = LAPACKE_dgesdd_work(LAPACK_COL_MAJOR, 'N', n, m, a, n, s, nullptr, 1, nullptr, 1, work, (int)size, iwork);
  }
  std::free(work);
  std::free(a);
  if (!iwork) return qv::fail(-1, msg.memory);
  std::free(iwork);
  assert(info >= 0);  // the arguments are LAPACK's to the letter
  return info == 0 ? 0 : qv::fail(-1, msg.converge);
}

}  // namespace

extern "C" int matrix_singular_values(const double* matr, int n, int m, double* values) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(-1, kValues.matr);
  if (!values) return qv::fail(-1, kValues.values);
  if (n < 1 || m < 1) return qv::fail(-1, kValues.bound);
  const int k = n < m ? n : m;
  double* s = static_cast<double*>(qv_zalloc(k, sizeof(double)));  // values stay unwritten on failure
  if (!s) return qv::fail(-1, kValues.memory);
  int shift = 0;
  int r = singular_values(matr, n, m, s, &shift, kValues);
  if (r == 0)
    for (int i = 0; i < k; i++) values[i] = std::ldexp(s[i], shift);
  std::free(s);
  return r == 0 ? k : -1;
}

extern "C" int matrix_rank_numeric(const double* matr, int n, int m, double tol) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(-1, kRank.matr);
  if (n < 1 || m < 1) return qv::fail(-1, kRank.bound);
  if (std::isnan(tol)) return qv::fail(-1, kRank.tolerance);
  const int k = n < m ? n : m;
  double* s = static_cast<double*>(qv_zalloc(k, sizeof(double)));
  if (!s) return qv::fail(-1, kRank.memory);
  int shift = 0, rank = -1;
  if (singular_values(matr, n, m, s, &shift, kRank) == 0) {
    // NumPy's order of the product; the scale is a power of two, so the comparisons are
    // those of the unscaled values.
    const double limit = tol < 0 ? s[0] * (n > m ? n : m) * DBL_EPSILON : std::ldexp(tol, -shift);
    rank = 0;
    for (int i = 0; i < k; i++) rank += s[i] > limit;
  }
  std::free(s);
  return rank;
}
