/*
 * Runs a fixed list of library operations and turns each result into a line of text, so that runs
 * under different floating-point settings can be compared as strings. Each case works on its own
 * copy of any input it lets the library overwrite, and results are written as bits, ranks or
 * captured output. The control state is read before and after each case and then put back, so one
 * case cannot disturb the next. A second, hand-known list repeats some of the lines word for word.
 */
#include "fp_env_cases.h"

#include <xmmintrin.h>
#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <quorvel/arithmetic.h>
#include <quorvel/console_io.h>
#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include <quorvel/inverse.h>
#include <quorvel/matrix.h>
#include <quorvel/matrix_io.h>
#include <quorvel/row_ops.h>

#include "capture.h"

namespace qvtest {

// The mask 0xFFC0 drops MXCSR's six sticky exception flags. Ordinary arithmetic raises them, and
// they would make two equal settings compare as different.
FpControl fp_control() {
  unsigned short x87;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  return {_mm_getcsr() & 0xFFC0u, x87, std::fegetround()};
}

void set_fp_control(unsigned mxcsr, unsigned short x87) {
  // A pending x87 flag whose exception gets unmasked traps at the next x87 instruction.
  std::feclearexcept(FE_ALL_EXCEPT);
  // The low six bits come from the register and the rest from the argument, so the argument cannot
  // raise an exception flag.
  _mm_setcsr((_mm_getcsr() & 0x3Fu) | (mxcsr & 0xFFC0u));
  __asm__ volatile("fldcw %0" : : "m"(x87));
}

// These values also mask every exception in both units.
void set_default_fp_control() { set_fp_control(0x1F80, 0x037F); }

namespace {

using M = std::vector<double>;

// Rounding, FTZ and the x87 precision each move the last bits of these.
const M kThirds = {0.1, 1.0 / 3, 0.7, 2.0 / 3, 0.3, 1e-310, 5.5, -0.2, 1.25};
const M kRegular3 = {0.1, 0.2, 0.7, 0.3, 1.0 / 3, 0.9, 0.45, 0.6, 0.11};

// Made once, in the default environment, like every other input here.
const M k13 = [] {
  M a(169);
  // With i = k / 13 and j = k % 13 the element is 1 / (i + j + 1), plus 1 on the diagonal, where k
  // is a multiple of 14. Element 0 is thus 2.
  for (int k = 0; k < 169; k++) a[k] = 1.0 / (k % 13 + k / 13 + 1) + (k % 14 == 0);
  return a;
}();

// k copies of the 5 x 3 rows whose passes overflow, down the diagonal: the exact rank,
// 3k, on enough work to be spread over threads where the library does that.
M overflow_blocks(int k) {
  // The result has 5k rows and 3k columns. Block q starts at row 5q and column 3q: for k = 200, q
  // = 1, i = 2, j = 1 the element is in row 7, column 4, at index 7 * 600 + 4 = 4204.
  const double rows[15] = {-3, -2, -2, 0, -3, -3, 0, -3, -1, -2, 2, 3, 0, 0, -2};
  M a(static_cast<std::size_t>(15) * k * k);
  for (int q = 0; q < k; q++)
    for (int i = 0; i < 5; i++)
      for (int j = 0; j < 3; j++) a[static_cast<std::size_t>(5 * q + i) * 3 * k + 3 * q + j] = rows[3 * i + j];
  return a;
}
// 200 blocks make the 1000 x 600 matrix that the cases below pass with those sizes.
const M kBlocks = overflow_blocks(200);

// The name is part of the output line, so renaming a case that worked_example_results also lists
// means changing it there too.
struct Line {
  std::string name;
  std::function<std::string()> run;
};

// A matrix that the case must free goes through taken; one whose storage is the case's own vector
// goes through bits.
std::vector<Line> lines() {
  return {
      {"matrix_stup 49 1 / -1 0",
       [] {
         M a = {49, 1, -1, 0};
         return bits(matrix_stup(a.data(), 2, 2), 4);
       }},
      {"matrix_quorvel -7 3 -5 / 7 -1 4 / 2 0 1",
       [] {
         M a = {-7, 3, -5, 7, -1, 4, 2, 0, 1};
         int rank = matrix_quorvel(a.data(), 3, 3);
         return std::to_string(rank) + " " + bits(a.data(), 9);
       }},
      {"matrix_quorvel, passes overflow",
       [] {
         M a = {-3, -2, -2, 0, -3, -3, 0, -3, -1, -2, 2, 3, 0, 0, -2};
         return std::to_string(matrix_quorvel(a.data(), 5, 3));
       }},
      {"matrix_quorvel, passes overflow, 1000 x 600",
       [] {
         // matrix_quorvel works in place, so it gets a copy; the exact rank below reads kBlocks
         // directly.
         M a = kBlocks;
         return std::to_string(matrix_quorvel(a.data(), 1000, 600));
       }},
      {"matrix_rank_exact, 1000 x 600", [] { return std::to_string(matrix_rank_exact(kBlocks.data(), 1000, 600)); }},
      {"get_nz, subnormal lead",
       [] {
         // 4.9e-324 is the smallest subnormal. With denormals-are-zero in force it compares equal
         // to 0, and a search for a nonzero element would pass over it.
         M a = {4.9e-324, 1};
         return std::to_string(get_nz(a.data(), 1, 2, 1));
       }},
      {"is_matrix_stup, subnormal lead",
       [] {
         M a = {0, 1, 4.9e-324, 1};
         return std::to_string(is_matrix_stup(a.data(), 2, 2)) + " " + bits(a.data(), 4);
       }},
      {"matrix_det 3 8 / 4 6",
       [] {
         // The temporary matrix lives until the end of the full expression, so its data outlasts
         // the call.
         return bits(matrix_det(M{3, 8, 4, 6}.data(), 2, 2));
       }},
      {"matrix_det 4 x 4",
       [] {
         return bits(matrix_det(M{2, 1, 0, 3, 1, -1, 2, 0, 0, 4, 1, -2, 3, 0, -1, 1}.data(), 4, 4));
       }},
      {"matrix_det 3 x 3 fractions", [] { return bits(matrix_det(kRegular3.data(), 3, 3)); }},
      {"matrix_det 13 x 13", [] { return bits(matrix_det(k13.data(), 13, 13)); }},
      {"matrix_obr 0 4 -2 / 2 2 4 / 1 1 1",
       [] {
         M a = {0, 4, -2, 2, 2, 4, 1, 1, 1};
         return taken(matrix_obr(a.data(), 3, 3), 9);
       }},
      {"matrix_obr 3 x 3 fractions",
       [] {
         M a = kRegular3;
         return taken(matrix_obr(a.data(), 3, 3), 9);
       }},
      {"matrix_x_matrix", [] { return taken(matrix_x_matrix(kThirds.data(), 3, 3, kRegular3.data(), 3, 3), 9); }},
      {"matrix_sum",
       [] {
         M a = kThirds;
         return bits(matrix_sum(a.data(), 3, 3, kRegular3.data(), 3, 3), 9);
       }},
      {"matrix_x_number",
       [] {
         M a = kThirds;
         return bits(matrix_x_number(a.data(), 3, 3, 0.1), 9);
       }},
      {"matrix_sum_string, matrix_string_x_number",
       [] {
         M a = kThirds;
         matrix_string_x_number(a.data(), 3, 3, 2, 1.0 / 3);
         return bits(matrix_sum_string(a.data(), 3, 3, 1, 2), 9);
       }},
      {"input_matrix_from_file",
       [] {
         // After the sizes 2 and 4 come values at the edges of double: 2.2250738585072011e-308
         // lies between the largest subnormal and the smallest normal number,
         // 2.4703282292062328e-324 just above half the smallest subnormal, and 1e400 beyond the
         // range.
         std::string path = scratch_file("fp_env.txt",
                                         "2 4 0.1 1e-310 2.2250738585072011e-308 0x1.0000000000001p0 "
                                         "4.9e-324 2.4703282292062328e-324 123456789.123456789 1e400\n");
         int n = 0, m = 0;
         return taken(input_matrix_from_file(&n, &m, path.c_str()), 8);
       }},
      {"input_matrix_from_keyboard",
       [] {
         feed_stdin("1 3 0.1 1e-310 0.7\n");
         int n = 0, m = 0;
         double* a = nullptr;
         // Anything printed while reading is captured and dropped; only the matrix counts.
         capture_stdout([&] { a = input_matrix_from_keyboard(&n, &m); });
         return taken(a, 3);
       }},
      {"input_double, input_float",
       [] {
         // Both numbers are fed at once, so the second call must go on where the first stopped
         // reading.
         feed_stdin("0.1 0.1");
         double d = 0;
         float f = 0;
         capture_stdout([&] {
           d = input_double("");
           f = input_float("");
         });
         // The float widens to double without loss, so its bits are still compared exactly.
         return bits(d) + " " + bits(f);
       }},
      {"output_matrix_to_screen",
       [] {
         // 123456.5 is a tie when cut to six digits: to nearest even it gives 123456, upward
         // 123457, so the text can show the rounding mode.
         M a = {123456.5, 0.1234565, 2.0 / 3, 1e-310, -1234567.5, 9.9999995};
         return capture_stdout([&] { output_matrix_to_screen(a.data(), 2, 3); });
       }},
      {"output_matrix_to_file",
       [] {
         M a = {123456.5, 0.1234565, 2.0 / 3, 1e-310, -1234567.5, 9.9999995};
         // Creating the file empty first keeps an earlier run's output from being read back if the
         // write fails.
         std::string path = scratch_file("fp_env_out.txt", "");
         int ok = output_matrix_to_file(a.data(), 2, 3, path.c_str());
         return std::to_string(ok) + " " + read_file(path);
       }},
  };
}

}  // namespace

std::vector<std::string> fp_env_results() {
  std::vector<std::string> out;
  for (const Line& line : lines()) {
    // The comparison comes before the restore, so a change is reported on the line that caused it
    // and later cases still start from the caller's setting.
    FpControl before = fp_control();
    std::string result = line.run();
    bool kept = fp_control() == before;
    set_fp_control(before.mxcsr, before.x87);
    out.push_back(line.name + ": " + result + (kept ? "" : " (environment changed)"));
  }
  return out;
}

std::vector<std::string> worked_example_results() {
  // The second row plus 1/49 of the first is 0 and 1/49, the last value here; the first row is
  // left scaled down into the subnormals, still close to 49 : 1.
  const M reduced = {8.095e-320, 1.65e-321, 0, 0.020408163265306124};
  // The -0.0 is meant literally: the lines compare bits, so a plain 0 there would not match.
  const M inverse = {-0.25, -0.75, 2.5, 0.25, 0.25, -0.5, -0.0, 0.5, -1};
  return {
      "matrix_stup 49 1 / -1 0: " + bits(reduced.data(), 4),
      "matrix_quorvel, passes overflow: 3",
      "matrix_quorvel, passes overflow, 1000 x 600: 600",
      "matrix_rank_exact, 1000 x 600: 600",
      "matrix_det 3 8 / 4 6: " + bits(-14.0),
      "matrix_det 4 x 4: " + bits(92.0),
      "matrix_obr 0 4 -2 / 2 2 4 / 1 1 1: " + bits(inverse.data(), 9),
  };
}

}  // namespace qvtest
