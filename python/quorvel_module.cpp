// The quorvel module: the library's calls over NumPy arrays. Arrays come in as any real
// dtype and layout and reach the library as C-ordered doubles; what the library changes
// in place it gets as a copy. The GIL is released while the library works, and the
// library's messages become the exceptions' texts instead of being printed.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <quorvel/quorvel.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "rank_input.h"

namespace py = pybind11;

namespace {

// ---- Messages -------------------------------------------------------------------------

// The handler is one setting for the whole process, and several Python threads may be
// inside the library at once: each call gathers the messages of its own thread, and the
// handler stays installed while any call is open.
struct Gathered {
  std::string text;
  bool lost = false;  // a message came but could not be kept
};
thread_local Gathered* gathered = nullptr;

// Must return normally: a text that finds no room is noted as lost.
void gather(const char* text, void*) {
  if (!gathered) return;  // the library reports on the calling thread: not reached
  while (*text == '\n') text++;
  try {
    if (!gathered->text.empty()) gathered->text.push_back('\n');
    gathered->text.append(text);
  } catch (...) {
    gathered->lost = true;
  }
}

std::mutex install_lock;
int open_calls = 0;

// The messages of one call on this thread; made and ended with the GIL held.
class Messages {
 public:
  Messages() : outer_(gathered) {
    gathered = &mine_;
    std::lock_guard<std::mutex> hold(install_lock);
    if (open_calls++ == 0) {
      // The module's copy of the library is its own, so stdout is what came before.
      quorvel_message_fn before = quorvel_set_message_handler(gather, nullptr);
      assert(!before);
      (void)before;
    }
  }
  ~Messages() {
    {
      std::lock_guard<std::mutex> hold(install_lock);
      if (--open_calls == 0) quorvel_set_message_handler(nullptr, nullptr);
    }
    gathered = outer_;
  }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  bool any() const { return !mine_.text.empty() || mine_.lost; }
  bool lost() const { return mine_.lost; }
  const std::string& text() const { return mine_.text; }

