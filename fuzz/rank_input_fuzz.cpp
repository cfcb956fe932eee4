// Any bytes as an input of quorvel-rank, in every format: the readers must end, leak
// nothing, and give the same outcome whatever the size of their read-ahead (the same
// bits, or the same fault on the same line); what auto accepts, one of the forms accepts
// alike. A matrix they accept in the quorvel form
// must read back with the same bits through the library's file reader. Each input is
// also read once with one of its heap requests refused. A Matrix Market input read as
// entries must give the dense reading's bits once its entries are added up, or its fault,
// and, with its numbers as written, the written rank of the dense reading's texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"
#include <quorvel/matrix_io.h>
#include <quorvel/messages.h>
#include <quorvel/written.h>
#include "rank_input.h"

namespace {

std::string path;

struct Outcome {
  bool ok;
  int n, m;
  double* matr;
  qv::InputError err;
};

Outcome read(const uint8_t* data, size_t size, qv::InputFormat format, std::size_t block) {
  // fmemopen refuses an empty buffer; an empty file is the same input.
  std::FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
  if (!in) std::abort();
  Outcome o{};
  qv::InputMatrix a{};
  o.ok = qv::read_input_matrix(in, format, &a, &o.err, block);
  std::fclose(in);
  if (o.ok) {
    if (a.n < 1 || a.m < 1 || static_cast<unsigned long long>(a.n) * a.m * 8 > qvfuzz::kBlockLimit) __builtin_trap();
    for (long long e = 0; e < static_cast<long long>(a.n) * a.m; e++)
      if (!__builtin_isfinite(a.matr[e])) __builtin_trap();
    o.n = a.n, o.m = a.m, o.matr = a.matr;
  }
  return o;
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.ok != b.ok) return false;
  if (!a.ok) return a.err.line == b.err.line && std::strcmp(a.err.what, b.err.what) == 0;
  return a.n == b.n && a.m == b.m && std::memcmp(a.matr, b.matr, sizeof(double) * a.n * a.m) == 0;
}

// The library's reader on the same bytes, which reads the quorvel form as "%lf" does;
// past a byte-order mark, which the readers skip and the library's reader does not.
void check_with_file_reader(const uint8_t* data, size_t size, const Outcome& o) {
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) data += 3, size -= 3;
  qvfuzz::write_file(path, data, size);
  int n = 0, m = 0;
  double* matr = input_matrix_from_file(&n, &m, path.c_str());
  // Only the heap can refuse: the counts are those of a matrix that fit.
  if (!matr && qvtest::heap::fired()) return;
  if (!matr || n != o.n || m != o.m || std::memcmp(matr, o.matr, sizeof(double) * n * m) != 0) __builtin_trap();
  std::free(matr);
}

// The entries' reading beside the dense one: an accepted dense matrix is the sum of the
// entries in their order (the first as read, so -0 stays), and a dense fault is the
// entries' fault too, but for sums that leave the doubles (kept exactly as entries).
void check_entries(const uint8_t* data, size_t size, const Outcome& dense) {
  std::FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
  if (!in) std::abort();
  qv::InputMatrix a{};
  qv::InputEntries e;
  qv::InputError err{};
  bool ok = qv::read_input_matrix(in, qv::InputFormat::mtx, &a, nullptr, &e, &err);
  std::fclose(in);
  if (qvtest::heap::fired()) {
    qv::free_entries(e);
    return;
  }
  // Only a dense fault for the shape, its memory or sums beyond the doubles may differ
  // here: the entries need no dense block and sum exactly.
  bool excused =
      !dense.ok && (std::strstr(dense.err.what, "add up beyond") || std::strstr(dense.err.what, "too large") ||
                    std::strstr(dense.err.what, "not enough memory"));
  if (ok != dense.ok && !(ok && excused)) __builtin_trap();
  if (!ok && !excused && (err.line != dense.err.line || std::strcmp(err.what, dense.err.what) != 0)) __builtin_trap();
  if (ok && a.matr) {  // an array input, read densely as before
    if (a.n != dense.n || a.m != dense.m || std::memcmp(a.matr, dense.matr, sizeof(double) * a.n * a.m) != 0)
      __builtin_trap();
    std::free(a.matr);
    return;
  }
  if (dense.ok && ok && !a.matr) {
    if (a.n != dense.n || a.m != dense.m) __builtin_trap();
    std::string seen(static_cast<std::size_t>(a.n) * a.m, '\0');
    double* sum = static_cast<double*>(std::calloc(static_cast<std::size_t>(a.n) * a.m, sizeof(double)));
    if (!sum) std::abort();
    for (long long k = 0; k < e.count; k++) {
      long long at = (long long)(e.rows[k] - 1) * a.m + e.cols[k] - 1;
      sum[at] = seen[at] ? sum[at] + e.values[k] : e.values[k];
      seen[at] = 1;
    }
    if (std::memcmp(sum, dense.matr, sizeof(double) * a.n * a.m) != 0) __builtin_trap();
    std::free(sum);
  }
  qv::free_entries(e);
}

