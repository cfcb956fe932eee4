#include "rank_tool.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include <quorvel/messages.h>
#include <quorvel/threads.h>
#include "progress.h"
#include "quoting.h"
#include "rank_input.h"
#include <quorvel/version.h>
#include <quorvel/singular.h>
#include <quorvel/written.h>

namespace {

const char kProgram[] = "quorvel-rank";
const char kStdinName[] = "(standard input)";

const char kHelp[] =
    "Usage: quorvel-rank [OPTION]... [FILE]...\n"
    "Print the rank of the matrix in each FILE.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "      --rank=METHOD    which rank:\n"
    "                         written  the exact rank of the numbers as the\n"
    "                                  file writes them, 0.1 as 1/10 (the\n"
    "                                  default)\n"
    "                         stored   the exact rank of the doubles the\n"
    "                                  numbers are stored as\n"
    "                         numeric  the count of singular values above\n"
    "                                  the tolerance\n"
    "                         program  the rank of quorvel's echelon\n"
    "                                  reduction, where rounding residues count\n"
    "      --exact          the same as --rank=stored\n"
    "      --tol=TOL        the tolerance of the numeric rank, on the singular\n"
    "                         values; by default max(rows, columns) times the\n"
    "                         machine epsilon times the largest\n"
    "      --explain        print every rank, each on its own line with what\n"
    "                         decided it\n"
    "      --json           print one JSON object for each input (JSON Lines)\n"
    "      --det            print the determinant after the rank, to 17\n"
    "                         significant digits; a matrix that is not square\n"
    "                         fails\n"
    "      --format=FORMAT  read every input as FORMAT:\n"
    "                         auto     by the content (the default)\n"
    "                         quorvel  the row count, the column count, then\n"
    "                                  the elements row by row\n"
    "                         plain    one row a line, numbers separated by\n"
    "                                  blanks, tabs or commas; # comments\n"
    "                         mtx      Matrix Market, coordinate or array\n"
    "      --threads=N      let the exact ranks use N threads; 0, the default,\n"
    "                         takes QUORVEL_THREADS, or else one a core\n"
    "      --progress       show which input and phase runs, on stderr, once\n"
    "                         it takes over two seconds (the default when\n"
    "                         stderr is a terminal)\n"
    "      --no-progress    never show it\n"
    "      --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "With one input, the rank alone is printed; with several, each line reads\n"
    "NAME: RANK. Standard input is named (standard input); control characters\n"
    "in names are written as C escapes (\\n, \\t, \\ooo; a backslash as \\\\).\n"
    "Long options may be abbreviated while they stay unambiguous.\n"
    "Auto takes a %%MatrixMarket banner for mtx, and a first line of just two\n"
    "counts (or one line of two counts and then their product of numbers) for\n"
    "quorvel; anything else is plain. An input that reads as quorvel's form\n"
    "and as plain rows alike gets a note on stderr.\n"
    "\n"
    "Exit status is 0 if every input was read and ranked, 1 if any failed,\n"
    "2 for a usage error.\n";

const char kVersion[] = "quorvel-rank (quorvel) " QUORVEL_VERSION_STRING
                        "\n"
                        "Copyright (C) 2026 The quorvel developers.\n"
                        "License MIT: <https://opensource.org/licenses/MIT>.\n"
                        "This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n";

enum Method { kWritten, kStored, kNumeric, kByProgram, kMethods };
const char* const kMethodNames[kMethods] = {"written", "stored", "numeric", "program"};

struct Options {
  Method method = kWritten;
  double tol = -1;  // negative: the default rule
  bool det = false;
  bool explain = false;
  bool json = false;
  qv::InputFormat format = qv::InputFormat::automatic;
  int progress = -1;  // 1 forced on, 0 forced off, -1 when stderr is a terminal
};

// The timer thread's line, while it runs: every other write to the terminal holds it off.
std::unique_ptr<qv::Progress> progress;

std::unique_lock<std::mutex> quiet_progress() { return progress ? progress->quiet() : std::unique_lock<std::mutex>(); }

void set_phase(const char* what) {
  if (progress) progress->phase(what);
}

int try_help() {
  std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
  return 2;
}

int usage_error(const char* format, const char* what) __attribute__((format(printf, 1, 0)));
int usage_error(const char* format, const char* what) {
  std::fprintf(stderr, "%s: ", kProgram);
  std::fprintf(stderr, format, what);
  std::fputc('\n', stderr);
  return try_help();
}

bool parse_method(const char* name, Method* method) {
  for (int k = 0; k < kMethods; k++) {
    if (std::strcmp(name, kMethodNames[k]) == 0) {
      *method = static_cast<Method>(k);
      return true;
    }
  }
  return false;
}

// A tolerance: a finite number from 0 up.
bool parse_tol(const char* text, double* tol) {
  char* end;
  double value = std::strtod(text, &end);
  if (end == text || *end || !std::isfinite(value) || value < 0) return false;
  *tol = value;
  return true;
}

// A thread count: a whole number from 0 (the default) up.
bool parse_threads(const char* text, int* count) {
  char* end;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end || errno || value < 0 || value > INT_MAX) return false;
  *count = static_cast<int>(value);
  return true;
}