 private:
  Gathered mine_;
  Gathered* outer_;
};

// ---- Errors ---------------------------------------------------------------------------

PyObject* lin_alg_error = nullptr;  // numpy.linalg.LinAlgError, held for the process

[[noreturn]] void raise(PyObject* type, const std::string& text) {
  PyErr_SetString(type, text.c_str());
  throw py::error_already_set();
}

// The exception for a failure the library explained: its messages name the kind.
PyObject* kind_of(const std::string& text) {
  if (text.find("not enough memory") != std::string::npos) return PyExc_MemoryError;
  for (const char* verdict : {"vyrogdennaya", "division by 0", "did not converge"})
    if (text.find(verdict) != std::string::npos) return lin_alg_error;
  return PyExc_ValueError;
}

// Every message is a failure (an operation may return a plausible value beside it, as
// matrix_det's 0.0 when its storage was refused); a failure value without one is a fault
// of the library that must not pass as a result.
void check(const Messages& messages, bool failed, const char* function) {
  if (messages.lost()) throw std::bad_alloc();
  if (messages.any()) raise(kind_of(messages.text()), messages.text());
  if (failed) raise(PyExc_RuntimeError, std::string(function) + " failed without saying why");
}

// ---- Arrays ---------------------------------------------------------------------------

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

struct Dense {
  Doubles array;  // the caller's own when it already is C-ordered float64
  int n = 0;
  int m = 0;
  const double* data() const { return array.data(); }
  long long count() const { return static_cast<long long>(n) * m; }
};

// Any real array: bool, integers or floats. Complex and object arrays are refused rather
// than cast, which would drop imaginary parts or call into Python per element.
py::array real_array(py::handle a) {
  py::array any = py::array::ensure(a);
  if (!any) raise(PyExc_TypeError, "expected an array of real numbers");
  const char kind = any.dtype().kind();
  if (!std::strchr("biuf", kind))
    raise(PyExc_TypeError, "expected an array of real numbers, not of dtype " + std::string(py::str(any.dtype())));
  return any;
}

// A count of the library's int; one beyond it becomes 0, which the library refuses with its
// own message before it reads an element.
int count_of(py::ssize_t extent) { return extent <= INT_MAX ? static_cast<int>(extent) : 0; }

Dense dense(py::handle a) {
  py::array any = real_array(a);
  if (any.ndim() != 2)
    raise(PyExc_ValueError, "expected a 2-D array, not one of " + std::to_string(any.ndim()) + " dimensions");
  Dense d;
  d.n = count_of(any.shape(0));
  d.m = count_of(any.shape(1));
  // Counts the library refuses need no elements: a view too large to copy stays uncopied.
  d.array = d.n > 0 && d.m > 0 ? Doubles::ensure(any) : Doubles(std::vector<py::ssize_t>{0, 0});
  if (!d.array) throw py::error_already_set();
  return d;
}

// A block from the library (or malloc), handed to NumPy, which frees it with the array.
py::array_t<double> owned_array(double* block, std::vector<py::ssize_t> shape) {
  std::unique_ptr<double, decltype(&std::free)> hold(block, &std::free);
  py::capsule owner(block, [](void* p) { std::free(p); });
  hold.release();
  return py::array_t<double>(shape, block, owner);
}

// ---- Dense operations -----------------------------------------------------------------

// The passes take a NaN for a zero and may end without meeting it, so the program's rank
// of a matrix with one can be a number; here every method refuses what is not finite,
// with the text the passes give where they do meet it.
const char kProgramNotFinite[] = "Error in matrix_stup: overflow (value is not finite)";

bool all_finite(const double* a, long long count) {
  return std::all_of(a, a + std::max(0LL, count), [](double x) { return std::isfinite(x); });
}

enum class Method { written, stored, numeric, program };

struct MethodName {
  const char* name;
  Method method;
};

// The method of that name among those a function offers; the library function it calls.
Method method_of(const std::string& name, std::initializer_list<MethodName> offered) {
  std::string known;
  for (const MethodName& m : offered) {
    if (name == m.name) return m.method;
    known += (known.empty() ? "'" : "', '") + std::string(m.name);
  }
  raise(PyExc_ValueError, "method must be one of " + known + "', not '" + name + "'");
}

const char* function_of(Method method) {
  switch (method) {
    case Method::written: return "matrix_rank_written";
    case Method::stored: return "matrix_rank_exact";
    case Method::numeric: return "matrix_rank_numeric";
    case Method::program: return "matrix_quorvel";
  }
  return "";
}

double tolerance(const py::object& tol, Method method) {
  if (tol.is_none()) return -1.0;  // the library's default
  if (method != Method::numeric) raise(PyExc_ValueError, "tol applies to the numeric rank alone");
  return tol.cast<double>();
}

// The rank by one method, without the GIL; the program's passes reduce a in place.
int rank_by(Method method, double* a, int n, int m, double tol) {
  switch (method) {
    case Method::stored: return matrix_rank_exact(a, n, m);
    case Method::numeric: return matrix_rank_numeric(a, n, m, tol);
    case Method::program: return matrix_quorvel(a, n, m);
    case Method::written: break;  // from the texts, see written_rank
  }
  return -1;
}

int rank(py::handle a, const std::string& method_name, const py::object& tol) {
  const Method method =
      method_of(method_name, {{"exact", Method::stored}, {"numeric", Method::numeric}, {"program", Method::program}});
  const double t = tolerance(tol, method);
  Dense d = dense(a);
  Messages messages;
  int r;
  {
    py::gil_scoped_release unlocked;
    if (method != Method::program) {
      r = rank_by(method, const_cast<double*>(d.data()), d.n, d.m, t);  // only read
    } else if (all_finite(d.data(), d.count())) {
      std::vector<double> work(d.data(), d.data() + std::max(0LL, d.count()));
      r = rank_by(method, work.data(), d.n, d.m, t);
    } else {
      r = -2;
    }
  }
  if (r == -2) raise(PyExc_ValueError, kProgramNotFinite);
  check(messages, r < 0, function_of(method));
  return r;
}

double det(py::handle a) {
  Dense d = dense(a);
  Messages messages;
  double r;
  {
    py::gil_scoped_release unlocked;
    r = matrix_det(d.data(), d.n, d.m);
  }
  check(messages, false, "matrix_det");
  return r;
}

py::array_t<double> inv(py::handle a) {
  Dense d = dense(a);
  Messages messages;
  double* r;
  {
    py::gil_scoped_release unlocked;
    if (d.n == 1 && d.m == 1) {
      // A 1 x 1 matrix is inverted in place: on a block of its own, which becomes the result.
      auto* one = static_cast<double*>(std::malloc(sizeof(double)));
      if (one) {
        *one = *d.data();
        r = matrix_obr(one, 1, 1);
        if (!r) std::free(one);
      } else {
        r = nullptr;
      }
    } else {
      // Above 1 x 1 it only reads its input.
      r = matrix_obr(const_cast<double*>(d.data()), d.n, d.m);
    }
  }
  if (!r && !messages.any() && d.n == 1 && d.m == 1) {
    // The one refusal the library leaves unsaid, a 1 x 1 zero, is a singular matrix.
    if (*d.data() == 0.0) raise(lin_alg_error, "Error in matrix_obr: detMatr=0 (matrix is vyrogdennaya)");
    raise(PyExc_MemoryError, "not enough memory");
  }
  check(messages, !r, "matrix_obr");
  return owned_array(r, {d.n, d.n});
}

py::array_t<double> singular_values(py::handle a) {
  Dense d = dense(a);
  py::array_t<double> values(std::max(0, std::min(d.n, d.m)));
  double* out = values.mutable_data();
  Messages messages;
  int count;
  {
    py::gil_scoped_release unlocked;
    count = matrix_singular_values(d.data(), d.n, d.m, out);
  }
  check(messages, count < 0, "matrix_singular_values");
  return values;
}

int set_threads(long long count) {
  // Beyond an int the library's own ceiling applies all the same.
  Messages messages;
  int r = quorvel_set_threads(static_cast<int>(std::clamp<long long>(count, INT_MIN, INT_MAX)));
  check(messages, r < 0, "quorvel_set_threads");
  return r;
}

// ---- Sparse matrices ------------------------------------------------------------------

// 0-based indices of any integer dtype as the library's 1-based ints. One that no int can
// hold after the shift is out of every range: it becomes 0, which the library refuses with
// its own message, as it does a negative one.
std::vector<int> one_based(py::handle indices, const char* what) {
  py::array any = py::array::ensure(indices);
  if (!any || (any.size() > 0 && !std::strchr("iu", any.dtype().kind())))  // [] is float64
    raise(PyExc_TypeError, std::string("the ") + what + " indices must be an array of integers");
  if (any.ndim() != 1) raise(PyExc_ValueError, std::string("the ") + what + " indices must be a 1-D array");
  auto wide = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(any);
  if (!wide) throw py::error_already_set();
  std::vector<int> out(static_cast<std::size_t>(wide.size()));
  const long long* v = wide.data();
  for (std::size_t k = 0; k < out.size(); k++) out[k] = v[k] >= 0 && v[k] < INT_MAX ? static_cast<int>(v[k] + 1) : 0;
  return out;
}

// A count of the shape, any Python integer, as the library's int; outside of it, 0, which
// the library refuses itself.
int extent(py::handle value) {
  auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!whole) throw py::error_already_set();  // TypeError: not an integer
  int overflow = 0;
  const long long e = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
  return !overflow && e >= 1 && e <= INT_MAX ? static_cast<int>(e) : 0;
}

