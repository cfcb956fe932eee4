// Test helpers: run code with stdout captured and stdin fed from a string.
#ifndef QUORVEL_TESTING_CAPTURE_H
#define QUORVEL_TESTING_CAPTURE_H

#include <functional>
#include <string>
#include <vector>

namespace qvtest {

// Everything fn writes to stdout (through stdio or fd 1), as bytes.
std::string capture_stdout(const std::function<void()>& fn);

// From now on stdin reads these bytes; the stream starts afresh (no EOF, no buffer).
void feed_stdin(const std::string& text);

// Writes a scratch file under the test's temporary folder and returns its path.
std::string scratch_file(const std::string& name, const std::string& content);

// The whole content of a file, or "<missing>".
std::string read_file(const std::string& path);

// %a of each element, so tests compare bits, not tolerances.
std::string hex(double x);
std::vector<std::string> hex(const double* a, int count);
std::vector<std::string> hex(const std::vector<double>& a);

}  // namespace qvtest

#endif