// The written rank of a coordinate input kept as entries is that of the dense reading's
// texts; a number beyond the written rank's limits fails both. The harness's block limit
// may leave either side short of memory (the dense one's sums can be long texts).
void check_written_entries(const uint8_t* data, size_t size, const qv::InputMatrix& dense, const char* const* texts) {
  qvtest::heap::fail_at(0);  // nothing refused here
  std::string said;
  quorvel_set_message_handler([](const char* text, void* to) { *static_cast<std::string*>(to) += text; }, &said);
  int expected = matrix_rank_written(dense.n, dense.m, texts);
  quorvel_set_message_handler(nullptr, nullptr);
  if (expected < 0 && said.find("not enough memory") != std::string::npos) return;
  std::FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
  if (!in) std::abort();
  qv::InputMatrix a{};
  qv::InputEntries e;
  qv::InputTexts kept;
  qv::InputError err{};
  bool ok = qv::read_input_matrix(in, qv::InputFormat::mtx, &a, &kept, &e, &err);
  std::fclose(in);
  if (!ok && std::strncmp(err.what, "not enough memory", 17) == 0) return;
  int rank = ok && !a.matr ? qv::entries_rank(a.n, a.m, e) : -1;
  const bool array = ok && a.matr, short_of_memory = ok && !a.matr && rank < 0;
  qv::free_entries(e);
  std::free(a.matr);
  if (!array && !short_of_memory && rank != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  path = qvfuzz::set_up() + "/m.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qv::InputFormat formats[] = {qv::InputFormat::quorvel, qv::InputFormat::plain, qv::InputFormat::mtx,
                                     qv::InputFormat::automatic};
  // A small read-ahead that follows from the bytes, so a finding replays.
  std::size_t small = 1 + (size ? data[0] % 16 : 0);
  Outcome whole[4];
  for (int f = 0; f < 4; f++) {
    qvtest::heap::fail_at(0);
    whole[f] = read(data, size, formats[f], qv::kInputBlock);
    long long requests = qvtest::heap::requests();
    Outcome cut = read(data, size, formats[f], small);
    if (!same(whole[f], cut)) __builtin_trap();
    std::free(cut.matr);
    if (whole[f].ok && formats[f] == qv::InputFormat::quorvel) check_with_file_reader(data, size, whole[f]);
    if (formats[f] == qv::InputFormat::mtx) check_entries(data, size, whole[f]);
    if (requests > 0) {
      qvtest::heap::fail_at(qvfuzz::request_to_refuse(data, size, requests));
      Outcome refused = read(data, size, formats[f], qv::kInputBlock);
      qvtest::heap::disarm();
      std::free(refused.matr);
    }
  }
  // With the texts kept, the same bits; each text reads back as its element, but in Matrix
  // Market, whose repeated entries are summed exactly as texts and rounded as doubles.
  for (int f = 0; f < 4; f++) {
    std::FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
    if (!in) std::abort();
    qv::InputTexts texts;
    qv::InputMatrix a{};
    qv::InputError err{};
    bool ok = qv::read_input_matrix(in, formats[f], &a, &texts, &err, small);
    std::fclose(in);
    // The texts take storage of their own, which the harness's heap may refuse, and
    // repeated entries too far apart in size have no sum written out.
    if (!ok && whole[f].ok && std::strncmp(err.what, "not enough memory", 17) != 0 &&
        std::strcmp(err.what, "repeated entries too far apart in size") != 0)
      __builtin_trap();
    if (ok && !whole[f].ok) __builtin_trap();
    if (!ok) continue;
    Outcome kept{true, a.n, a.m, a.matr, {}};
    if (!same(kept, whole[f])) __builtin_trap();
    const char* const* e = texts.elements(a);
    for (long long k = 0; e && a.taken != qv::InputFormat::mtx && k < static_cast<long long>(a.n) * a.m; k++)
      if (std::strtod(e[k], nullptr) != a.matr[k]) __builtin_trap();
    if (e && formats[f] == qv::InputFormat::mtx && static_cast<long long>(a.n) * a.m <= 256)
      check_written_entries(data, size, a, e);
    std::free(a.matr);
  }
  // What auto accepts, one of the forms accepts alike (the one-line quorvel form through
  // the plain reader, the quorvel one).
  if (whole[3].ok && !same(whole[3], whole[0]) && !same(whole[3], whole[1]) && !same(whole[3], whole[2]))
    __builtin_trap();
  for (const Outcome& o : whole) std::free(o.matr);
  return 0;
}