int rank_sparse(py::handle rows, py::handle cols, py::handle values, py::handle shape) {
  py::sequence dims = py::reinterpret_borrow<py::sequence>(shape);
  if (!py::isinstance<py::sequence>(shape) || py::len(dims) != 2)
    raise(PyExc_ValueError, "the shape must be a pair (rows, columns)");
  const int n = extent(dims[0]);
  const int m = extent(dims[1]);
  const std::vector<int> r = one_based(rows, "row");
  const std::vector<int> c = one_based(cols, "column");
  py::array real = real_array(values);
  if (real.ndim() != 1) raise(PyExc_ValueError, "the values must be a 1-D array");
  Doubles v = Doubles::ensure(real);
  if (!v) throw py::error_already_set();
  if (r.size() != c.size() || static_cast<py::ssize_t>(r.size()) != v.size())
    raise(PyExc_ValueError, "rows, columns and values must be of one length");
  Messages messages;
  int rank;
  {
    py::gil_scoped_release unlocked;
    rank = matrix_rank_sparse(n, m, static_cast<long long>(r.size()), r.data(), c.data(), v.data());
  }
  check(messages, rank < 0, "matrix_rank_sparse");
  return rank;
}

// ---- Files ----------------------------------------------------------------------------

qv::InputFormat input_format(const std::string& name) {
  qv::InputFormat format;
  if (!qv::input_format_named(name.c_str(), &format))
    raise(PyExc_ValueError, "format must be 'auto', 'quorvel', 'plain' or 'mtx', not '" + name + "'");
  return format;
}

