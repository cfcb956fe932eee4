/* A progress line on stderr for long work: after a delay, one line saying which input and
   which phase is running and for how long, rewritten in place by a timer thread and
   cleared when the input is done. It tells only what is known: no percentages. */
#ifndef QUORVEL_RANK_PROGRESS_H
#define QUORVEL_RANK_PROGRESS_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace qv {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Shows nothing until an input has run for delay; redraws every tick.
  Progress(std::FILE* out, const char* program, Clock::duration delay, Clock::duration tick);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A new input, named as messages name it: its clock starts.
  void start(const std::string& name);
  // What the input is doing now, such as "reading" or "ranking": a string literal.
  void phase(const char* what);
  // The input is done: the line is cleared, and nothing shows until the next start.
  void stop();
  // For writing anything else to the terminal: clears the line and holds the timer
  // thread off for as long as the lock is kept. The line comes back at the next tick.
  std::unique_lock<std::mutex> quiet();

 private:
  void run();
  void clear_line();

  std::FILE* out_;
  const char* program_;
  Clock::duration delay_, tick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool active_ = false, shown_ = false, done_ = false;
  std::string name_, drawn_;
  const char* phase_ = "";
  Clock::time_point started_;
  std::thread thread_;
};

}  // namespace qv

#endif