// The faults of the input at hand: each goes to stderr at once; the first is kept for
// its JSON line. The library's messages, which would go to stdout, come here too.
struct Faults {
  const char* label;
  long long line;
  bool any;
  std::string first;
};

Faults faults;

void report(long long line, const std::string& what) {
  auto quiet = quiet_progress();
  if (line > 0)
    std::fprintf(stderr, "%s: %s:%lld: %s\n", kProgram, faults.label, line, what.c_str());
  else
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, faults.label, what.c_str());
  if (!faults.any) faults.first = what;
  faults.any = true;
}

void library_message(const char* text, void*) {
  while (*text == '\n') text++;
  std::string what;
  for (; *text; text++) what += *text == '\n' ? ' ' : *text;
  report(faults.line, what);
}

std::string format_number(const char* format, double x) {
  char text[64];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

// One rank and what decided it.
struct Rank {
  int value = -1;
  std::string why;
};

Rank written_rank(const qv::InputMatrix& a, qv::InputTexts& texts) {
  Rank r;
  if (texts.exact_doubles()) {
    r.value = matrix_rank_exact(a.matr, a.n, a.m);
    r.why = "every number is exactly its double, so the exact rank of the doubles";
    return r;
  }
  const char* const* elements = texts.elements(a);
  if (!elements) {
    report(a.line, "not enough memory for the elements' texts");
    return r;
  }
  r.value = matrix_rank_written(a.n, a.m, elements);
  r.why = "the exact rank of the numbers as written, decimals as the fractions they write";
  return r;
}

// The default tolerance, as matrix_rank_numeric forms it (in its order, for the same
// bits). The largest singular value, or its product with max(n, m), passes the double
// range only for elements near the largest double; the library then works on the matrix
// times 2^-64, and so does this, so that the tolerance (which stays finite) and the count
// agree with it instead of every value falling below infinity. NaN after a message.
double default_tolerance(const qv::InputMatrix& a, const double* values, int count) {
  const int big = a.n > a.m ? a.n : a.m;
  const double product = values[0] * big;
  if (std::isfinite(product)) return product * DBL_EPSILON;
  constexpr int kShift = 64;
  const std::size_t size = static_cast<std::size_t>(a.n) * static_cast<std::size_t>(a.m);
  auto* scaled = static_cast<double*>(std::malloc((size + static_cast<std::size_t>(count)) * sizeof(double)));
  if (!scaled) {
    report(a.line, "not enough memory for the singular values");
    return NAN;
  }
  for (std::size_t k = 0; k < size; k++) scaled[k] = std::ldexp(a.matr[k], -kShift);
  double tol = NAN;
  if (matrix_singular_values(scaled, a.n, a.m, scaled + size) == count)
    tol = std::ldexp(scaled[size] * big * DBL_EPSILON, kShift);
  std::free(scaled);
  return tol;
}

// The numeric rank; with why, the tolerance and the singular values on both sides of it.
Rank numeric_rank(const qv::InputMatrix& a, double tol, bool why) {
  Rank r;
  if (!why) {
    r.value = matrix_rank_numeric(a.matr, a.n, a.m, tol);
    return r;
  }
  int count = a.n < a.m ? a.n : a.m;
  auto* values = static_cast<double*>(std::calloc(static_cast<std::size_t>(count), sizeof(double)));
  if (!values) {
    report(a.line, "not enough memory for the singular values");
    return r;
  }
  if (matrix_singular_values(a.matr, a.n, a.m, values) == count) {
    bool given = tol >= 0;
    if (!given) tol = default_tolerance(a, values, count);
    if (std::isnan(tol)) {
      std::free(values);
      return r;
    }
    r.value = 0;
    while (r.value < count && values[r.value] > tol) r.value++;
    r.why = std::to_string(r.value) + " of " + std::to_string(count) + " singular values above the tolerance " +
            format_number("%.6g", tol) + (given ? "" : " (max(rows, columns) x eps x the largest)") +
            "; nearest: " + (r.value > 0 ? format_number("%.6g", values[r.value - 1]) : std::string("none")) +
            " above, " + (r.value < count ? format_number("%.6g", values[r.value]) : std::string("none")) + " below";
  }
  std::free(values);
  return r;
}

// Every rank asked for, in the order the ranks' needs allow: the program's reduction,
// which works in place, comes last.
bool compute(const qv::InputMatrix& a, qv::InputTexts& texts, const Options& options, Rank* ranks) {
  bool all = options.explain;
  if (all || options.method == kWritten) {
    set_phase("written rank");
    ranks[kWritten] = written_rank(a, texts);
  }
  if (all || options.method == kStored) {
    set_phase("stored rank");
    ranks[kStored].value = matrix_rank_exact(a.matr, a.n, a.m);
    ranks[kStored].why = "the exact rank of the doubles the numbers are stored as";
  }
  if (all || options.method == kNumeric) {
    set_phase("numeric rank");
    ranks[kNumeric] = numeric_rank(a, options.tol, options.explain);
  }
  if (all || options.method == kByProgram) {
    set_phase("program rank");
    ranks[kByProgram].value = matrix_quorvel(a.matr, a.n, a.m);
    ranks[kByProgram].why = "quorvel's echelon reduction, where a rounding residue counts";
  }
  if (faults.any) return false;
  for (int k = 0; k < kMethods; k++) {
    // The library says why it failed; this is for a failure it did not explain.
    if ((all || k == options.method) && ranks[k].value < 0) {
      report(a.line, "no rank could be computed");
      return false;
    }
  }
  return true;
}

// The rank asked for, of entries kept sparse: the written rank takes the numbers as
// written where the entries keep them, and is the stored one where every number is its
// double.
bool sparse_rank(const qv::InputMatrix& a, const qv::InputEntries& e, const Options& options, Rank* ranks) {
  bool written = options.method == kWritten;
  set_phase(written ? "written rank" : "stored rank");
  Rank& r = ranks[options.method];
  r.value = qv::entries_rank(a.n, a.m, e);  // the entries keep no numbers as written for the stored rank
  r.why = !written    ? "the exact rank of the doubles the numbers are stored as"
          : e.numbers ? "the exact rank of the numbers as written, decimals as the fractions they write"
                      : "every number is exactly its double, so the exact rank of the doubles";
  if (faults.any) return false;
  if (r.value < 0) {
    report(a.line, written && e.numbers ? "not enough memory for the written rank" : "no rank could be computed");
    return false;
  }
  return true;
}

void print_json(const std::string& name, const qv::InputMatrix* a, const Options& options, const Rank* ranks,
                const double* det) {
  std::string line = "{\"name\":" + qv::json_string(name.c_str());
  if (a) {
    line += ",\"rows\":" + std::to_string(a->n) + ",\"cols\":" + std::to_string(a->m);
    if (ranks) line += ",\"rank\":" + std::to_string(ranks[options.method].value);
    line += std::string(",\"method\":\"") + kMethodNames[options.method] + "\"";
    if (det) line += ",\"det\":" + (std::isfinite(*det) ? format_number("%.17g", *det) : std::string("null"));
    if (ranks && options.explain) {
      line += ",\"explain\":[";
      for (int k = 0; k < kMethods; k++)
        line += std::string(k ? "," : "") + "{\"method\":\"" + kMethodNames[k] +
                "\",\"rank\":" + std::to_string(ranks[k].value) + ",\"why\":" + qv::json_string(ranks[k].why.c_str()) +
                "}";
      line += "]";
    }
  }
  if (faults.any) line += ",\"error\":" + qv::json_string(faults.first.c_str());
  std::printf("%s}\n", line.c_str());
}

// The input reads as the other of the two forms as well: say which reading was taken.
void note_other_reading(const qv::InputMatrix& a) {
  bool quorvel = a.taken == qv::InputFormat::quorvel;
  auto quiet = quiet_progress();
  std::fprintf(stderr, "%s: %s: note: read as %s, a %d x %d matrix; --format=%s reads it as %s, a %lld x %lld matrix\n",
               kProgram, faults.label, quorvel ? "quorvel's form" : "plain rows", a.n, a.m,
               quorvel ? "plain" : "quorvel", quorvel ? "plain rows" : "quorvel's form", a.other_n, a.other_m);
}

// Reads, ranks and reports one opened input: true when all went well.
bool rank_opened(std::FILE* in, const std::string& label, const Options& options, bool named) {
  qv::InputMatrix a;
  qv::InputError err;
  qv::InputTexts texts;
  bool need_texts = options.explain || options.method == kWritten;
  // The exact ranks alone keep a coordinate input sparse: no dense store, no limit on
  // its shape, memory in proportion to its entries.
  qv::InputEntries entries;
  bool sparse = !options.explain && !options.det && (options.method == kStored || options.method == kWritten);
  set_phase("reading");
  bool read = sparse
                  ? qv::read_input_for_exact_rank(in, options.format, &a, need_texts ? &texts : nullptr, &entries, &err)
                  : qv::read_input_matrix(in, options.format, &a, need_texts ? &texts : nullptr, &err);
  if (!read) {
    report(err.line, err.what);
    if (options.json) print_json(label, nullptr, options, nullptr, nullptr);
    return false;
  }
  faults.line = a.line;
  if (a.other_n > 0) note_other_reading(a);
  // The determinant first: the echelon passes reduce the matrix in place.
  bool square = a.n == a.m;
  double det = 0.0;
  if (options.det && square) {
    set_phase("determinant");
    det = matrix_det(a.matr, a.n, a.m);
  }
  Rank ranks[kMethods];
  bool ranked = a.matr ? compute(a, texts, options, ranks) : sparse_rank(a, entries, options, ranks);
  std::free(a.matr);
  qv::free_entries(entries);
  if (progress) progress->stop();
  // Every message is a failure: its result is not printed.
  if (!ranked) {
    if (options.json) print_json(label, &a, options, nullptr, nullptr);
    return false;
  }
  if (options.det && !square) {
    char what[96];
    std::snprintf(what, sizeof what, "no determinant: the matrix is %d x %d, not square", a.n, a.m);
    report(a.line, what);
  }
  const double* shown_det = options.det && square ? &det : nullptr;
  if (options.json) {
    print_json(label, &a, options, ranks, shown_det);
    return !faults.any;
  }
  const std::string prefix = named ? label + ": " : "";
  if (options.explain) {
    for (int k = 0; k < kMethods; k++)
      std::printf("%s%s rank %d: %s\n", prefix.c_str(), kMethodNames[k], ranks[k].value, ranks[k].why.c_str());
    if (shown_det) std::printf("%sdeterminant %.17g\n", prefix.c_str(), det);
  } else if (shown_det) {
    std::printf("%s%d %.17g\n", prefix.c_str(), ranks[options.method].value, det);
  } else {
    std::printf("%s%d\n", prefix.c_str(), ranks[options.method].value);
  }
  return !faults.any;
}

// Opens, ranks and reports one input: true when all went well.
bool rank_one(const char* name, const Options& options, bool named) {
  bool from_stdin = std::strcmp(name, "-") == 0;
  // JSON escapes the name itself; the other forms show it with C escapes.
  const std::string label = from_stdin ? kStdinName : options.json ? name : qv::escaped_name(name);
  const std::string shown = from_stdin ? label : qv::escaped_name(name);
  faults = {shown.c_str(), 0, false, ""};
  std::FILE* in = from_stdin ? stdin : std::fopen(name, "r");
  if (!in) {
    report(0, std::strerror(errno));
    if (options.json) print_json(label, nullptr, options, nullptr, nullptr);
    std::string().swap(faults.first);
    return false;
  }
  if (progress) progress->start(shown);
  bool ok = rank_opened(in, label, options, named);
  if (!from_stdin) std::fclose(in);
  if (progress) progress->stop();
  std::string().swap(faults.first);  // nothing of one input outlives it
  return ok;
}

// Help and version text: a failed write is an error like any other.
int print_text(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(errno));
  return 1;
}

