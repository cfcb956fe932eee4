// Test helpers: run code with stdout captured and stdin fed from a string.
#ifndef QUORVEL_TESTING_CAPTURE_H
#define QUORVEL_TESTING_CAPTURE_H

#include <cstddef>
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

// Each element's 64 bits in hexadecimal, separated by blanks (NaN payloads included), or
// "null" for no matrix.
std::string bits(double x);
std::string bits(const double* a, std::size_t count);
// The same of a new matrix from the library, which is then released.
std::string taken(double* a, std::size_t count);

}  // namespace qvtest

#endif
