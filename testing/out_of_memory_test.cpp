// Every heap request an operation makes is made to fail in turn (k = 1, 2, ... until a run
// in which nothing failed); each run must print the operation's own not-enough-memory
// message and return its failure value (or, where the operation can do without that block,
// give the undisturbed result), leave the caller's data sound, and leak neither heap nor
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include "command_loop.h"
#include <quorvel/echelon.h>
#include <quorvel/sparse.h>
#include "failing_heap.h"
#include "heap_walk.h"
#include "sparse_families.h"
#include <quorvel/matrix.h>
#include <quorvel/matrix_io.h>
#include <quorvel/row_ops.h>
#include <quorvel/written.h>

namespace heap = qvtest::heap;
using qvtest::hex;

namespace {

using qvtest::Attempt;
using qvtest::feed;
using qvtest::run_failing;
using qvtest::walk;

std::string next_word() {
  char word[128] = "";
  return std::scanf("%127s", word) == 1 ? word : "<end>";
}

const char kSubMessage0[] = "Error in get_sub_matrix: not enough memory for sub matrix (0 kb).";

TEST(OutOfMemory, CreateMatrix) {
  double* matr = nullptr;
  long long requests = walk([] {}, [&] { std::free(matr = create_matrix(2, 3)); },
                            [&](const Attempt& r) {
                              EXPECT_EQ(r.out, r.fired ? "\nError in create_matrix: not enough memory." : "");
                              EXPECT_EQ(matr == nullptr, r.fired);
                            });
  EXPECT_EQ(requests, 1);
}

TEST(OutOfMemory, FileReader) {
  std::string path = qvtest::scratch_file("m33.txt", "3 3\n0 0 1\n0 1 0\n1 0 0\n");
  int n = 0, m = 0;
  bool null = false;
  std::vector<double> got(9);
  long long requests = walk([&] { n = m = 0; },
                            [&] {
                              double* matr = input_matrix_from_file(&n, &m, path.c_str());
                              null = !matr;
                              if (matr) std::memcpy(got.data(), matr, sizeof(double) * 9);
                              std::free(matr);
                            },
                            [&](const Attempt& r) {
                              EXPECT_EQ(n, 3);
                              EXPECT_EQ(m, 3);
                              if (r.fired) {
                                EXPECT_EQ(r.out, "\nError in input_matrix_from_file: not enough memory.");
                                EXPECT_TRUE(null);
                              } else {
                                EXPECT_EQ(r.out, "");
                                ASSERT_FALSE(null);
                                EXPECT_EQ(got, (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
                              }
                            });
  EXPECT_EQ(requests, 1);
}

// An element longer than any read-ahead buffer: storage the reader takes for it, besides
// the matrix, may be refused only at the cost of that element, as when the standard
// scan finds no room for it; the elements before it are kept.
TEST(OutOfMemory, FileReaderWithAnOverlongElement) {
  const std::string digits(100000, '7');
  std::string path = qvtest::scratch_file("long.txt", "1 3 2.5 " + digits + " -1\n");
  int n = 0, m = 0;
  bool null = false;
  std::vector<double> got(3);
  int element_lost = 0;
  long long requests =
      walk([&] { n = m = 0; },
           [&] {
             double* matr = input_matrix_from_file(&n, &m, path.c_str());
             null = !matr;
             if (matr) std::memcpy(got.data(), matr, sizeof(double) * 3);
             std::free(matr);
           },
           [&](const Attempt& r) {
             if (!r.fired) {
               EXPECT_EQ(r.out, "");
               EXPECT_EQ(hex(got), hex(std::vector<double>{2.5, HUGE_VAL, -1}));
             } else if (null) {
               EXPECT_EQ(r.out, "\nError in input_matrix_from_file: not enough memory.");
             } else {
               element_lost++;
               EXPECT_EQ(r.out, "\nError in input_matrix_from_file: can't read matrix [1,2] from file " + path);
               EXPECT_EQ(hex(got), hex(std::vector<double>{2.5, 0, 0}));
             }
           });
  EXPECT_EQ(element_lost, requests - 1);
}

TEST(OutOfMemory, KeyboardReaderLeavesTheElementsUnread) {
  int n = 0, m = 0;
  bool null = false;
  std::vector<double> got(6);
  long long requests = walk([&] { feed("2 3\n1 3 4\n-1 3 2\nnext\n"); },
                            [&] {
                              double* matr = input_matrix_from_keyboard(&n, &m);
                              null = !matr;
                              if (matr) std::memcpy(got.data(), matr, sizeof(double) * 6);
                              std::free(matr);
                            },
                            [&](const Attempt& r) {
                              std::string prompts = "\nInput dim-strok: \nInput dim-stolbcov: ";
                              EXPECT_EQ(n, 2);
                              EXPECT_EQ(m, 3);
                              if (r.fired) {
                                EXPECT_EQ(r.out, prompts + "\nError in input_matrix_from_keyboard: not enough memory.");
                                EXPECT_TRUE(null);
                                EXPECT_EQ(next_word(), "1");
                              } else {
                                EXPECT_EQ(r.out, prompts +
                                                     "Input matrix[1,1]: Input matrix[1,2]: Input matrix[1,3]: "
                                                     "Input matrix[2,1]: Input matrix[2,2]: Input matrix[2,3]: ");
                                ASSERT_FALSE(null);
                                EXPECT_EQ(got, (std::vector<double>{1, 3, 4, -1, 3, 2}));
                                EXPECT_EQ(next_word(), "next");
                              }
                            });
  EXPECT_EQ(requests, 1);
}

TEST(OutOfMemory, BlockCopyOfAHundredByHundred) {
  std::vector<double> src(100 * 100);
  for (int k = 0; k < 10000; k++) src[k] = k * 0.5 - 17;
  const std::vector<double> original = src;
  bool null = false;
  std::vector<double> got(100 * 100);
  long long requests = walk([] {},
                            [&] {
                              double* sub = get_sub_matrix(src.data(), 100, 100, 1, 1, 100, 100);
                              null = !sub;
                              if (sub) std::memcpy(got.data(), sub, sizeof(double) * 10000);
                              std::free(sub);
                            },
                            [&](const Attempt& r) {
                              EXPECT_EQ(src, original);
                              if (r.fired) {
                                EXPECT_EQ(r.out, "Error in get_sub_matrix: not enough memory for sub matrix (78 kb).");
                                EXPECT_TRUE(null);
                              } else {
                                EXPECT_EQ(r.out, "");
                                EXPECT_EQ(hex(got), hex(original));
                              }
                            });
  EXPECT_EQ(requests, 1);
}

TEST(OutOfMemory, RowExchangeLeavesTheRowsWhereTheyWere) {
  std::vector<double> matr;
  double* result = nullptr;
  long long requests = walk([&] { matr = {1, 2, 3, 4, 5, 6}; }, [&] { result = matrix_swap(matr.data(), 3, 2, 1, 3); },
                            [&](const Attempt& r) {
                              if (r.fired) {
                                EXPECT_EQ(r.out, kSubMessage0);
                                EXPECT_EQ(result, nullptr);
                                EXPECT_EQ(matr, (std::vector<double>{1, 2, 3, 4, 5, 6}));
                              } else {
                                EXPECT_EQ(r.out, "");
                                EXPECT_EQ(result, matr.data());
                                EXPECT_EQ(matr, (std::vector<double>{5, 6, 3, 4, 1, 2}));
                              }
                            });
  EXPECT_EQ(requests, 1);
}

// Rows in reverse order of their leading columns: the sort needs several exchanges.
std::vector<double> reversed_rows() { return {0, 0, 0, 4, 0, 0, 3, 0, 0, 2, 0, 0, 1, 0, 0, 0}; }

TEST(OutOfMemory, SortKeepsEveryRow) {
  std::vector<double> matr;
  double* result = nullptr;
  long long requests = walk([&] { matr = reversed_rows(); }, [&] { result = matrix_sort(matr.data(), 4, 4); },
                            [&](const Attempt& r) {
                              if (r.fired) {
                                EXPECT_EQ(r.out, kSubMessage0);
                                EXPECT_EQ(result, nullptr);
                                // Exchanges made so far stand; no row is lost or torn.
                                std::vector<double> rows = matr, sorted = reversed_rows();
                                std::sort(rows.begin(), rows.end());
                                std::sort(sorted.begin(), sorted.end());
                                EXPECT_EQ(rows, sorted);
                                for (int i = 0; i < 4; i++) {
                                  int nonzero = 0;
                                  for (int j = 0; j < 4; j++) nonzero += matr[4 * i + j] != 0;
                                  EXPECT_EQ(nonzero, 1) << "row " << i + 1;
                                }
                              } else {
                                EXPECT_EQ(r.out, "");
                                EXPECT_EQ(result, matr.data());
                                EXPECT_EQ(matr, (std::vector<double>{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4}));
                              }
                            });
  EXPECT_EQ(requests, 6);
}

// A reduction large enough that its passes take their workspace from the heap: rows
// 1 (i mod 5) 2 (i mod 3), rank 3, exact in double, no overflow.
constexpr int kRows = 150, kCols = 4;
const char kNoMemory[] = "\nError in matrix_stup: not enough memory.";

std::vector<double> to_reduce() {
  std::vector<double> a;
  for (int i = 0; i < kRows; i++) a.insert(a.end(), {1.0, double(i % 5), 2.0, double(i % 3)});
  return a;
}

// The reduction through both its entries. Without its workspace it fails at once with
// its own message and leaves the matrix as it was: no slower method that needs no
// workspace is tried (the literal passes would ask for a row copy per exchange, and
// succeed when only the workspace is refused). The rank's copy of its input is needed
// only where the passes overflow, so refusing it changes nothing.
TEST(OutOfMemory, ReductionFailsAtOnceWithoutItsWorkspace) {
  struct Entry {
    const char* name;
    std::function<int(double*)> rank;  // -1 on failure
    long long requests;
  };
  const Entry entries[] = {
      {"matrix_stup", [](double* a) { return matrix_stup(a, kRows, kCols) == a ? 3 : -1; }, 1},
      {"matrix_quorvel", [](double* a) { return matrix_quorvel(a, kRows, kCols); }, 2},
  };
  std::vector<double> reduced = to_reduce();
  ASSERT_EQ(run_failing(0, [&] { matrix_stup(reduced.data(), kRows, kCols); }).out, "");
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    for (qvtest::Refusal mode : qvtest::kEveryRefusal) {
      std::vector<double> matr;
      int rank = 0, failures = 0;
      long long requests = walk([&] { matr = to_reduce(); }, [&] { rank = entry.rank(matr.data()); },
                                [&](const Attempt& r) {
                                  if (rank != -1) {
                                    EXPECT_EQ(r.out, "");
                                    EXPECT_EQ(rank, 3);
                                    EXPECT_EQ(hex(matr), hex(reduced));
                                  } else {
                                    failures++;
                                    EXPECT_TRUE(r.fired);
                                    EXPECT_EQ(r.out, kNoMemory);
                                    EXPECT_EQ(hex(matr), hex(to_reduce()));
                                  }
                                },
                                mode);
      EXPECT_EQ(requests, entry.requests);
      EXPECT_GE(failures, 1);
    }
  }
}

// Small matrices (the inverse's reductions among them) reduce without the heap at all.
TEST(OutOfMemory, SmallReductionNeedsNoHeap) {
  std::vector<double> matr = {0, 2, 1, 3, 0, 0, 5, 1, 2, 4, 1, 0, 1, 3, 0, 2, 0, 1, 1, 1};
  double* result = nullptr;
  auto reduce = [&] { result = matrix_stup(matr.data(), 5, 4); };
  Attempt r = run_failing(1, reduce, true);
  EXPECT_FALSE(r.fired);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(result, matr.data());
}

// Passes that overflow on finite input fall back on the exact rank, which works on the
// copy of the input that the rank keeps; without any of their blocks the want of memory
// is reported, never an overflow, and the rank is -1.
TEST(OutOfMemory, ExactRankAfterAnOverflow) {
  std::vector<double> matr = {-3, -2, -2, 0, -3, -3, 0, -3, -1, -2, 2, 3, 0, 0, -2};
  long long requests = qvtest::walk_outcomes(
      matr, 1,
      [&](std::vector<double>& out) {
        out[0] = matrix_quorvel(matr.data(), 5, 3);
        return out[0] != -1;
      },
      {kNoMemory}, false);
  EXPECT_GE(requests, 4);
}

// The written rank's requests: the numbers, the bound, the residues, the store of a wide
// significand (which grows once), and the digest of rank-deficient input.
TEST(OutOfMemory, WrittenRank) {
  const std::string wide(5000, '7');
  const char* const texts[9] = {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", wide.c_str(), "0x1p-3"};
  // The third row the sum of the others; too large for the first prime to settle.
  const char* const deficient[9] = {"123456.789", "234567.891", "345678.912", "987654.321", "876543.219",
                                    "765432.198", "1111111.11", "1111111.11", "1111111.11"};
  for (const char* const* a : {texts, deficient}) {
    std::vector<double> none = {0};
    long long requests = qvtest::walk_outcomes(none, 1,
                                               [&](std::vector<double>& out) {
                                                 out[0] = matrix_rank_written(3, 3, a);
                                                 return out[0] != -1;
                                               },
                                               {"\nError in matrix_rank_written: not enough memory."});
    EXPECT_GE(requests, 4) << (a == texts ? "wide" : "deficient");
  }
}

// Real input too large to be copied has its exact rank taken before the passes: without
// its blocks the passes still run, and where they overflow the want of memory is
// reported with -1; without their own workspace they fail at once.
TEST(OutOfMemory, ExactRankBeforeThePasses) {
  const int n = (1 << 18) + 1, m = 4;
  std::vector<double> matr(std::size_t(n) * m);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < m - 1; j++) matr[std::size_t(i) * m + j] = std::sin(1.0 + i * m + j);
    matr[std::size_t(i) * m + m - 1] = matr[std::size_t(i) * m];
  }
  // One thread: the first malloc of a new thread takes an arena of its own, which the
  // walk's count of bytes in use would take for a leak.
  quorvel_set_threads(1);
  long long requests = qvtest::walk_outcomes(
      matr, 1,
      [&](std::vector<double>& out) {
        out[0] = matrix_quorvel(matr.data(), n, m);
        return out[0] != -1;
      },
      {kNoMemory}, false);
  quorvel_set_threads(0);
  EXPECT_GE(requests, 2);
}

// The sparse rank, on entries whose fill-in leaves a dense remainder and whose rank is
// short of full: rows that are sums of others, settled by the left kernel through the
// transpose, and the same with tall kernel vectors, so that drawn primes replay the first
// one's pivots; and a grid Laplacian, which takes the fill-reducing order and dense
// fronts, settled by the right kernel. Every block of the layout, the bound, the order,
// each elimination, its remainder, the kept factors and the kernel's check is refused in
// turn.
TEST(OutOfMemory, SparseRank) {
  for (qvtest::Triplets t : {qvtest::random_sparse(300, 12, 25, 7), qvtest::random_sparse(200, 6, 9, 2, 1000001),
                             qvtest::grid_laplacian(20)}) {
    const int expected = matrix_rank_sparse(t.n, t.m, t.count(), t.rows.data(), t.cols.data(), t.values.data());
    ASSERT_GT(expected, 0);
    quorvel_set_threads(1);
    long long requests = qvtest::walk_outcomes(t.values, 1,
                                               [&](std::vector<double>& out) {
                                                 out[0] = matrix_rank_sparse(t.n, t.m, t.count(), t.rows.data(),
                                                                             t.cols.data(), t.values.data());
                                                 return out[0] == expected;
                                               },
                                               {"\nError in matrix_rank_sparse: not enough memory."});
    quorvel_set_threads(0);
    EXPECT_GE(requests, 30) << t.n;
  }
}

// The public exact rank, on a 4 x 128 matrix of rank 3 whose first prime cannot settle
// it: its last row a small combination of the others, which the left kernel settles
// modulo the first prime; one with a coefficient past that prime's reach, which the
// p-adic lift settles in two digits; or, with the first prime added to one element,
// rank 4, whose lift checks false and whose draws settle it. Every block of the search
// is refused in turn (residues, panel, pivots, powers of two, the kernels' factors,
// vectors, integers and check, the draws' residues, bordered block and weights, the
// digest); each refusal gives its message and -1, the input kept.
TEST(OutOfMemory, ExactRankOfTheStoredDoubles) {
  long long p0 = (1ll << 23) - 1;  // the first prime
  for (long long x = 2; x * x <= p0; x++)
    if (p0 % x == 0) p0--, x = 1;
  const struct {
    double weight, hidden;
    int rank;
  } cases[] = {{1, 0, 3}, {1000003, 0, 3}, {1, double(p0), 4}};
  for (auto c : cases) {
    std::vector<double> matr(4 * 128);
    for (int j = 0; j < 128; j++) {
      for (int i = 0; i < 3; i++) matr[i * 128 + j] = double((j * 37 + i * 101) % 2001 - 1000);
      matr[3 * 128 + j] = c.weight * matr[j] - 3 * matr[128 + j] + 7 * matr[256 + j];
    }
    matr[3 * 128 + 5] += c.hidden;
    long long requests = qvtest::walk_outcomes(matr, 1,
                                               [&](std::vector<double>& out) {
                                                 out[0] = matrix_rank_exact(matr.data(), 4, 128);
                                                 return out[0] == c.rank;
                                               },
                                               {"\nError in matrix_rank_exact: not enough memory."});
    EXPECT_GE(requests, 5) << c.weight;
  }
}

// The program: each failure is reported, and the dialogue goes on to the next prompt.
const char kBanner[] = "\nMATRIX QUORVEL ver 1.1 by Dovmirel\n";
const char kPrompt[] = "\nInput file name with matrix (/h - help) >";
const char kNoMatrix[] =
    "\nYour matrix is\nError in output_matrix_to_screen: pointer matr=0"
    "\nError in matrix_quorvel: pointer matr=0\n\nrk(matrix)=-1\n";

std::string replace(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(OutOfMemory, CommandLoopGoesOnToTheNextPrompt) {
  std::string text = std::to_string(kRows) + " " + std::to_string(kCols);
  for (double x : to_reduce()) text += " " + std::to_string(int(x));
  std::string path = qvtest::scratch_file("loop.txt", text);
  std::string input = path + "\n/h\n/e\n";
  int status = -1;
  auto act = [&] { status = run_command_loop(); };
  feed(input);
  const std::string clean = run_failing(0, act).out;
  ASSERT_NE(clean.find("rk(matrix)=3\n"), std::string::npos) << clean;
  const std::string help_and_exit = clean.substr(clean.rfind(kPrompt + std::string("\nHELP:")));

  const std::string reader_refused = kBanner + std::string(kPrompt) +
                                     "\nError in input_matrix_from_file: not enough memory." + kNoMatrix +
                                     help_and_exit;
  const std::string workspace_refused =
      replace(clean, "\n\nrk(matrix)=3\n", kNoMemory + std::string("\n\nrk(matrix)=-1\n"));
  for (qvtest::Refusal mode : qvtest::kEveryRefusal) {
    bool reduction_failed = false;
    walk([&] { feed(input); }, act,
         [&](const Attempt& r) {
           EXPECT_EQ(status, 0);
           if (!r.fired) {
             EXPECT_EQ(r.out, clean);
           } else if (r.out.find("\nYour matrix is\nMatrix") == std::string::npos) {
             EXPECT_EQ(r.out, reader_refused);
           } else if (r.out != clean) {
             // A refused copy of the rank's input (needed only on overflow) leaves the
             // output as it was.
             EXPECT_EQ(r.out, workspace_refused);
             reduction_failed = true;
           }
         },
         mode);
    EXPECT_TRUE(reduction_failed);
  }
}

TEST(OutOfMemory, CommandLoopWithNoMemoryAtAll) {
  std::string path = qvtest::scratch_file("loop.txt", "2 2 1 2 3 4");
  feed(path + " /k 2 2 /e");
  int status = -1;
  std::string out = qvtest::capture_stdout([&] {
    heap::fail_at(1, true);
    status = run_command_loop();
    heap::disarm();
  });
  EXPECT_EQ(status, 0);
  // The keyboard's counts were read; the two elements it never asked for become words.
  EXPECT_EQ(out, kBanner + std::string(kPrompt) + "\nError in input_matrix_from_file: not enough memory." + kNoMatrix +
                     kPrompt + "\nInput dim-strok: \nInput dim-stolbcov: " +
                     "\nError in input_matrix_from_keyboard: not enough memory." + kNoMatrix + kPrompt);
}

}  // namespace
