// Every exported function called as a careless caller would: null pointers, counts of 0,
// -1, INT_MIN and INT_MAX, row and column numbers just outside the bounds. Each case says
// the one message it must print and the failure value it must return. The list serves
// any way of catching messages: stdout here, a message handler elsewhere.
#ifndef QUORVEL_TESTING_MISUSE_H
#define QUORVEL_TESTING_MISUSE_H

#include <functional>
#include <string>
#include <vector>

namespace qvtest {

struct MisuseCase {
  std::string name;                   // the call, as written in C
  std::function<std::string()> call;  // makes it; its result as text (see misuse.cpp)
  std::string message;                // everything it must print, exactly
  std::string result;                 // the result it must give, as text
  std::string pending;                // who still owes the fix; empty when it holds today
};

// The cases, over fixtures of their own that every case must leave as they were: a call
// that changes one has " (arguments changed)" appended to its result. Counts beyond a
// fixture's block are passed only where the function must refuse them before reading.
std::vector<MisuseCase> misuse_cases();

}  // namespace qvtest

#endif
