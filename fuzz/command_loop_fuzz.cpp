// Any bytes as the whole dialogue on stdin: the loop must end at the end of the input (or
// at "/e"), leak nothing and make no undefined move on the way. Each input runs twice: as
// it is, and with one of the heap requests that run made refused (which one follows from
// the bytes), so every failure path is fuzzed in whatever state the input reaches.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "char_class.h"
#include "command_loop.h"
#include "harness.h"

namespace {

// A fuzzed file name must not open what can block the run or lies outside its folder:
// /dev/stdin, /dev/tty, a FIFO, /proc/... are all reached by names with a '/'. Every '/'
// must therefore begin a word that is exactly "/h", "/e" or "/k". That covers every word
// the loop can read, whatever the readers in between consume: a read that starts at a '/'
// starts at such a word and takes it whole, and no word starts after a '/' mid-word.
bool only_command_slashes(const uint8_t* data, size_t size) {
  for (size_t k = 0; k < size; k++) {
    if (data[k] != '/') continue;
    bool starts = k == 0 || qv::is_space(data[k - 1]);
    bool command = k + 1 < size && (data[k + 1] == 'h' || data[k + 1] == 'e' || data[k + 1] == 'k');
    bool ends = k + 2 == size || (k + 2 < size && qv::is_space(data[k + 2]));
    if (!starts || !command || !ends) return false;
  }
  return true;
}

// The loop runs in an empty folder, so a relative name can reach only the folder itself
// or its parent; libFuzzer's own relative paths (corpus, artifacts) stay where they were.
std::string empty_dir;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  empty_dir = qvfuzz::set_up();
  return 0;
}

// The dialogue on these bytes, with heap request k refused (0: none).
void run(const uint8_t* data, size_t size, long long k) {
  std::FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
  if (!in) std::abort();
  std::FILE* saved = stdin;
  stdin = in;
  qvtest::heap::fail_at(k);
  run_command_loop();
  qvtest::heap::disarm();
  stdin = saved;
  std::fclose(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!only_command_slashes(data, size)) return -1;  // not run, not kept
  int home = open(".", O_RDONLY | O_DIRECTORY);
  if (home < 0 || chdir(empty_dir.c_str()) != 0) std::abort();
  run(data, size, 0);
  long long requests = qvtest::heap::requests();
  if (requests > 0) run(data, size, qvfuzz::request_to_refuse(data, size, requests));
  if (fchdir(home) != 0) std::abort();
  close(home);
  return 0;
}
