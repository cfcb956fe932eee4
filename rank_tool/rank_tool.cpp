#include "rank_tool.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include <quorvel/messages.h>
#include "progress.h"
#include "quoting.h"
#include "rank_input.h"
#include <quorvel/version.h>

namespace {

const char kProgram[] = "quorvel-rank";
const char kStdinName[] = "(standard input)";

const char kHelp[] =
    "Usage: quorvel-rank [OPTION]... [FILE]...\n"
    "Print the rank of the matrix in each FILE.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "      --exact          the exact rank over the rationals, each number taken\n"
    "                         as the binary fraction it is stored as, instead of\n"
    "                         the rank of quorvel's echelon reduction\n"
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
    "      --threads=N      let the exact rank use N threads; 0, the default,\n"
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
    "quorvel; anything else is plain.\n"
    "\n"
    "Exit status is 0 if every input was read and ranked, 1 if any failed,\n"
    "2 for a usage error.\n";

const char kVersion[] = "quorvel-rank (quorvel) " QUORVEL_VERSION_STRING
                        "\n"
                        "Copyright (C) 2026 The quorvel developers.\n"
                        "License MIT: <https://opensource.org/licenses/MIT>.\n"
                        "This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n";

struct Options {
  bool exact = false;
  bool det = false;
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

bool parse_format(const char* name, qv::InputFormat* format) {
  static const struct {
    const char* name;
    qv::InputFormat format;
  } kFormats[] = {{"auto", qv::InputFormat::automatic},
                  {"quorvel", qv::InputFormat::quorvel},
                  {"plain", qv::InputFormat::plain},
                  {"mtx", qv::InputFormat::mtx}};
  for (const auto& f : kFormats) {
    if (std::strcmp(name, f.name) == 0) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

// The library's messages, which would go to stdout, become errors of the input at hand.
struct MessageTarget {
  const char* label;
  long long line;
  bool any;
};

void library_message(const char* text, void* context) {
  auto* target = static_cast<MessageTarget*>(context);
  auto quiet = quiet_progress();
  while (*text == '\n') text++;
  std::fprintf(stderr, "%s: %s:%lld: ", kProgram, target->label, target->line);
  for (; *text; text++) std::fputc(*text == '\n' ? ' ' : *text, stderr);
  std::fputc('\n', stderr);
  target->any = true;
}

MessageTarget messages;

void input_error(const char* label, const qv::InputError& err) {
  auto quiet = quiet_progress();
  if (err.line > 0)
    std::fprintf(stderr, "%s: %s:%lld: %s\n", kProgram, label, err.line, err.what);
  else
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, label, err.what);
}

// Reads, ranks and reports one opened input: true when all went well.
bool rank_opened(std::FILE* in, const char* label, const Options& options, bool named) {
  qv::InputMatrix a;
  qv::InputError err;
  set_phase("reading");
  if (!qv::read_input_matrix(in, options.format, &a, &err)) {
    input_error(label, err);
    return false;
  }
  bool ok = true;
  messages = {label, a.line, false};
  set_phase(options.det ? "determinant and rank" : "rank");
  // The determinant first: the echelon passes reduce the matrix in place.
  bool square = a.n == a.m;
  double det = options.det && square ? matrix_det(a.matr, a.n, a.m) : 0.0;
  int rank = options.exact ? matrix_rank_exact(a.matr, a.n, a.m) : matrix_quorvel(a.matr, a.n, a.m);
  std::free(a.matr);
  // Every message is a failure: its result is not printed.
  if (messages.any) return false;
  // The library says why it failed; this is for a failure it did not explain.
  if (rank < 0) {
    input_error(label, {a.line, "no rank could be computed"});
    return false;
  }
  if (progress) progress->stop();
  if (named) std::printf("%s: ", label);
  if (options.det && square)
    std::printf("%d %.17g\n", rank, det);
  else
    std::printf("%d\n", rank);
  if (options.det && !square) {
    qv::InputError no_det{a.line, ""};
    std::snprintf(no_det.what, sizeof no_det.what, "no determinant: the matrix is %d x %d, not square", a.n, a.m);
    input_error(label, no_det);
    ok = false;
  }
  return ok;
}

// Opens, ranks and reports one input: true when all went well.
bool rank_one(const char* name, const Options& options, bool named) {
  bool from_stdin = std::strcmp(name, "-") == 0;
  const std::string shown = from_stdin ? kStdinName : qv::escaped_name(name);
  const char* label = shown.c_str();
  std::FILE* in = from_stdin ? stdin : std::fopen(name, "r");
  if (!in) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, label, std::strerror(errno));
    return false;
  }
  if (progress) progress->start(shown);
  bool ok = rank_opened(in, label, options, named);
  if (!from_stdin) std::fclose(in);
  if (progress) progress->stop();
  return ok;
}

// Help and version text: a failed write is an error like any other.
int print_text(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(errno));
  return 1;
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

enum OptionCode {
  kOptExact = 256,
  kOptDet,
  kOptFormat,
  kOptThreads,
  kOptProgress,
  kOptNoProgress,
  kOptHelp,
  kOptVersion
};

const option kLongOptions[] = {{"exact", no_argument, nullptr, kOptExact},
                               {"det", no_argument, nullptr, kOptDet},
                               {"format", required_argument, nullptr, kOptFormat},
                               {"threads", required_argument, nullptr, kOptThreads},
                               {"progress", no_argument, nullptr, kOptProgress},
                               {"no-progress", no_argument, nullptr, kOptNoProgress},
                               {"help", no_argument, nullptr, kOptHelp},
                               {"version", no_argument, nullptr, kOptVersion},
                               {nullptr, 0, nullptr, 0}};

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
  for (int c; status < 0 && (c = getopt_long(argc, argv, "", kLongOptions, nullptr)) != -1;) {
    int threads;
    switch (c) {
      case kOptExact: options.exact = true; break;
      case kOptDet: options.det = true; break;
      case kOptFormat:
        if (!parse_format(optarg, &options.format))
          status = usage_error("invalid format '%s' (auto, quorvel, plain or mtx)", optarg);
        break;
      case kOptThreads:
        if (!parse_threads(optarg, &threads))
          status = usage_error("invalid thread count '%s' (a whole number, 0 for the default)", optarg);
        else if (threads > 0)  // 0 leaves the library's own default
          quorvel_set_threads(threads);
        break;
      case kOptProgress: options.progress = 1; break;
      case kOptNoProgress: options.progress = 0; break;
      case kOptHelp: status = print_text(kHelp); break;
      case kOptVersion: status = print_text(kVersion); break;
      default: status = try_help(); break;  // getopt_long has said what is wrong
    }
  }
  argv[0] = invoked;
  if (status >= 0) return status;
  int first = optind, files = argc - optind;
  if (options.progress == 1 || (options.progress < 0 && isatty(STDERR_FILENO)))
    progress =
        std::make_unique<qv::Progress>(stderr, kProgram, std::chrono::seconds(2), std::chrono::milliseconds(250));
  quorvel_set_message_handler(library_message, &messages);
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