struct FileMatrix {
  qv::InputMatrix a{};
  std::unique_ptr<double, decltype(&std::free)> owner{nullptr, &std::free};  // a.matr
  qv::InputEntries entries;  // a coordinate input's, where they were asked for
  FileMatrix() = default;
  FileMatrix(const FileMatrix&) = delete;
  FileMatrix& operator=(const FileMatrix&) = delete;
  ~FileMatrix() { qv::free_entries(entries); }
};

// Reads the matrix in the file at path as the batch tool reads it. A file that cannot be
// opened raises OSError (FileNotFoundError, PermissionError ...), one that cannot be read
// OSError too, a fault in the content ValueError naming its line.
// With sparse, for an exact rank, a coordinate input stays as its entries, and with texts
// the elements' texts are kept too, for the rank as written.
void read_file(const py::object& path, const std::string& format, FileMatrix& f, bool sparse = false,
               qv::InputTexts* texts = nullptr) {
  const qv::InputFormat form = input_format(format);
  py::module_ os = py::module_::import("os");
  const std::string name = py::bytes(os.attr("fsencode")(path));
  const std::string shown = py::str(os.attr("fsdecode")(path));
  qv::InputMatrix a{};
  qv::InputError err{};
  bool read = false;
  int open_error = 0;
  {
    py::gil_scoped_release unlocked;
    if (std::FILE* in = std::fopen(name.c_str(), "rb")) {
      read = sparse ? qv::read_input_for_exact_rank(in, form, &a, texts, &f.entries, &err)
                    : qv::read_input_matrix(in, form, &a, texts, &err);
      std::fclose(in);
    } else {
      open_error = errno;
    }
  }
  if (open_error) {
    errno = open_error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, os.attr("fsdecode")(path).ptr());
    throw py::error_already_set();
  }
  if (!read) {
    if (err.line == 0) raise(PyExc_OSError, shown + ": " + err.what);
    const std::string text = shown + ":" + std::to_string(err.line) + ": " + err.what;
    raise(kind_of(text), text);
  }
  f.a = a;
  f.owner.reset(a.matr);
}

py::array_t<double> read_matrix(const py::object& path, const std::string& format) {
  FileMatrix f;
  read_file(path, format, f);
  return owned_array(f.owner.release(), {f.a.n, f.a.m});
}

// The rank of the numbers as written, without the GIL: where each is exactly its double,
// that is the rank of the doubles. -2 when the texts find no room.
int written_rank(const qv::InputMatrix& a, qv::InputTexts& texts) {
  if (texts.exact_doubles()) return matrix_rank_exact(a.matr, a.n, a.m);
  const char* const* elements = texts.elements(a);
  return elements ? matrix_rank_written(a.n, a.m, elements) : -2;
}