enum OptionCode {
  kOptRank = 256,
  kOptExact,
  kOptTol,
  kOptExplain,
  kOptJson,
  kOptDet,
  kOptFormat,
  kOptThreads,
  kOptProgress,
  kOptNoProgress,
  kOptHelp,
  kOptVersion
};

const option kLongOptions[] = {{"rank", required_argument, nullptr, kOptRank},
                               {"exact", no_argument, nullptr, kOptExact},
                               {"tol", required_argument, nullptr, kOptTol},
                               {"explain", no_argument, nullptr, kOptExplain},
                               {"json", no_argument, nullptr, kOptJson},
                               {"det", no_argument, nullptr, kOptDet},
                               {"format", required_argument, nullptr, kOptFormat},
                               {"threads", required_argument, nullptr, kOptThreads},
                               {"progress", no_argument, nullptr, kOptProgress},
                               {"no-progress", no_argument, nullptr, kOptNoProgress},
                               {"help", no_argument, nullptr, kOptHelp},
                               {"version", no_argument, nullptr, kOptVersion},
                               {nullptr, 0, nullptr, 0}};

// One option: -1 to go on, or the exit status.
int take_option(int code, Options* options) {
  int threads;
  switch (code) {
    case kOptRank:
      if (!parse_method(optarg, &options->method))
        return usage_error("invalid rank '%s' (written, stored, numeric or program)", optarg);
      return -1;
    case kOptExact: options->method = kStored; return -1;
    case kOptTol:
      if (!parse_tol(optarg, &options->tol))
        return usage_error("invalid tolerance '%s' (a finite number from 0 up)", optarg);
      return -1;
    case kOptExplain: options->explain = true; return -1;
    case kOptJson: options->json = true; return -1;
    case kOptDet: options->det = true; return -1;
    case kOptFormat:
      if (!qv::input_format_named(optarg, &options->format))
        return usage_error("invalid format '%s' (auto, quorvel, plain or mtx)", optarg);
      return -1;
    case kOptThreads:
      if (!parse_threads(optarg, &threads))
        return usage_error("invalid thread count '%s' (a whole number, 0 for the default)", optarg);
      if (threads > 0) quorvel_set_threads(threads);  // 0 leaves the library's own default
      return -1;
    case kOptProgress: options->progress = 1; return -1;
    case kOptNoProgress: options->progress = 0; return -1;
    case kOptHelp: return print_text(kHelp);
    case kOptVersion: return print_text(kVersion);
    default: return try_help();  // getopt_long has said what is wrong
  }
}

}  // namespace

int run_rank_tool(int argc, char** argv) {
  Options options;
  // getopt_long: options and names may mix, long options may be abbreviated, "--" ends
  // the options. Its messages name argv[0], which is the program's name here; optind 0
  // starts it afresh for every run.
  char* invoked = argv[0];
  argv[0] = const_cast<char*>(kProgram);
  optind = 0;
  opterr = 1;
  int status = -1;
  for (int c; status < 0 && (c = getopt_long(argc, argv, "", kLongOptions, nullptr)) != -1;)
    status = take_option(c, &options);
  argv[0] = invoked;
  if (status >= 0) return status;
  int first = optind, files = argc - optind;
  if (options.progress == 1 || (options.progress < 0 && isatty(STDERR_FILENO)))
    progress =
        std::make_unique<qv::Progress>(stderr, kProgram, std::chrono::seconds(2), std::chrono::milliseconds(250));
  quorvel_set_message_handler(library_message, nullptr);
  bool all_well = true;
  if (files == 0) all_well = rank_one("-", options, false);
  for (int k = first; k < argc; k++) all_well = rank_one(argv[k], options, files > 1) && all_well;
  progress.reset();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(errno));
    return 1;
  }
  return all_well ? 0 : 1;
}
