/* The inputs of quorvel-rank: a matrix read from a stream in one of three text forms,
   into the library's dense store. Numbers are read exactly as fscanf "%lf" reads them;
   every failure names the line it was found on. */
#ifndef QUORVEL_RANK_INPUT_H
#define QUORVEL_RANK_INPUT_H

#include <cstddef>
#include <cstdio>

namespace qv {

enum class InputFormat {
  automatic,  // told apart by the content, see read_input_matrix
  quorvel,    // row count, column count, then the elements in row order
  plain,      // one row a line, numbers separated by blanks, tabs or commas
  mtx,        // Matrix Market, coordinate or array
};

/* The most elements one block of the store can hold: its byte count is a 32-bit unsigned
   quantity. */
constexpr long long kMaxElements = 536870911;

/* The read-ahead, on the stack; an item longer than it is gathered on the heap. */
constexpr std::size_t kInputBlock = 1 << 15;

struct InputMatrix {
  double* matr;  // n x m, row-major, from qv_zalloc; the caller frees it
  int n;
  int m;
  long long line;  // the line that settled the shape: the counts, or the last row
};

struct InputError {
  long long line;  // where the fault was found; 0 when no line applies (a read error)
  char what[160];
};

/* The entries of a Matrix Market coordinate input as it lists them (a symmetric or skew
   one's mirrors added), 1-based; each array from qv_zalloc, the caller frees all three.
   Null arrays when there are no entries. */
struct InputEntries {
  int* rows;
  int* cols;
  double* values;
  long long count;
  int n, m;
  long long line;  // the size line
};

/* Reads one matrix from in, which is read to its end or to the fault. true with *out
   filled; false with *err filled and nothing for the caller to free. With automatic, a
   "%%MatrixMarket" banner means mtx; a first line (past blank ones) holding just two
   positive whole numbers means quorvel; so does a one-line input of two such counts n and
   m followed by exactly n*m numbers; anything else is plain. block: the read-ahead size,
   at most kInputBlock, smaller in tests. */
bool read_input_matrix(std::FILE* in, InputFormat format, InputMatrix* out, InputError* err,
                       std::size_t block = kInputBlock);

/* The same, but with entries given, a Matrix Market coordinate input comes as its entries
   there, with no limit on the element count (out then holds the shape and a null matr);
   every other input as read_input_matrix reads it, entries->rows null. */
bool read_input(std::FILE* in, InputFormat format, InputMatrix* out, InputEntries* entries, InputError* err,
                std::size_t block = kInputBlock);

}  // namespace qv

#endif
