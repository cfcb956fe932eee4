/*
 * Builds the table of calls with bad arguments, each paired with the exact message and the result,
 * as text, that it must give. The functions ending in _cases fill a Table one library area at a
 * time, and misuse_cases hands the collected vector to the tests, so nothing is called until a
 * test runs a case. The arguments come from one shared set of fixtures and one set of files, both
 * made on first use. Table::add wraps each call so that a changed fixture or a created file shows
 * up in the result text and is undone before the next case.
 */
#include "misuse.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <quorvel/arithmetic.h>
#include <quorvel/console_io.h>
#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include <quorvel/inverse.h>
#include <quorvel/matrix.h>
#include <quorvel/matrix_io.h>
#include <quorvel/row_ops.h>
#include <quorvel/singular.h>
#include <quorvel/written.h>

#include "capture.h"

namespace qvtest {

namespace {

// What a careless caller passes for a count; INT_MAX only where nothing may be read.
const int kBadCounts[] = {0, -1, INT_MIN};

// One value holds every argument the calls may point to, so a plain copy serves as the snapshot
// that Table::add takes and puts back. A new field must also be added to same(), or changes to it
// go unseen.
struct Fixtures {
  double a[6] = {1, 3, 4, -1, 3, 2};           // 2 x 3
  double b[6] = {2, -1, 0, 5, 1, 1};           // 3 x 2 or 2 x 3
  double sq[9] = {2, 0, 1, 1, 3, 2, 1, 1, 1};  // 3 x 3, regular
  int perm[3] = {1, 2, 3};
  double values[3] = {-1, -1, -1};  // for singular values, which a failure must not write
  int n = 7, m = 7;                 // counts for the readers to write, which they must not
};

// The calls run after the functions that built them have returned, so they reach their arguments
// through this static object instead of capturing them. The reference is writable, since several
// of the functions under test take a non-const matrix.
Fixtures& fx() {
  static Fixtures f;
  return f;
}

// The arrays are compared byte by byte and not as numbers, so even 0.0 turned into -0.0 counts as
// a change, and a NaN written twice with the same bits would count as equal.
bool same(const Fixtures& x, const Fixtures& y) {
  return std::memcmp(x.a, y.a, sizeof x.a) == 0 && std::memcmp(x.b, y.b, sizeof x.b) == 0 &&
         std::memcmp(x.sq, y.sq, sizeof x.sq) == 0 && std::memcmp(x.perm, y.perm, sizeof x.perm) == 0 &&
         std::memcmp(x.values, y.values, sizeof x.values) == 0 && x.n == y.n && x.m == y.m;
}

// Files the cases use: one holding a valid matrix, one name that must never be created.
struct Files {
  std::string dir, matrix, absent;
  std::FILE* stream = nullptr;
  // Any failure ends in abort: if the matrix file can't be written, opening it for reading below
  // fails as well. The cases therefore never run with a missing file, which would give the same
  // message as a null name.
  Files() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quorvel-misuse-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    matrix = dir + "/m23.txt";
    // Only the name is formed; the file must not exist, because Table::add takes its presence
    // after a call as proof that the call created it.
    absent = dir + "/absent.txt";
    if (std::FILE* f = std::fopen(matrix.c_str(), "w")) {
      std::fputs("2 3 1 3 4 -1 3 2\n", f);
      std::fclose(f);
    }
    // Kept open so that the read_line cases have a valid stream and the length is the only thing
    // wrong with their calls.
    stream = std::fopen(matrix.c_str(), "r");
    if (!stream) std::abort();
  }
};

Files& files() {
  static Files f;
  return f;
}

// Used for case names only: the two extremes are spelled as in the source, so a failing case reads
// "(a, INT_MIN, 3)" and not "(a, -2147483648, 3)".
std::string count(int v) { return v == INT_MIN ? "INT_MIN" : v == INT_MAX ? "INT_MAX" : std::to_string(v); }

// Results as text. A matrix that is not a fixture is new: it is released here.
std::string text(int v) { return std::to_string(v); }
// Exact form, so the expected texts pin down every bit: 0.5 is "0x1p-1". Failure values of double
// functions are written as text(0.0) to get the same spelling.
std::string text(double v) { return hex(v); }
// The fixture test must come before the free, because the fixtures are static storage and not heap
// blocks. A function that returns its own argument is thus told apart from one that returns a new
// matrix, and the latter doesn't leak when a case fails to be refused.
std::string text(double* p) {
  Fixtures& f = fx();
  if (!p) return "null";
  if (p == f.a || p == f.b || p == f.sq) return "the same matrix";
  std::free(p);
  return "a new matrix";
}
// The argument is evaluated before the body starts, so in flagged(text(f())) the call to f has
// finished by the time the flag is read.
std::string flagged(const std::string& result) { return result + ", flag " + text(get_error_flag()); }
// Result text for functions that have nothing to return; their cases write "return f(), kNone" to
// run the call and then yield this.
const std::string kNone = "none";

// The leading line break belongs to the message and is compared too. For example,
// ptr_msg("matrix_det", "matr") gives "\nError in matrix_det: pointer matr=0".
std::string ptr_msg(const std::string& fn, const std::string& arg) {
  return "\nError in " + fn + ": pointer " + arg + "=0";
}
// The common part only: get_sub_matrix, matrix_x_matrix and matrix_sum append their condition in
// brackets, and set_matr and get_matr have a different opening, so they don't use this.
std::string bound_msg(const std::string& fn) { return "\nError in " + fn + ": incorrect bound"; }
const std::string kFileMsg = "\nError: incorrect file name (file not found)";

class Table {
 public:
  // The expected message is the whole of what the call may report, and an empty one means it must
  // stay silent. A test can pass over cases with a non-empty pending text, as the message handler
  // test does.
  void add(std::string name, std::function<std::string()> call, std::string message, std::string result,
           std::string pending = "") {
    // Every call is checked for what it must not touch.
    auto guarded = [call] {
      // Taken just before the call and not when the table is built, so each case is judged only by
      // what it changes itself.
      Fixtures before = fx();
      std::string r = call();
      if (!same(before, fx())) {
        // Putting the snapshot back keeps one bad case from failing those after it. The words
        // appended next make the result differ from the expected text, so the change is reported
        // as a wrong result without a check of its own in the tests.
        fx() = before;
        r += " (arguments changed)";
      }
      if (access(files().absent.c_str(), F_OK) == 0) {
        // Removed at once, or each later case would find the file and be blamed for it.
        unlink(files().absent.c_str());
        r += " (file created)";
      }
      return r;
    };
    // The wrapper holds its own copy of call, so the lambda passed in may be a temporary.
    cases_.push_back({std::move(name), guarded, std::move(message), std::move(result), std::move(pending)});
  }
  // The explicit move is needed because cases_ is a member, which a return statement would
  // otherwise copy. Call it once, after the last add.
  std::vector<MisuseCase> take() { return std::move(cases_); }

