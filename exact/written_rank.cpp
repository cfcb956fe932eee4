#include <quorvel/written.h>

#include <algorithm>
#include <climits>

#include "crew.h"
#include "fp_env.h"
#include "heap.h"
#include "rank_search.h"
#include "report.h"
#include "written_number.h"
#include "written_source.h"

namespace {

const char kNoMemory[] = "\nError in matrix_rank_written: not enough memory.";

// The first bad element of a span, if any: its index and what is wrong with it.
struct Fault {
  long long at = LLONG_MAX;
  qv::Written kind = qv::Written::number;
  bool null = false;
};

// Scans elements [from, to) into x; stops at the first bad one. Wide significands are
// left in the texts, counted in `wide`.
Fault scan_span(const char* const* elements, long long from, long long to, qv::WrittenNumber* x, long long& wide) {
  long long found = 0;  // counted here, not in the shared array, which the crew's threads write side by side
  for (long long k = from; k < to; k++) {
    const char* text = elements[k];
    if (!text) return {k, qv::Written::number, true};
    qv::Written w = qv::scan_written(text, nullptr, x[k]);
    if (w != qv::Written::number) return {k, w, false};
    found += x[k].wide;
  }
  wide = found;
  return {};
}

int report(const Fault& f, int m) {
  const int i = int(f.at / m) + 1, j = int(f.at % m) + 1;
  if (f.null) qv::say("\nError in matrix_rank_written: pointer elements[%lld]=0", f.at);
  if (f.kind == qv::Written::not_a_number)
    qv::say("\nError in matrix_rank_written: element %d,%d is not a number", i, j);
  if (f.kind == qv::Written::not_finite) qv::say("\nError in matrix_rank_written: value is not finite");
  if (f.kind == qv::Written::out_of_range)
    qv::say("\nError in matrix_rank_written: element %d,%d is out of range", i, j);
  return -1;
}

}  // namespace

extern "C" int matrix_rank_written(int n, int m, const char* const* elements) {
  qv::DefaultFpEnv fp_env;
  if (!elements) return qv::fail(-1, QV_MSG_PTR("matrix_rank_written", "elements"));
  if (n < 1 || m < 1) return qv::fail(-1, QV_MSG_BOUND("matrix_rank_written"));
  const long long count = (long long)n * m;
  qv::Block<qv::WrittenNumber> x = qv::zalloc_block<qv::WrittenNumber>(count);
  qv::Block<int> bits = qv::zalloc_block<int>(n);
  if (!x || !bits) return qv::fail(-1, kNoMemory);
  // The texts are read by a crew, each thread a span; the first fault in order is that
  // of the first span that has one.
  Fault faults[qv::kMostThreads];
  long long wide[qv::kMostThreads] = {};
  qv::run_crew(qv::crew_size(double(count) * 64, n), [&](qv::Crew& crew, int t) {
    long long from, to;
    qv::crew_span(count, t, crew.size, from, to);
    faults[t] = scan_span(elements, from, to, x.get(), wide[t]);
  });
  const Fault* first =
      std::min_element(faults, faults + qv::kMostThreads, [](const Fault& a, const Fault& b) { return a.at < b.at; });
  if (first->at != LLONG_MAX) return report(*first, m);
  qv::WrittenDigits store;
  if (std::any_of(wide, wide + qv::kMostThreads, [](long long w) { return w > 0; }))
    for (long long k = 0; k < count; k++)
      if (x[k].wide && !store.keep_digits(elements[k], nullptr, x[k])) return qv::fail(-1, kNoMemory);
  qv::WrittenSource src(x.get(), store, n, m, bits.get());
  const int rank = qv::rank_search(src, nullptr);
  if (rank < 0) return qv::fail(-1, kNoMemory);
  return rank;
}
