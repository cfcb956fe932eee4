// Test helper: runs a program with its stdin read from a string, in a given folder.
#ifndef QUORVEL_TESTING_RUN_PROGRAM_H
#define QUORVEL_TESTING_RUN_PROGRAM_H

#include <string>

namespace qvtest {

struct ProgramRun {
  std::string out;  // everything it wrote to stdout
  int status;       // exit status, or 128 + signal number when a signal ended it
};

ProgramRun run_program(const std::string& program, const std::string& input, const std::string& cwd);

// Runs a program with stdin fed `input` over and over, without end, through a pipe, and
// stdout opened on out_path, or, when it is empty, on a pipe whose reader is gone (with
// SIGPIPE ignored, so writes fail with EPIPE). status is -1 when the program had not
// ended after timeout_s seconds (it is then killed); err is what it wrote to stderr.
struct EndlessRun {
  int status;
  std::string err;
};
EndlessRun run_endless(const std::string& program, const std::string& input, const std::string& out_path,
                       const std::string& cwd, int timeout_s);

// A new empty folder under /tmp for one test's files.
std::string fresh_dir();

}  // namespace qvtest

#endif
