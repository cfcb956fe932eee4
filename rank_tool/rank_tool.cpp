#include "rank_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include <quorvel/messages.h>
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
    "      --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "With one input, the rank alone is printed; with several, each line reads\n"
    "NAME: RANK. Standard input is named (standard input).\n"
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
};

int usage_error(const char* format, const char* what) __attribute__((format(printf, 1, 0)));
int usage_error(const char* format, const char* what) {
  std::fprintf(stderr, "%s: ", kProgram);
  std::fprintf(stderr, format, what);
  std::fprintf(stderr, "\nTry '%s --help' for more information.\n", kProgram);
  return 2;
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
  while (*text == '\n') text++;
  std::fprintf(stderr, "%s: %s:%lld: ", kProgram, target->label, target->line);
  for (; *text; text++) std::fputc(*text == '\n' ? ' ' : *text, stderr);
  std::fputc('\n', stderr);
  target->any = true;
}

MessageTarget messages;

void input_error(const char* label, const qv::InputError& err) {
  if (err.line > 0)
    std::fprintf(stderr, "%s: %s:%lld: %s\n", kProgram, label, err.line, err.what);
  else
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, label, err.what);
}

// Reads, ranks and reports one input: true when all went well.
bool rank_one(const char* name, const Options& options, bool named) {
  bool from_stdin = std::strcmp(name, "-") == 0;
  const char* label = from_stdin ? kStdinName : name;
  std::FILE* in = from_stdin ? stdin : std::fopen(name, "r");
  if (!in) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, label, std::strerror(errno));
    return false;
  }
  qv::InputMatrix a;
  qv::InputError err;
  bool read = qv::read_input_matrix(in, options.format, &a, &err);
  if (!from_stdin) std::fclose(in);
  if (!read) {
    input_error(label, err);
    return false;
  }
  bool ok = true;
  messages = {label, a.line, false};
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

}  // namespace

int run_rank_tool(int argc, char** argv) {
  Options options;
  // Options and names may mix, as GNU tools allow; "--" ends the options. The names are
  // gathered in argv[1..files], over arguments already looked at.
  int files = 0;
  bool options_end = false;
  for (int k = 1; k < argc; k++) {
    char* arg = argv[k];
    if (options_end || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
      argv[1 + files++] = arg;
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_end = true;
      continue;
    }
    if (std::strcmp(arg, "--help") == 0) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::fputs(kVersion, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(arg, "--exact") == 0) {
      options.exact = true;
    } else if (std::strcmp(arg, "--det") == 0) {
      options.det = true;
    } else if (std::strncmp(arg, "--format=", 9) == 0 || std::strcmp(arg, "--format") == 0) {
      const char* value = arg[8] == '=' ? arg + 9 : k + 1 < argc ? argv[++k] : nullptr;
      if (!value) return usage_error("option '%s' requires an argument", "--format");
      if (!parse_format(value, &options.format))
        return usage_error("invalid format '%s' (auto, quorvel, plain or mtx)", value);
    } else if (arg[1] == '-') {
      return usage_error("unrecognized option '%s'", arg);
    } else {
      const char letter[] = {arg[1], '\0'};
      return usage_error("invalid option -- '%s'", letter);
    }
  }
  quorvel_set_message_handler(library_message, &messages);
  bool all_well = true;
  if (files == 0) all_well = rank_one("-", options, false);
  for (int k = 1; k <= files; k++) all_well = rank_one(argv[k], options, files > 1) && all_well;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(errno));
    return 1;
  }
  return all_well ? 0 : 1;
}