 private:
  std::vector<MisuseCase> cases_;
};

void store_cases(Table& t) {
  // INT_MAX can be used here because create_matrix is given no storage to read. Counts that are
  // too small and counts that are too large must give the same message: 0 yields (0, 3), (2, 0)
  // and (0, 0), and INT_MAX the same three places.
  for (int c : {0, -1, INT_MIN, INT_MAX}) {
    // The init captures in the stored call are needed because structured bindings can't be
    // captured by plain name before C++20. They also copy the values, which the call needs after
    // the loop has moved on.
    for (auto [n, m] : {std::pair{c, 3}, std::pair{2, c}, std::pair{c, c}})
      t.add(
          "create_matrix(" + count(n) + ", " + count(m) + ")", [n = n, m = m] { return text(create_matrix(n, m)); },
          "\nError in create_matrix: not enough memory.", "null");
  }
  // Both accessors share one set of cases; only the name, the failure value and the extra argument
  // 9 differ. The 0.0 that get_matr gives on failure could also be an element, so the message is
  // what marks the failure.
  for (bool set : {true, false}) {
    std::string fn = set ? "set_matr" : "get_matr";
    std::string failed = set ? "0" : text(0.0);
    auto call = [set](double* matr, int n, int m, int i, int j) {
      return set ? text(set_matr(matr, n, m, i, j, 9.0)) : text(get_matr(matr, n, m, i, j));
    };
    // Closes a name that was left open on purpose: "(NULL, 2, 3, 1, 1" becomes "(NULL, 2, 3, 1, 1,
    // 9)" for set_matr and "(NULL, 2, 3, 1, 1)" for get_matr.
    auto args = [set](const std::string& what) { return what + (set ? ", 9)" : ")"); };
    t.add(
        fn + args("(NULL, 2, 3, 1, 1"), [call] { return call(nullptr, 2, 3, 1, 1); }, ptr_msg(fn, "matr"), failed);
    // Written out because these two texts start with "\n!Error", which bound_msg doesn't produce.
    std::string bound = "\n!Error in " + fn + ": incorrect bound";
    for (int c : kBadCounts) {
      t.add(
          fn + args("(a, " + count(c) + ", 3, 1, 1"), [call, c] { return call(fx().a, c, 3, 1, 1); }, bound, failed);
      t.add(
          fn + args("(a, 2, " + count(c) + ", 1, 1"), [call, c] { return call(fx().a, 2, c, 1, 1); }, bound, failed);
    }
    // Indices count from 1 and the matrix is 2 x 3, so 0 and 3 are the nearest rows outside it,
    // just as 0 and 4 are the nearest columns in the next loop. The extremes check that a far
    // index isn't brought back into range by overflow.
    for (int i : {0, 3, -1, INT_MIN, INT_MAX})
      t.add(
          fn + args("(a, 2, 3, " + count(i) + ", 1"), [call, i] { return call(fx().a, 2, 3, i, 1); }, bound, failed);
    for (int j : {0, 4, -1, INT_MIN, INT_MAX})
      t.add(
          fn + args("(a, 2, 3, 1, " + count(j)), [call, j] { return call(fx().a, 2, 3, 1, j); }, bound, failed);
  }
}

// Readers and writers of the text form. When a reader is refused, the valid count pointer beside
// the null one must still see its 7, which the snapshot in Table::add verifies.
void text_form_cases(Table& t) {
  const std::string kb = "input_matrix_from_keyboard", file = "input_matrix_from_file";
  t.add(
      kb + "(NULL, &m)", [] { return text(input_matrix_from_keyboard(nullptr, &fx().m)); }, ptr_msg(kb, "n"), "null");
  t.add(
      kb + "(&n, NULL)", [] { return text(input_matrix_from_keyboard(&fx().n, nullptr)); }, ptr_msg(kb, "m"), "null");
  // With both pointers null only n is reported, so the tests stop at the first fault and give one
  // message, not two.
  t.add(
      kb + "(NULL, NULL)", [] { return text(input_matrix_from_keyboard(nullptr, nullptr)); }, ptr_msg(kb, "n"), "null");
  t.add(
      file + "(NULL, &m, file)", [] { return text(input_matrix_from_file(nullptr, &fx().m, files().matrix.c_str())); },
      ptr_msg(file, "n"), "null");
  // The file is valid and readable, so the null count is the only possible reason for the refusal.
  t.add(
      file + "(&n, NULL, file)", [] { return text(input_matrix_from_file(&fx().n, nullptr, files().matrix.c_str())); },
      ptr_msg(file, "m"), "null");
  t.add(
      file + "(&n, &m, NULL)", [] { return text(input_matrix_from_file(&fx().n, &fx().m, nullptr)); }, kFileMsg,
      "null");
  t.add(
      "output_matrix_to_screen(NULL, 2, 3)", [] { return output_matrix_to_screen(nullptr, 2, 3), kNone; },
      ptr_msg("output_matrix_to_screen", "matr"), kNone);
  // The name is usable, so a writer that opened its file before testing the matrix would leave it
  // behind and be caught by the file check in Table::add.
  t.add(
      "output_matrix_to_file(NULL, 2, 3, name)",
      [] { return text(output_matrix_to_file(nullptr, 2, 3, files().absent.c_str())); },
      ptr_msg("output_matrix_to_file", "matr"), "0");
  t.add(
      "output_matrix_to_file(a, 2, 3, NULL)", [] { return text(output_matrix_to_file(fx().a, 2, 3, nullptr)); },
      kFileMsg, "0");
}

// These functions report through the error flag as well, so each result carries the flag as it
// stands after the call: 1 after a refusal, 0 after a good read.
void console_cases(Table& t) {
  t.add(
      "open_file(NULL, \"r\")", [] { return flagged(open_file(nullptr, "r") ? "file" : "null"); }, kFileMsg,
      "null, flag 1");
  // The file exists, so it is the null mode alone that must lead to the file message.
  t.add(
      "open_file(name, NULL)", [] { return flagged(open_file(files().matrix.c_str(), nullptr) ? "file" : "null"); },
      kFileMsg, "null, flag 1");
  t.add(
      "open_file(NULL, NULL)", [] { return flagged(open_file(nullptr, nullptr) ? "file" : "null"); }, kFileMsg,
      "null, flag 1");
  // A null text counts as an empty one: what remains is the line break that report_error puts in
  // front, and the flag is still set.
  t.add(
      "report_error(NULL)", [] { return report_error(nullptr), flagged(kNone); }, "\n", "none, flag 1");
  t.add(
      "close_file(NULL)", [] { return close_file(nullptr), flagged(kNone); }, "\nError: file is't open",
      "none, flag 1");
  // 5 would be a good length and -1 is a bad one; both must give the message about the file, which
  // shows that the stream is tested before the length.
  for (int length : {5, -1}) {
    t.add(
        "read_line(" + count(length) + ", NULL)",
        [length] { return flagged(read_line(length, nullptr) ? "line" : "null"); },
        "\nError: file is't open, it can't read", "null, flag 1");
  }
  // 1024 is positive and yet must be refused, so the limit is checked from above as well as from
  // below. A refused call reads nothing, so all these cases can share one stream.
  for (int length : {-1, INT_MIN, 1024, INT_MAX}) {
    t.add(
        "read_line(" + count(length) + ", file)",
        [length] { return flagged(read_line(length, files().stream) ? "line" : "null"); }, "\nError: incorrect length",
        "null, flag 1");
  }
  // A null prompt shows nothing; the read goes on.
  t.add(
      "input_int(NULL)", [] { return feed_stdin("7"), flagged(text(input_int(nullptr))); }, "", "7, flag 0");
  // The comma operator guarantees that the input is in place before the read starts. 0.5 is exact
  // in float, so widening it to double gives exactly 0x1p-1.
  t.add(
      "input_float(NULL)", [] { return feed_stdin("0.5"), flagged(text(double{input_float(nullptr)})); }, "",
      "0x1p-1, flag 0");
  t.add(
      "input_double(NULL)", [] { return feed_stdin("0.25"), flagged(text(input_double(nullptr))); }, "",
      "0x1p-2, flag 0");
}

// Operations on rows and blocks of the 2 x 3 fixture, where rows run from 1 to 2 and columns from
// 1 to 3. The size in the last get_sub_matrix message is INT_MAX * INT_MAX elements of 8 bytes,
// divided by 1024, which prints as 3.60288e+16.
void row_cases(Table& t) {
  const std::string sub = "get_sub_matrix";
  const std::string sub_bound = bound_msg(sub) + " (n<1||m<1||i>n||j>m||i<1||j<1||i+n2-1>n||j+m2-1>m)";
  // The helper itself may capture by reference, as it is used only inside this function. The call
  // it stores outlives the function and so copies its numbers; the matrix is looked up through
  // fx() when the case runs.
  auto sub_row = [&](int n, int m, int i, int j, int n2, int m2, const std::string& message) {
    t.add(
        sub + "(a, " + count(n) + ", " + count(m) + ", " + count(i) + ", " + count(j) + ", " + count(n2) + ", " +
            count(m2) + ")",
        [=] { return text(get_sub_matrix(fx().a, n, m, i, j, n2, m2)); }, message, "null");
  };
  t.add(
      sub + "(NULL, 2, 3, 1, 1, 1, 1)", [] { return text(get_sub_matrix(nullptr, 2, 3, 1, 1, 1, 1)); },
      ptr_msg(sub, "matr"), "null");
  for (int c : kBadCounts) {
    sub_row(c, 3, 1, 1, 1, 1, sub_bound);
    sub_row(2, c, 1, 1, 1, 1, sub_bound);
    sub_row(2, 3, 1, 1, c, 1, sub_bound);
    sub_row(2, 3, 1, 1, 1, c, sub_bound);
  }
  for (int v : {0, 3, INT_MIN, INT_MAX}) sub_row(2, 3, v, 1, 1, 1, sub_bound);
  for (int v : {0, 4, INT_MIN, INT_MAX}) sub_row(2, 3, 1, v, 1, 1, sub_bound);
  // Start and size are each in range here, but the block isn't: 2 + 2 - 1 = 3 rows of 2, and in
  // the next case 3 + 2 - 1 = 4 columns of 3.
  sub_row(2, 3, 2, 1, 2, 1, sub_bound);
  sub_row(2, 3, 1, 3, 1, 2, sub_bound);
  // i + n2 is 1 + INT_MAX, which doesn't fit in an int, so the bound test has to get its answer
  // without that sum wrapping round. The next case asks the same of the columns.
  sub_row(2, 3, 1, 1, INT_MAX, 1, sub_bound);
  sub_row(2, 3, 1, 1, 1, INT_MAX, sub_bound);
  // A block past the size limit is refused before a single element is read.
  sub_row(INT_MAX, INT_MAX, 1, 1, INT_MAX, INT_MAX,
          "Error in get_sub_matrix: not enough memory for sub matrix (3.60288e+16 kb).");

  using TwoRows = double* (*)(double*, int, int, int, int);
  // The pair type is spelled out so that both entries have one type, which the braced list needs,
  // and so that the function names convert to pointers.
  for (auto [fn, op] : {std::pair<std::string, TwoRows>{"matrix_sum_string", matrix_sum_string},
                        std::pair<std::string, TwoRows>{"matrix_swap", matrix_swap}}) {
    // The pointer serves only as a yes or no: the stored call takes fx().a afresh, and the name
    // prints "a" or "NULL".
    auto row = [&, fn = fn, op = op](double* matr, int n, int m, int i1, int i2, const std::string& message) {
      t.add(
          fn + "(" + (matr ? "a" : "NULL") + ", " + count(n) + ", " + count(m) + ", " + count(i1) + ", " + count(i2) +
              ")",
          [=] { return text(op(matr ? fx().a : nullptr, n, m, i1, i2)); }, message, "null");
    };
    row(nullptr, 2, 3, 1, 2, ptr_msg(fn, "matr"));
    for (int c : kBadCounts) {
      row(fx().a, c, 3, 1, 1, bound_msg(fn));
      row(fx().a, 2, c, 1, 2, bound_msg(fn));
    }
    // Each row number is tried in both places while the other stays at a valid 1, so a function
    // that tests only one of them is found out.
    for (int v : {0, 3, INT_MIN, INT_MAX}) {
      row(fx().a, 2, 3, v, 1, bound_msg(fn));
      row(fx().a, 2, 3, 1, v, bound_msg(fn));
    }
  }
  const std::string times = "matrix_string_x_number";
  auto times_row = [&](double* matr, int n, int m, int i, const std::string& message) {
    t.add(
        times + "(" + (matr ? "a" : "NULL") + ", " + count(n) + ", " + count(m) + ", " + count(i) + ", 2)",
        [=] { return text(matrix_string_x_number(matr ? fx().a : nullptr, n, m, i, 2.0)); }, message, "null");
  };
  times_row(nullptr, 2, 3, 1, ptr_msg(times, "matr"));
  for (int c : kBadCounts) {
    times_row(fx().a, c, 3, 1, bound_msg(times));
    times_row(fx().a, 2, c, 1, bound_msg(times));
  }
  for (int v : {0, 3, INT_MIN, INT_MAX}) times_row(fx().a, 2, 3, v, bound_msg(times));
}

void echelon_cases(Table& t) {
  t.add(
      "get_nz(NULL, 2, 3, 1)", [] { return text(get_nz(nullptr, 2, 3, 1)); }, ptr_msg("get_nz", "matr"), "-1");
  for (int c : kBadCounts) {
    t.add(
        "get_nz(a, " + count(c) + ", 3, 1)", [c] { return text(get_nz(fx().a, c, 3, 1)); }, bound_msg("get_nz"), "-1");
    t.add(
        "get_nz(a, 2, " + count(c) + ", 1)", [c] { return text(get_nz(fx().a, 2, c, 1)); }, bound_msg("get_nz"), "-1");
  }
  // The matrix has two rows, so 0 and 3 are the nearest row numbers on either side of the valid
  // ones.
  for (int i : {0, 3, INT_MIN, INT_MAX})
    t.add(
        "get_nz(a, 2, 3, " + count(i) + ")", [i] { return text(get_nz(fx().a, 2, 3, i)); }, bound_msg("get_nz"), "-1");

  using Whole = std::function<std::string(double*, int, int)>;
  // The functions return pointers in some cases and integers in others; turning the result into
  // text inside each lambda gives them one signature, so the loop below can treat them alike.
  const std::pair<std::string, Whole> whole[] = {
      {"matrix_sort", [](double* a, int n, int m) { return text(matrix_sort(a, n, m)); }},
      {"is_matrix_stup", [](double* a, int n, int m) { return text(is_matrix_stup(a, n, m)); }},
      {"matrix_stup", [](double* a, int n, int m) { return text(matrix_stup(a, n, m)); }},
      {"matrix_quorvel", [](double* a, int n, int m) { return text(matrix_quorvel(a, n, m)); }},
      {"matrix_rank_exact", [](double* a, int n, int m) { return text(matrix_rank_exact(a, n, m)); }},
  };
  for (const auto& [fn, op] : whole) {
    // The two that return a matrix fail with null, the rest with -1. A further entry that returns
    // a pointer has to be named here too.
    std::string failed = fn == "matrix_sort" || fn == "matrix_stup" ? "null" : "-1";
    t.add(
        fn + "(NULL, 2, 3)", [op = op] { return op(nullptr, 2, 3); }, ptr_msg(fn, "matr"), failed);
    for (int c : kBadCounts) {
      t.add(
          fn + "(a, " + count(c) + ", 3)", [op = op, c] { return op(fx().a, c, 3); }, bound_msg(fn), failed);
      t.add(
          fn + "(a, 2, " + count(c) + ")", [op = op, c] { return op(fx().a, 2, c); }, bound_msg(fn), failed);
    }
  }
  // A refused count leaves the setting as it was.
  for (int c : {-1, INT_MIN})
    t.add(
        "quorvel_set_threads(" + count(c) + ")", [c] { return text(quorvel_set_threads(c)); },
        bound_msg("quorvel_set_threads"), "-1");
}

// Texts of numbers as written; each bad one is reported with its place, the first in order.
void written_cases(Table& t) {
  // Static storage lets the stored calls use the arrays without a capture and keeps them alive
  // after this function returns.
  static const char* const ok[4] = {"1", "0.5", "-2e3", "0x1p-3"};
  // Two faults in one input: the null at index 1 comes before the "x" at index 2, so the null must
  // be the one reported.
  static const char* const holes[4] = {"1", nullptr, "x", "2"};
  t.add(
      "matrix_rank_written(2, 2, NULL)", [] { return text(matrix_rank_written(2, 2, nullptr)); },
      ptr_msg("matrix_rank_written", "elements"), "-1");
  t.add(
      "matrix_rank_written(0, 0, NULL)", [] { return text(matrix_rank_written(0, 0, nullptr)); },
      ptr_msg("matrix_rank_written", "elements"), "-1");
  for (int c : kBadCounts) {
    t.add(
        "matrix_rank_written(" + count(c) + ", 2, ok)", [c] { return text(matrix_rank_written(c, 2, ok)); },
        bound_msg("matrix_rank_written"), "-1");
    t.add(
        "matrix_rank_written(2, " + count(c) + ", ok)", [c] { return text(matrix_rank_written(2, c, ok)); },
        bound_msg("matrix_rank_written"), "-1");
  }
  // The index in this message counts from 0 through the whole array, while the messages below give
  // row and column from 1: index 2 of a 2 x 2 matrix is element 2,1.
  t.add(
      "matrix_rank_written(2, 2, holes)", [] { return text(matrix_rank_written(2, 2, holes)); },
      "\nError in matrix_rank_written: pointer elements[1]=0", "-1");
  // Three kinds of refusal are kept apart. "infinit" is neither "inf" nor "infinity" and so no
  // number; "inf" and "nan(0x7)" can be read but are not finite; "1e4000001" is well formed but
  // its exponent is too large.
  const struct {
    const char* bad;
    std::string message;
  } elements[] = {
      {"", "element 2,1 is not a number"},
      {" 1", "element 2,1 is not a number"},
      {"1 ", "element 2,1 is not a number"},
      {"1e", "element 2,1 is not a number"},
      {"0x", "element 2,1 is not a number"},
      {"1.2.3", "element 2,1 is not a number"},
      {"infinit", "element 2,1 is not a number"},
      {"inf", "value is not finite"},
      {"-Infinity", "value is not finite"},
      {"nan(0x7)", "value is not finite"},
      {"NAN", "value is not finite"},
      {"1e4000001", "element 2,1 is out of range"},
      {"0x1p-4000001", "element 2,1 is out of range"},
  };
  for (const auto& e : elements) {
    // The elements array ends with this function, but the literal that its pointer refers to lasts
    // for the whole program, so the pointer is what gets captured.
    const char* bad = e.bad;
    t.add(
        std::string("matrix_rank_written(2, 2, {\"1\", \"2\", \"") + bad + "\", \"x\"})",
        [bad] {
          // The bad text sits at element 2,1 with a second bad one, "x", after it at 2,2. A scan
          // that went on to the end and reported the last fault would name the wrong place.
          const char* const texts[4] = {"1", "2", bad, "x"};
          return text(matrix_rank_written(2, 2, texts));
        },
        "\nError in matrix_rank_written: " + e.message, "-1");
  }
}

void arithmetic_cases(Table& t) {
  t.add(
      "matrix_x_number(NULL, 2, 3, 2)", [] { return text(matrix_x_number(nullptr, 2, 3, 2.0)); },
      ptr_msg("matrix_x_number", "matr"), "null");
  // Counts below 1 leave nothing to visit; that is not a failure.
  for (int c : kBadCounts)
    t.add(
        "matrix_x_number(a, " + count(c) + ", " + count(c) + ", 2)",
        [c] { return text(matrix_x_number(fx().a, c, c, 2.0)); }, "", "the same matrix");

  const std::string product = "matrix_x_matrix", sum = "matrix_sum";
  // Counts below 1 are expected to give these same texts: for the product, (2, 3) by (3, 0) does
  // so although the inner counts agree.
  const std::string product_bound = bound_msg(product) + " (stolbcov1!=strok2)";
  const std::string sum_bound = bound_msg(sum) + " (strok1!=strok2||stolbcov1!=stolbcov2||strok1<1||stolbcov1<1)";
  auto pair_row = [&](const std::string& fn, bool has1, bool has2, int n1, int m1, int n2, int m2,
                      const std::string& message) {
    // Worked out now and copied into the call, since fn is a reference that won't be there when
    // the case runs.
    bool is_product = fn == product;
    t.add(
        fn + "(" + (has1 ? "a, " : "NULL, ") + count(n1) + ", " + count(m1) + (has2 ? ", b, " : ", NULL, ") +
            count(n2) + ", " + count(m2) + ")",
        [=] {
          double* x = has1 ? fx().a : nullptr;
          const double* y = has2 ? fx().b : nullptr;
          return text(is_product ? matrix_x_matrix(x, n1, m1, y, n2, m2) : matrix_sum(x, n1, m1, y, n2, m2));
        },
        message, "null");
  };
  for (const std::string& fn : {product, sum}) {
    bool is_product = fn == product;
    // The fixture b has six elements and can be read in either shape, so it fits both operations:
    // 2 x 3 times 3 x 2, or 2 x 3 plus 2 x 3. Swapping the two counts, as the last case of the
    // loop does, breaks both: 3 != 2 inside the product, and 2 x 3 against 3 x 2 in the sum.
    const int n2 = is_product ? 3 : 2, m2 = is_product ? 2 : 3;
    const std::string& bound = is_product ? product_bound : sum_bound;
    pair_row(fn, false, true, 2, 3, n2, m2, ptr_msg(fn, "matr1"));
    pair_row(fn, true, false, 2, 3, n2, m2, ptr_msg(fn, "matr2"));
    // With both matrices null the first one is named.
    pair_row(fn, false, false, 2, 3, n2, m2, ptr_msg(fn, "matr1"));
    for (int c : kBadCounts) {
      pair_row(fn, true, true, c, 3, n2, m2, bound);
      pair_row(fn, true, true, 2, c, n2, m2, bound);
      pair_row(fn, true, true, 2, 3, c, m2, bound);
      pair_row(fn, true, true, 2, 3, n2, c, bound);
    }
    pair_row(fn, true, true, 2, 3, m2, n2, bound);  // shapes that don't fit
  }
  // A product past the size limit is refused before a single element is read.
  pair_row(product, true, true, INT_MAX, INT_MAX, INT_MAX, INT_MAX, "Error in matrix_x_matrix: not enough memory.");

  const std::string transp = "matrix_transp";
  auto transp_row = [&](bool has, bool has_n, bool has_m, int n, int m, const std::string& message) {
    t.add(
        transp + "(" + (has ? "sq" : "NULL") + ", " + (has_n ? "&" + count(n) : "NULL") + ", " +
            (has_m ? "&" + count(m) : "NULL") + ")",
        [=] {
          // matrix_transp takes its counts by address, so they need variables that live through
          // the call.
          const int nn = n, mm = m;
          return text(matrix_transp(has ? fx().sq : nullptr, has_n ? &nn : nullptr, has_m ? &mm : nullptr));
        },
        message, "null");
  };
  // These four fix the order of the pointer tests: the matrix first, even when all three are null,
  // and then each count by its own name.
  transp_row(false, true, true, 3, 3, ptr_msg(transp, "matr"));
  transp_row(false, false, false, 3, 3, ptr_msg(transp, "matr"));
  transp_row(true, false, true, 3, 3, ptr_msg(transp, "n"));
  transp_row(true, true, false, 3, 3, ptr_msg(transp, "m"));
  for (int c : kBadCounts) {
    transp_row(true, true, true, c, 3, bound_msg(transp));
    transp_row(true, true, true, 3, c, bound_msg(transp));
  }
  // A shape that is not square is refused silently, whatever the counts.
  transp_row(true, true, true, 3, 2, "");
  // The fixture has nowhere near INT_MAX elements, so the shape must be turned down before
  // anything is read. The null result is the only sign the caller gets.
  transp_row(true, true, true, INT_MAX, 1, "");
}

void determinant_cases(Table& t) {
  const std::string det = "matrix_det", obr = "matrix_obr";
  // The failure value 0.0 is also the true determinant of a singular matrix, so only the message
  // tells the two apart.
  t.add(
      det + "(NULL, 3, 3)", [] { return text(matrix_det(nullptr, 3, 3)); }, ptr_msg(det, "matr"), text(0.0));
  t.add(
      obr + "(NULL, 3, 3)", [] { return text(matrix_obr(nullptr, 3, 3)); }, "\nError in matrix_obr: pointer perest=0",
      "null");
  for (int c : kBadCounts) {
    for (auto [n, m] : {std::pair{c, 3}, std::pair{3, c}}) {
      std::string args = "(sq, " + count(n) + ", " + count(m) + ")";
      t.add(
          det + args, [n = n, m = m] { return text(matrix_det(fx().sq, n, m)); }, bound_msg(det), text(0.0));
      t.add(
          obr + args, [n = n, m = m] { return text(matrix_obr(fx().sq, n, m)); }, bound_msg(obr), "null");
    }
  }
  // Both counts are valid on their own, so it is their difference that is refused, with a text
  // other than the bound message.
  t.add(
      det + "(sq, 3, 2)", [] { return text(matrix_det(fx().sq, 3, 2)); },
      "\nError in matrix_det: matrix is't quadratic", text(0.0));
  t.add(
      obr + "(sq, 3, 2)", [] { return text(matrix_obr(fx().sq, 3, 2)); },
      "\nError in matrix_obr: matrix is't quadratic", "null");
  // Past the size limit neither can have its work storage, and neither may read.
  t.add(
      det + "(sq, INT_MAX, INT_MAX)", [] { return text(matrix_det(fx().sq, INT_MAX, INT_MAX)); },
      "\nError in matrix_det: not enough memory.", text(0.0));
  t.add(
      obr + "(sq, INT_MAX, INT_MAX)", [] { return text(matrix_obr(fx().sq, INT_MAX, INT_MAX)); },
      "\nError in matrix_obr: not enough memory.", "null");

  const std::string swap = "perest_swap";
  auto swap_row = [&](bool has, int n, int i, int j, const std::string& message) {
    t.add(
        swap + "(" + (has ? "p, " : "NULL, ") + count(n) + ", " + count(i) + ", " + count(j) + ")",
        [=] { return text(perest_swap(has ? fx().perm : nullptr, n, i, j)); }, message, "0");
  };
  swap_row(false, 3, 1, 2, ptr_msg(swap, "perest"));
  for (int c : kBadCounts) swap_row(true, c, 1, 1, bound_msg(swap));
  // The permutation has three places, so 0 and 4 are the nearest outside; each value is tried in
  // both positions beside a valid 1.
  for (int v : {0, 4, INT_MIN, INT_MAX}) {
    swap_row(true, 3, v, 1, bound_msg(swap));
    swap_row(true, 3, 1, v, bound_msg(swap));
  }
  // Zero is refused along with the negatives, although 0! is 1 in mathematics.
  for (int x : {0, -1, INT_MIN})
    t.add(
        "factorial(" + count(x) + ")", [x] { return text(factorial(x)); }, "\nError in factorial: parametr x<1", "0");
  // 12! = 479001600 is the last factorial that fits in a 32-bit int; 13! = 6227020800 doesn't.
  for (int x : {13, INT_MAX})
    t.add(
        "factorial(" + count(x) + ")", [x] { return text(factorial(x)); }, "\nError in factorial: parametr x>12", "0");
  t.add(
      "get_zn_perest(NULL, 3)", [] { return text(get_zn_perest(nullptr, 3)); }, ptr_msg("get_zn_perest", "perest"),
      "0");
  t.add(
      "print_perest(NULL, 3)", [] { return print_perest(nullptr, 3), kNone; }, ptr_msg("print_perest", "perest"),
      kNone);
  for (int c : kBadCounts) {
    t.add(
        "get_zn_perest(p, " + count(c) + ")", [c] { return text(get_zn_perest(fx().perm, c)); },
        bound_msg("get_zn_perest"), "0");
    t.add(
        "print_perest(p, " + count(c) + ")", [c] { return print_perest(fx().perm, c), kNone; },
        bound_msg("print_perest"), kNone);
  }
}

// The argument tests run in their documented order and the first that fails decides: a
// null pointer is reported before bad counts, and bad counts before the values read.
void order_cases(Table& t) {
  // The stored calls capture these by copy and pass the addresses of their own copies, which live
  // as long as the call does.
  const int zero = 0, three = 3;
  t.add(
      "set_matr(NULL, 0, 3, 0, 0, 9)", [] { return text(set_matr(nullptr, 0, 3, 0, 0, 9.0)); },
      ptr_msg("set_matr", "matr"), "0");
  t.add(
      "get_matr(NULL, 0, 3, 0, 0)", [] { return text(get_matr(nullptr, 0, 3, 0, 0)); }, ptr_msg("get_matr", "matr"),
      text(0.0));
  t.add(
      "get_sub_matrix(NULL, 0, 0, 0, 0, 0, 0)", [] { return text(get_sub_matrix(nullptr, 0, 0, 0, 0, 0, 0)); },
      ptr_msg("get_sub_matrix", "matr"), "null");
  // Counts of 0 and rows of 9 are wrong as well, so the pointer message alone shows that nothing
  // else was looked at first.
  t.add(
      "matrix_sum_string(NULL, 0, 0, 9, 9)", [] { return text(matrix_sum_string(nullptr, 0, 0, 9, 9)); },
      ptr_msg("matrix_sum_string", "matr"), "null");
  t.add(
      "matrix_swap(NULL, 0, 0, 9, 9)", [] { return text(matrix_swap(nullptr, 0, 0, 9, 9)); },
      ptr_msg("matrix_swap", "matr"), "null");
  t.add(
      "matrix_string_x_number(NULL, 0, 0, 0, 2)", [] { return text(matrix_string_x_number(nullptr, 0, 0, 0, 2.0)); },
      ptr_msg("matrix_string_x_number", "matr"), "null");
  t.add(
      "get_nz(NULL, 0, 0, 0)", [] { return text(get_nz(nullptr, 0, 0, 0)); }, ptr_msg("get_nz", "matr"), "-1");
  t.add(
      "matrix_quorvel(NULL, 0, 0)", [] { return text(matrix_quorvel(nullptr, 0, 0)); },
      ptr_msg("matrix_quorvel", "matr"), "-1");
  t.add(
      "matrix_stup(NULL, 0, 0)", [] { return text(matrix_stup(nullptr, 0, 0)); }, ptr_msg("matrix_stup", "matr"),
      "null");
  t.add(
      "matrix_rank_exact(NULL, 0, 0)", [] { return text(matrix_rank_exact(nullptr, 0, 0)); },
      ptr_msg("matrix_rank_exact", "matr"), "-1");
  // Static, so the calls below can use them without captures and after this function has returned.
  static const double inf = HUGE_VAL, nan = std::nan("");
  static const double infinite[4] = {1, 2, -inf, 4}, not_a_number[4] = {nan, 2, 3, 4};
  // The count of -1 must be reported although the matrix also holds an infinity; the next case has
  // good counts, and then the infinity is what's reported.
  t.add(
      "matrix_rank_exact(infinite, 2, -1)", [] { return text(matrix_rank_exact(infinite, 2, -1)); },
      bound_msg("matrix_rank_exact"), "-1");
  t.add(
      "matrix_rank_exact(infinite, 2, 2)", [] { return text(matrix_rank_exact(infinite, 2, 2)); },
      "\nError in matrix_rank_exact: value is not finite", "-1");
  t.add(
      "matrix_rank_exact(not_a_number, 2, 2)", [] { return text(matrix_rank_exact(not_a_number, 2, 2)); },
      "\nError in matrix_rank_exact: value is not finite", "-1");
  t.add(
      "matrix_x_matrix(NULL, 0, 0, NULL, 0, 0)", [] { return text(matrix_x_matrix(nullptr, 0, 0, nullptr, 0, 0)); },
      ptr_msg("matrix_x_matrix", "matr1"), "null");
  // Here the first matrix is good, so the null second one is reached; it still comes before the
  // counts of 0.
  t.add(
      "matrix_x_matrix(a, 0, 0, NULL, 0, 0)", [] { return text(matrix_x_matrix(fx().a, 0, 0, nullptr, 0, 0)); },
      ptr_msg("matrix_x_matrix", "matr2"), "null");
  t.add(
      "matrix_sum(NULL, 0, 0, NULL, 0, 0)", [] { return text(matrix_sum(nullptr, 0, 0, nullptr, 0, 0)); },
      ptr_msg("matrix_sum", "matr1"), "null");
  t.add(
      "matrix_sum(a, 0, 0, NULL, 0, 0)", [] { return text(matrix_sum(fx().a, 0, 0, nullptr, 0, 0)); },
      ptr_msg("matrix_sum", "matr2"), "null");
  t.add(
      "matrix_transp(NULL, &0, &0)", [=] { return text(matrix_transp(nullptr, &zero, &zero)); },
      ptr_msg("matrix_transp", "matr"), "null");
  // 0 and 3 are also unequal, which alone would be refused silently; the message shows that the
  // counts are tested before the shape.
  t.add(
      "matrix_transp(sq, &0, &3)", [=] { return text(matrix_transp(fx().sq, &zero, &three)); },
      bound_msg("matrix_transp"), "null");
  t.add(
      "matrix_det(NULL, 0, 5)", [] { return text(matrix_det(nullptr, 0, 5)); }, ptr_msg("matrix_det", "matr"),
      text(0.0));
  // 2 and -1 are not square either, but the bound message has to come first.
  t.add(
      "matrix_det(sq, 2, -1)", [] { return text(matrix_det(fx().sq, 2, -1)); }, bound_msg("matrix_det"), text(0.0));
  t.add(
      "perest_swap(NULL, 0, 0, 0)", [] { return text(perest_swap(nullptr, 0, 0, 0)); },
      ptr_msg("perest_swap", "perest"), "0");
  t.add(
      "get_zn_perest(NULL, 0)", [] { return text(get_zn_perest(nullptr, 0)); }, ptr_msg("get_zn_perest", "perest"),
      "0");
  t.add(
      "print_perest(NULL, 0)", [] { return print_perest(nullptr, 0), kNone; }, ptr_msg("print_perest", "perest"),
      kNone);
  // The singular values: pointers, counts, the tolerance, then the elements.
  const std::string sv = "matrix_singular_values", rn = "matrix_rank_numeric";
  t.add(
      sv + "(NULL, 0, 2, NULL)", [] { return text(matrix_singular_values(nullptr, 0, 2, nullptr)); },
      ptr_msg(sv, "matr"), "-1");
  // The counts are bad too, so this places the test of the second pointer ahead of them.
  t.add(
      sv + "(a, 0, 2, NULL)", [] { return text(matrix_singular_values(fx().a, 0, 2, nullptr)); }, ptr_msg(sv, "values"),
      "-1");
  t.add(
      sv + "(infinite, -1, 2, s)", [] { return text(matrix_singular_values(infinite, -1, 2, fx().values)); },
      bound_msg(sv), "-1");
  t.add(
      sv + "(infinite, 2, 2, s)", [] { return text(matrix_singular_values(infinite, 2, 2, fx().values)); },
      "\nError in matrix_singular_values: value is not finite", "-1");
  t.add(
      sv + "(not_a_number, 2, 2, s)", [] { return text(matrix_singular_values(not_a_number, 2, 2, fx().values)); },
      "\nError in matrix_singular_values: value is not finite", "-1");
  t.add(
      rn + "(NULL, 0, 2, NAN)", [] { return text(matrix_rank_numeric(nullptr, 0, 2, nan)); }, ptr_msg(rn, "matr"),
      "-1");
  t.add(
      rn + "(infinite, 2, 0, NAN)", [] { return text(matrix_rank_numeric(infinite, 2, 0, nan)); }, bound_msg(rn), "-1");
  // Both the tolerance and an element are bad; the tolerance is named. The case after it has a
  // good tolerance, so the elements get their turn.
  t.add(
      rn + "(infinite, 2, 2, NAN)", [] { return text(matrix_rank_numeric(infinite, 2, 2, nan)); },
      "\nError in matrix_rank_numeric: tolerance is not a number", "-1");
  t.add(
      rn + "(not_a_number, 2, 2, 1e-3)", [] { return text(matrix_rank_numeric(not_a_number, 2, 2, 1e-3)); },
      "\nError in matrix_rank_numeric: value is not finite", "-1");
}

void singular_cases(Table& t) {
  const std::string values = "matrix_singular_values", rank = "matrix_rank_numeric";
  // Where the destination is given it is the values fixture, so a call that wrote results before
  // failing would be caught by the snapshot in Table::add.
  auto values_row = [&](bool has_matr, bool has_values, int n, int m, const std::string& message) {
    t.add(
        values + "(" + (has_matr ? "a, " : "NULL, ") + count(n) + ", " + count(m) + (has_values ? ", s)" : ", NULL)"),
        [=] {
          return text(matrix_singular_values(has_matr ? fx().a : nullptr, n, m, has_values ? fx().values : nullptr));
        },
        message, "-1");
  };
  auto rank_row = [&](bool has_matr, int n, int m, double tol, const std::string& message) {
    // The name knows only the two tolerances used here: a comparison with NaN is false, so NaN
    // falls to the second branch. Any other value needs its own spelling.
    t.add(
        rank + "(" + (has_matr ? "a, " : "NULL, ") + count(n) + ", " + count(m) + ", " + (tol < 0 ? "-1" : "NAN") + ")",
        [=] { return text(matrix_rank_numeric(has_matr ? fx().a : nullptr, n, m, tol)); }, message, "-1");
  };
  const double nan = std::nan("");
  values_row(false, true, 2, 3, ptr_msg(values, "matr"));
  values_row(false, false, 2, 3, ptr_msg(values, "matr"));
  values_row(true, false, 2, 3, ptr_msg(values, "values"));
  // -1 is a number and so passes as a tolerance, which leaves the argument under test as the only
  // fault in these rows.
  rank_row(false, 2, 3, -1, ptr_msg(rank, "matr"));
  for (int c : kBadCounts) {
    values_row(true, true, c, 3, bound_msg(values));
    values_row(true, true, 2, c, bound_msg(values));
    rank_row(true, c, 3, -1, bound_msg(rank));
    rank_row(true, 2, c, -1, bound_msg(rank));
  }
  rank_row(true, 2, 3, nan, "\nError in matrix_rank_numeric: tolerance is not a number");
  // Past the size limit there is no copy to work on, and nothing is read.
  values_row(true, true, INT_MAX, INT_MAX, "\nError in matrix_singular_values: not enough memory.");
  // The tolerance is acceptable and the counts are positive, so storage is the first thing that
  // can fail; the fixture's six elements must not be read past.
  rank_row(true, INT_MAX, INT_MAX, -1, "\nError in matrix_rank_numeric: not enough memory.");
}

}  // namespace

// Each call builds a fresh list, but the cases in all such lists act on the same fixtures and
// files, so they have to be run one at a time.
std::vector<MisuseCase> misuse_cases() {
  Table t;
  store_cases(t);
  text_form_cases(t);
  console_cases(t);
  row_cases(t);
  echelon_cases(t);
  written_cases(t);
  arithmetic_cases(t);
  determinant_cases(t);
  order_cases(t);
  singular_cases(t);
  return t.take();
}

}  // namespace qvtest
