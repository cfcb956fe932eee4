/*
 * Points file descriptor 1 at a file while a callback runs and returns what the file then holds,
 * reopens stdin on a file of given text, and renders doubles as hexadecimal text for exact
 * comparison. The files live in one temporary folder per process. Their names are fixed, so a new
 * capture replaces the last one, and captures must not nest.
 */
#include "capture.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qvtest {

namespace {
// The static initializer runs once, so later calls reuse the folder; mkdtemp fills in the X's in
// place.
std::string temp_dir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/quorvel-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    return std::string(made);
  }();
  return dir;
}
}  // namespace

std::string capture_stdout(const std::function<void()>& fn) {
  // Sends text buffered earlier to the old stdout, so that it stays out of the capture.
  std::fflush(stdout);
  std::string path = temp_dir() + "/stdout";
  FILE* sink = std::fopen(path.c_str(), "w+");
  if (!sink) std::abort();
  int saved = dup(1);
  dup2(fileno(sink), 1);
  fn();
  // What fn left in the stdio buffer must reach the file before descriptor 1 is switched back.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(sink);
  return read_file(path);
}

void feed_stdin(const std::string& text) {
  std::string path = scratch_file("stdin", text);
  if (!std::freopen(path.c_str(), "r", stdin)) std::abort();
}

std::string scratch_file(const std::string& name, const std::string& content) {
  std::string path = temp_dir() + "/" + name;
  // The temporary stream closes at the end of this statement, so the text is written out before
  // anyone opens the path.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string hex(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

std::vector<std::string> hex(const double* a, int count) {
  std::vector<std::string> out;
  for (int k = 0; k < count; k++) out.push_back(hex(a[k]));
  return out;
}

std::vector<std::string> hex(const std::vector<double>& a) { return hex(a.data(), static_cast<int>(a.size())); }

std::string bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, u);
  return buf;
}

std::string bits(const double* a, std::size_t count) {
  if (!a) return "null";
  std::string out;
  for (std::size_t k = 0; k < count; k++) out += (k ? " " : "") + bits(a[k]);
  return out;
}

// For a null pointer the text is "null" and free does nothing, so a failed call needs no separate
// case.
std::string taken(double* a, std::size_t count) {
  std::string out = bits(a, count);
  std::free(a);
  return out;
}

}  // namespace qvtest
