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

/* The format of that name on the command line and in the Python module: "auto",
   "quorvel", "plain" or "mtx". true with *format set, false for any other name. */
bool input_format_named(const char* name, InputFormat* format);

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
  // With automatic: the format taken, and when the input reads as well in the other of
  // quorvel and plain (as a different matrix), that matrix's shape; 0 x 0 when not.
  InputFormat taken = InputFormat::automatic;
  long long other_n = 0, other_m = 0;
};

/* The elements' texts as read, for the rank of the numbers as written. The readers keep
   nothing while every element's double is exactly the number written (whole numbers up
   to 2^53, and decimals such as 1.5 or 2.000e+00); from the first other one on they keep
   each element's text, and the elements before it are written back from their doubles
   when asked for. So integer files, and files of integers written as decimals, cost
   nothing here. */
class InputTexts {
 public:
  InputTexts() = default;
  ~InputTexts();
  InputTexts(const InputTexts&) = delete;
  InputTexts& operator=(const InputTexts&) = delete;

  /* Whether every element (each sum of repeated Matrix Market entries: a whole number)
     is exactly its double: the written rank is then the stored one. */
  bool exact_doubles() const { return exact_; }

  /* The n*m texts of a matrix read with this, row by row, each one number as "%lf"
     reads it; owned by this and valid until the next read or its end. Null when the
     heap refuses. */
  const char* const* elements(const InputMatrix& a);

  // The readers' side.
  void reset();
  /* Whether the decimal text [begin, end) is exactly its double (false can be wrong,
     which only costs upkeep: hexadecimal forms and more than 19 digits are not looked
     into). */
  static bool exact_text(const char* begin, const char* end);
  /* Element pos is the token [begin, end), whose double is x (begin null: a token that
     exact_text found exact, while exact_doubles held): kept unless it is still all
     exact doubles. mirror >= 0 gets the same (negated with negate). A repeated entry
     (add) is summed with what pos held, as written. 0 when kept or skipped, else the
     reason for the caller's message. */
  const char* note(long long pos, const char* begin, const char* end, double x, long long mirror, bool negate, bool add,
                   double before);
  /* The first count elements were no elements (the counts of a one-line quorvel form). */
  void drop_front(long long count);

 private:
  bool ensure(long long positions);
  long long append(const char* begin, std::size_t length);
  const char* text(long long slot) const;

  bool exact_ = true;
  char* text_ = nullptr;  // each kept text as '-', the text without a leading '+', '\0'
  long long text_used_ = 0, text_room_ = 0;
  long long* slot_ = nullptr;  // by position: (offset + 1) * 2 + negated, 0 for none
  long long slot_room_ = 0;
  const char** view_ = nullptr;
  char* written_ = nullptr;  // the texts written back from doubles
};

struct InputError {
  long long line;  // where the fault was found; 0 when no line applies (a read error)
  char what[160];
};

/* Reads one matrix from in, which is read to its end or to the fault. true with *out
   filled; false with *err filled and nothing for the caller to free. With automatic, a
   "%%MatrixMarket" banner means mtx; a first line (past blank ones) holding just two
   positive whole numbers means quorvel; so does a one-line input of two such counts n and
   m followed by exactly n*m numbers; anything else is plain. block: the read-ahead size,
   at most kInputBlock, smaller in tests. */
bool read_input_matrix(std::FILE* in, InputFormat format, InputMatrix* out, InputError* err,
                       std::size_t block = kInputBlock);

/* The same, keeping the elements' texts in *texts as well, when texts is not null. */
bool read_input_matrix(std::FILE* in, InputFormat format, InputMatrix* out, InputTexts* texts, InputError* err,
                       std::size_t block = kInputBlock);

struct WrittenNumber;
class WrittenDigits;

/* The entries of a Matrix Market coordinate input as it lists them (a symmetric or skew
   one's mirrors added), 1-based; each array from qv_zalloc, null when there are none.
   exact: every value is exactly its double (the number as written). When the texts were
   asked for and not every value is its double, numbers holds each entry as written (16
   bytes an entry) and digits the significands too long for it (null when none is). */
struct InputEntries {
  int* rows = nullptr;
  int* cols = nullptr;
  double* values = nullptr;
  long long count = 0;
  bool exact = false;
  WrittenNumber* numbers = nullptr;
  WrittenDigits* digits = nullptr;
};
void free_entries(InputEntries& e);

/* The exact rank of the n x m matrix of the entries, kept sparse: of the numbers as
   written where they are kept, else of the doubles. -1 when its storage cannot be had. */
int entries_rank(int n, int m, const InputEntries& e);

/* The same again, but with entries given a coordinate input comes as its entries there,
   with no limit on its element count: out then holds the shape and the size line and a
   null matr, and texts are left empty (the entries keep the numbers as written instead). Every other input is read as
   above. */
bool read_input_matrix(std::FILE* in, InputFormat format, InputMatrix* out, InputTexts* texts, InputEntries* entries,
                       InputError* err, std::size_t block = kInputBlock);

/* For an exact rank (entries_rank then takes the entries): reads as the last form above,
   a coordinate input kept as entries, with texts asked for its numbers as written too;
   read once, so a pipe serves as well as a file. */
bool read_input_for_exact_rank(std::FILE* in, InputFormat format, InputMatrix* out, InputTexts* texts,
                               InputEntries* entries, InputError* err);

}  // namespace qv

#endif
