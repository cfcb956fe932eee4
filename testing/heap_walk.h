// The out-of-memory walk over the failing heap: every request an operation makes is
// refused in turn, and each run is measured for heap bytes and files left behind.
// Test programs built with heap_walk.cpp get its main().
#ifndef QUORVEL_TESTING_HEAP_WALK_H
#define QUORVEL_TESTING_HEAP_WALK_H

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qvtest {

struct Attempt {
  std::string out;       // what the operation printed
  bool fired = false;    // whether the chosen request was refused
  long long leaked = 0;  // heap bytes left in use
  int files_left = 0;    // files left open
};

// Runs act with request k failing (0: none), or with every request from the k-th on when
// from_then_on. The heap is measured inside the capture, so the captured text itself
// doesn't count; act must free what the operation returned.
Attempt run_failing(long long k, const std::function<void()>& act, bool from_then_on = false);

// For k = 1, 2, ...: prepare, then act with request k failing (or all from the k-th on);
// expects nothing leaked and calls check. Ends with the first run in which no request was
// refused, and returns the number of requests the operation made. Refusing all from then on
// also reaches what an operation does when its fallback finds no memory either.
long long walk(const std::function<void()>& prepare, const std::function<void()>& act,
               const std::function<void(const Attempt&)>& check, bool from_then_on = false);

// For operations with several requests, or a fallback for a refused one, a run is judged
// by its outcome; the walk is made twice, refusing one request and refusing all from then
// on, and returns the count of the first. act runs the operation on `input`, copies its result into `out` (sized
// beforehand, so nothing is allocated inside the measured run), frees it, and says whether
// it succeeded. A run that fails must print one of `messages`, and each of them must show
// up somewhere in the walk; a run that succeeds all the same must match the undisturbed run
// in output and bits. With input_kept, no run may change the input.
using Act = std::function<bool(std::vector<double>& out)>;
long long walk_outcomes(std::vector<double>& input, std::size_t result_size, const Act& act,
                        const std::set<std::string>& messages, bool input_kept = true);

// stdin reads these bytes; its buffer is allocated now, not inside a measured call.
void feed(const std::string& text);

}  // namespace qvtest

#endif
