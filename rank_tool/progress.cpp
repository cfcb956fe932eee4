#include "progress.h"

namespace qv {

Progress::Progress(std::FILE* out, const char* program, Clock::duration delay, Clock::duration tick)
    : out_(out), program_(program), delay_(delay), tick_(tick), thread_([this] { run(); }) {}

Progress::~Progress() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    clear_line();
  }
  wake_.notify_one();
  thread_.join();
}

void Progress::start(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  clear_line();
  name_ = name;
  phase_ = "";
  started_ = Clock::now();
  active_ = true;
}

void Progress::phase(const char* what) {
  std::lock_guard<std::mutex> lock(mutex_);
  phase_ = what;
}

void Progress::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  clear_line();
  active_ = false;
}

std::unique_lock<std::mutex> Progress::quiet() {
  std::unique_lock<std::mutex> lock(mutex_);
  clear_line();
  return lock;
}

// Carriage return, then erase to the end of the line: the terminal is left as it was.
void Progress::clear_line() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

void Progress::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_) {
    wake_.wait_for(lock, tick_);
    if (done_ || !active_) continue;
    Clock::duration ran = Clock::now() - started_;
    if (ran < delay_) continue;
    long long seconds = std::chrono::duration_cast<std::chrono::seconds>(ran).count();
    std::string line = name_ + ": " + phase_ + ", " + std::to_string(seconds) + " s";
    // Drawn again only when it says something new, or after something else was written.
    if (shown_ && line == drawn_) continue;
    std::fprintf(out_, "\r%s: %s\033[K", program_, line.c_str());
    std::fflush(out_);
    drawn_ = line;
    shown_ = true;
  }
}

}  // namespace qv
