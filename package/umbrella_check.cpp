// The umbrella header as a strict C++17 caller sees it. That the names are unmangled is
// shown by the exports test, which reads them from the shared library.
#include <quorvel/quorvel.h>

#include <type_traits>

static_assert(std::is_same_v<decltype(&create_matrix), double* (*)(int, int)>);
static_assert(std::is_same_v<decltype(&matrix_quorvel), int (*)(double*, int, int)>);
static_assert(std::is_same_v<decltype(&matrix_det), double (*)(const double*, int, int)>);
static_assert(std::is_same_v<decltype(&matrix_obr), double* (*)(double*, int, int)>);
