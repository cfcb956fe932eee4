// The lane sums for any x86-64.
#define QV_MINUS_DOT lanes_minus_dot_generic
#define QV_ADD_OUTER lanes_add_outer_generic
#include "lane_sums.inc"
