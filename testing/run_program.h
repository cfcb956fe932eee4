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

// A new empty folder under /tmp for one test's files.
std::string fresh_dir();

}  // namespace qvtest

#endif
