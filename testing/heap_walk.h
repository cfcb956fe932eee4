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
  std::string out;        // what the operation printed
  bool fired = false;     // whether a request was refused
  long long refused = 0;  // how many were
  long long leaked = 0;   // heap bytes left in use
  int files_left = 0;     // files left open
};

// With --messages-through-handler on the command line, each run hands the library's
// messages to a message handler, which notes where in stdout each one falls; the run's
// `out` is stdout with every message put back in its place, so a walk's checks hold as
// without a handler. Each run then also checks that every text the handler got is a
// message (they all name an error) and that stdout got none of them.
//
// Runs act with the heap refusing as heap::fail_at(k, from_then_on, also) says (k = 0:
// nothing refused). The heap is measured inside the capture, so the captured text itself
// doesn't count; act must free what the operation returned.
Attempt run_failing(long long k, const std::function<void()>& act, bool from_then_on = false, long long also = 0);

// How a walk refuses: one request at a time; every request from one on; or two at a time,
// every pair, which reaches a fallback's own requests after the one that set it going.
enum class Refusal { one, from_then_on, pairs };
const Refusal kEveryRefusal[] = {Refusal::one, Refusal::from_then_on, Refusal::pairs};

// Runs prepare, then act under each refusal of the mode in turn (k = 1, 2, ...); expects
// nothing leaked and calls check. Ends when a run reaches no refused request, and returns
// the number of requests the operation made when none was refused.
long long walk(const std::function<void()>& prepare, const std::function<void()>& act,
               const std::function<void(const Attempt&)>& check, Refusal mode = Refusal::one);

// For operations with several requests, or a fallback for a refused one, a run is judged
// by its outcome; the walk is made in every mode of refusal, and returns the count of
// requests. act runs the operation on `input`, copies its result into `out` (sized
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
