// Differential checks of the fast number reader and writer against stdio itself: fscanf
// "%lf" and printf "%g" of glibc are the reference. Used by the fuzz target and the tests.
#ifndef QUORVEL_TESTING_NUMBER_DIFF_H
#define QUORVEL_TESTING_NUMBER_DIFF_H

#include <cstddef>
#include <string>

namespace qvtest {

// Reads bytes as a stream of "%lf" items three ways: fscanf, the item scanner over the
// whole buffer, and the block reader with blocks of block bytes. "" when all agree on
// every value's bits, on the bytes each item consumes and on the item that fails; else
// a description of the first difference.
std::string diff_read(const std::string& bytes, std::size_t block);

// "" when the fast "%g" of x is snprintf's, else both texts.
std::string diff_format(double x);

}  // namespace qvtest

#endif
