// An exported function's argument tests, one call each: a call that fails exactly one of
// them must print that test's message and nothing else, and return the failure value.
#ifndef QUORVEL_TESTING_BAD_CALL_H
#define QUORVEL_TESTING_BAD_CALL_H

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "capture.h"

namespace qvtest {

template <class T>
struct BadCall {
  const char* message;  // all that the call prints
  std::function<T()> call;
  T failure;  // what it returns
};

// Doubles by their bits, so that 0.0 and -0.0 differ.
template <class T>
void expect_same_result(const T& r, const T& failure) {
  EXPECT_EQ(r, failure);
}
inline void expect_same_result(double r, double failure) { EXPECT_EQ(hex(r), hex(failure)); }

// Makes the calls in order; after each one, `after` (when given) checks what the call
// must have left alone.
template <class T>
void expect_bad_calls(const std::vector<BadCall<T>>& calls, const std::function<void()>& after = nullptr) {
  for (std::size_t k = 0; k < calls.size(); k++) {
    SCOPED_TRACE(testing::Message() << "bad call " << k + 1 << ", " << calls[k].message);
    T r{};
    EXPECT_EQ(capture_stdout([&] { r = calls[k].call(); }), calls[k].message);
    expect_same_result(r, calls[k].failure);
    if (after) after();
  }
}

}  // namespace qvtest

#endif