int rank_file(const py::object& path, const std::string& method_name, const py::object& tol,
              const std::string& format) {
  const Method method = method_of(method_name, {{"written", Method::written},
                                                {"stored", Method::stored},
                                                {"numeric", Method::numeric},
                                                {"program", Method::program}});
  const double t = tolerance(tol, method);
  const bool written = method == Method::written;
  qv::InputTexts texts;
  FileMatrix f;  // finite, and the module's own
  read_file(path, format, f, written || method == Method::stored, written ? &texts : nullptr);
  const qv::InputEntries& e = f.entries;
  Messages messages;
  int r;
  {
    py::gil_scoped_release unlocked;
    // Entries left sparse keep their numbers as written where that rank is asked for and
    // they are not all their doubles; a failure of those says nothing: only its storage.
    if (!f.a.matr) {
      r = qv::entries_rank(f.a.n, f.a.m, e);
      if (r < 0 && e.numbers) r = -2;
    } else {
      r = written ? written_rank(f.a, texts) : rank_by(method, f.a.matr, f.a.n, f.a.m, t);
    }
  }
  if (r == -2) throw std::bad_alloc();
  check(messages, r < 0, function_of(method));
  return r;
}

}  // namespace

PYBIND11_MODULE(_quorvel, m) {
  m.doc() = "The quorvel library's calls over NumPy arrays.";
  lin_alg_error = py::object(py::module_::import("numpy.linalg").attr("LinAlgError")).release().ptr();
  m.attr("__version__") = quorvel_version();

  m.def("rank", &rank, py::arg("a"), py::arg("method") = "exact", py::arg("tol") = py::none(),
        R"(Rank of the matrix a (any real 2-D array; it is not changed).

method:
  "exact"    the rank over the rationals of the doubles as stored (default);
             certain, or wrong with probability below 2**-64.
  "numeric"  the count of singular values above tol; tol=None (or negative) is
             NumPy's default, max(n, m) * eps * largest singular value.
  "program"  the rank of the console program's echelon reduction, which counts
             rounding residues (run on a copy).

Raises ValueError for a shape or count the library refuses and for elements that
are not finite ("exact", "numeric", "program"), MemoryError when the library's
storage is refused, TypeError for an array that is not real.)");
  m.def("det", &det, py::arg("a"),
        R"(Determinant of the square matrix a: for finite elements the exact value of
the stored doubles, rounded once to the nearest double. ValueError for a matrix
that is not square.)");
  m.def("inv", &inv, py::arg("a"),
        R"(Inverse of the square matrix a, a new float64 array. Raises
numpy.linalg.LinAlgError for a singular matrix (decided exactly for finite
elements), ValueError for one that is not square.)");
  m.def("singular_values", &singular_values, py::arg("a"),
        R"(The min(n, m) singular values of a, largest first, as a float64 array
(LAPACK). ValueError for elements that are not finite.)");
  m.def("_rank_sparse", &rank_sparse, py::arg("rows"), py::arg("cols"), py::arg("values"), py::arg("shape"),
        "The exact rank of the matrix with values[k] at (rows[k], cols[k]), 0-based; see rank_sparse.");
  m.def("set_threads", &set_threads, py::arg("count"),
        R"(The threads the exact rank may use: count of them, 0 for the default (the
machine's cores, or QUORVEL_THREADS). Returns the count now in effect; results
are the same for every count. ValueError for a negative count.)");
  m.def("read_matrix", &read_matrix, py::arg("path"), py::arg("format") = "auto",
        R"(The matrix in the file at path, as quorvel-rank reads it, a float64 array.

format: "auto" (by the content), "quorvel" (the row count, the column count,
then the elements), "plain" (one row a line, numbers separated by blanks, tabs or
commas) or "mtx" (Matrix Market). OSError when the file cannot be opened or
read, ValueError (with the line) for content that is not a matrix.)");
  m.def("rank_file", &rank_file, py::arg("path"), py::arg("method") = "written", py::arg("tol") = py::none(),
        py::arg("format") = "auto",
        R"(Rank of the matrix in the file at path, as quorvel-rank --rank=METHOD gives it.

method:
  "written"  the exact rank of the numbers as written: 0.1 is 1/10, 1e-400 is not
             zero (the default); certain, or wrong with probability below 2**-64.
  "stored"   the exact rank of the doubles the numbers are read as.
  "numeric"  the count of singular values above tol, as in rank.
  "program"  the console program's rank.
Errors as read_matrix and rank.)");
}
