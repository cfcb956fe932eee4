/* A block of matrix elements in one of the widths the exact rank takes: doubles, or
   integers narrowed to 1, 2 or 4 bytes (kept_input.h), and the one dispatch on that
   width. Internal. */
#ifndef QUORVEL_ELEMENTS_H
#define QUORVEL_ELEMENTS_H

#include <cstdint>

namespace qv {

struct Elements {
  const void* a;
  int width;  // 1, 2, 4: int8_t, int16_t, int32_t; 8: double
};

/* f(a) with a typed pointer to the elements. */
template <class F>
void with_elements(Elements src, const F& f) {
  switch (src.width) {
    case 1: f(static_cast<const std::int8_t*>(src.a)); break;
    case 2: f(static_cast<const std::int16_t*>(src.a)); break;
    case 4: f(static_cast<const std::int32_t*>(src.a)); break;
    default: f(static_cast<const double*>(src.a)); break;
  }
}

}  // namespace qv

#endif
