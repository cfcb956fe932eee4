// The readers of quorvel-rank against the library's file reader, which reads as fscanf
// "%lf" does: every form of the same matrix must give the same bits, whatever the size of
// the read-ahead, and a fault must be found on the same line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include <quorvel/matrix_io.h>
#include <quorvel/written.h>
#include "random.h"
#include "rank_input.h"

using qvtest::hex;

namespace {

const std::size_t kBlocks[] = {1, 2, 5, 64, qv::kInputBlock};

struct Read {
  bool ok;
  int n, m;
  std::vector<std::string> bits;
  long long line;
  std::string what;
  qv::InputMatrix shape;                         // its matr already freed
  bool exact_doubles;                            // with texts
  std::vector<std::string> elements, originals;  // with texts
};

// With texts, the elements' texts are read too.
Read read_text(const std::string& text, qv::InputFormat format, std::size_t block, qv::InputTexts* texts = nullptr) {
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!in) std::abort();
  qv::InputMatrix a{};
  qv::InputError err{};
  Read r{qv::read_input_matrix(in, format, &a, texts, &err, block), 0, 0, {}, 0, "", {}, false, {}, {}};
  std::fclose(in);
  if (r.ok) {
    r.n = a.n, r.m = a.m, r.bits = hex(a.matr, a.n * a.m), r.line = a.line, r.shape = a;
    if (texts) {
      r.exact_doubles = texts->exact_doubles();
      const char* const* e = texts->elements(a);
      if (!e) std::abort();
      r.elements.assign(e, e + a.n * a.m);
    }
    std::free(a.matr);
  } else {
    r.line = err.line, r.what = err.what;
  }
  return r;
}

// Numbers in the forms files hold them: short integers, 17 digits, hexadecimal, long digit
// strings, subnormals, signed zeros, exponents with and without sign.
std::string number_text(qvtest::Random& rng) {
  char text[96];
  switch (rng.in(0, 8)) {
    case 0: std::snprintf(text, sizeof text, "%d", rng.in(-99, 99)); break;
    case 1: std::snprintf(text, sizeof text, "%.17g", rng.unit() * 1e6); break;
    case 2: std::snprintf(text, sizeof text, "%a", rng.unit()); break;
    case 3: std::snprintf(text, sizeof text, "%.40f", rng.unit()); break;
    case 4: std::snprintf(text, sizeof text, "%.6e", rng.unit() * 1e-310); break;
    case 5: return rng.chance(0.5) ? "-0" : "0";
    case 6: std::snprintf(text, sizeof text, "%+.3E", rng.unit() * 1e300); break;
    case 7: std::snprintf(text, sizeof text, "%.18e", rng.unit()); break;
    default: std::snprintf(text, sizeof text, "0.%de-%d", rng.in(1, 99999), rng.in(0, 20)); break;
  }
  return text;
}

using Texts = std::vector<std::vector<std::string>>;

std::string quorvel_form(const Texts& a) {
  std::string s = std::to_string(a.size()) + " " + std::to_string(a[0].size()) + "\n";
  for (const auto& row : a) {
    for (const auto& x : row) s += x + " ";
    s += "\n";
  }
  return s;
}

// The bits the library's file reader gives for the quorvel form.
std::vector<std::string> reference_bits(const Texts& a, std::vector<double>* values = nullptr) {
  std::string path = qvtest::scratch_file("reference.txt", quorvel_form(a));
  int n = 0, m = 0;
  double* matr = input_matrix_from_file(&n, &m, path.c_str());
  if (!matr) std::abort();
  std::vector<std::string> bits = hex(matr, n * m);
  if (values) values->assign(matr, matr + n * m);
  std::free(matr);
  return bits;
}

std::string plain_form(const Texts& a, qvtest::Random& rng, const char* line_end) {
  const char* separators[] = {" ", "\t", ",", ", ", "  \t"};
  std::string s = "# a comment, then a blank line\n\n";
  for (const auto& row : a) {
    const char* sep = separators[rng.in(0, 4)];
    for (std::size_t j = 0; j < row.size(); j++) s += (j ? sep : "") + row[j];
    if (rng.chance(0.2)) s += "  # a note";
    s += line_end;
    if (rng.chance(0.1)) s += line_end;
  }
  return s;
}

std::string array_form(const Texts& a, const char* symmetry) {
  std::string s = std::string("%%MatrixMarket matrix array real ") + symmetry + "\n% column by column\n";
  s += std::to_string(a.size()) + " " + std::to_string(a[0].size()) + "\n";
  bool lower = std::string(symmetry) != "general", strict = std::string(symmetry) == "skew-symmetric";
  for (std::size_t j = 0; j < a[0].size(); j++)
    for (std::size_t i = lower ? j + strict : 0; i < a.size(); i++) s += a[i][j] + "\n";
  return s;
}

// Every entry but the +0 ones (so -0 is written), in a shuffled order.
std::string coordinate_form(const Texts& a, const char* symmetry, qvtest::Random& rng) {
  bool lower = std::string(symmetry) != "general", strict = std::string(symmetry) == "skew-symmetric";
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < a.size(); i++)
    for (std::size_t j = 0; j < a[0].size(); j++)
      if (a[i][j] != "0" && (!lower || j + strict <= i))
        entries.push_back(std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + a[i][j] + "\n");
  for (std::size_t k = entries.size(); k > 1; k--)
    std::swap(entries[k - 1], entries[rng.in(0, static_cast<int>(k) - 1)]);
  std::string s = std::string("%%MatrixMarket matrix coordinate real ") + symmetry + "\n%\n";
  s += std::to_string(a.size()) + " " + std::to_string(a[0].size()) + " " + std::to_string(entries.size()) + "\n";
  for (const auto& e : entries) s += e;
  return s;
}

Texts random_texts(qvtest::Random& rng, int n, int m) {
  Texts a(n, std::vector<std::string>(m));
  for (auto& row : a)
    for (auto& x : row) x = rng.chance(0.3) ? "0" : number_text(rng);
  return a;
}

TEST(RankInput, EveryFormGivesTheBitsOfTheFileReader) {
  qvtest::Random rng{12};
  for (int round = 0; round < 20; round++) {
    int n = rng.in(2, 9), m = rng.in(3, 9);
    Texts a = random_texts(rng, n, m);
    std::vector<std::string> want = reference_bits(a);
    const std::pair<const char*, std::string> forms[] = {
        {"quorvel", quorvel_form(a)},
        {"plain", plain_form(a, rng, "\n")},
        {"plain, CRLF", plain_form(a, rng, "\r\n")},
        {"mtx array", array_form(a, "general")},
        {"mtx coordinate", coordinate_form(a, "general", rng)},
    };
    for (const auto& [name, text] : forms) {
      for (std::size_t block : kBlocks) {
        SCOPED_TRACE(std::string(name) + ", block " + std::to_string(block) + ":\n" + text);
        Read r = read_text(text, qv::InputFormat::automatic, block);
        ASSERT_TRUE(r.ok) << r.line << ": " << r.what;
        EXPECT_EQ(r.n, n);
        EXPECT_EQ(r.m, m);
        EXPECT_EQ(r.bits, want);
      }
    }
  }
}

// The stored triangle mirrored: as is for symmetric, negated for skew-symmetric, whose
// diagonal stays +0. (Entries a coordinate form leaves out are +0 on both sides, so the
// skew-symmetric cases write every entry below the diagonal.)
TEST(RankInput, SymmetricFormsAreMirrored) {
  qvtest::Random rng{7};
  for (const char* symmetry : {"symmetric", "skew-symmetric"}) {
    bool skew = std::string(symmetry) == "skew-symmetric";
    for (int round = 0; round < 10; round++) {
      int n = rng.in(1, 8);
      Texts a = random_texts(rng, n, n);
      for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
          if (j > i || (skew && j == i)) a[i][j] = "0";
          if (skew && j < i && a[i][j] == "0") a[i][j] = "-0";
        }
      }
      std::vector<double> full;
      reference_bits(a, &full);
      for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) full[j * n + i] = skew ? -full[i * n + j] : full[i * n + j];
      for (const std::string& text : {array_form(a, symmetry), coordinate_form(a, symmetry, rng)}) {
        for (std::size_t block : kBlocks) {
          SCOPED_TRACE(std::string(symmetry) + ", block " + std::to_string(block) + ":\n" + text);
          Read r = read_text(text, qv::InputFormat::mtx, block);
          ASSERT_TRUE(r.ok) << r.line << ": " << r.what;
          EXPECT_EQ(r.bits, hex(full));
        }
      }
    }
  }
}

// Pattern entries are ones; repeated entries add up, the first one stored as read.
TEST(RankInput, PatternAndRepeatedEntries) {
  Read pattern = read_text("%%MatrixMarket matrix coordinate pattern symmetric\n3 3 2\n2 1\n3 3\n",
                           qv::InputFormat::automatic, qv::kInputBlock);
  ASSERT_TRUE(pattern.ok) << pattern.what;
  EXPECT_EQ(pattern.bits, hex(std::vector<double>{0, 1, 0, 1, 0, 0, 0, 0, 1}));
  Read repeated = read_text("%%MatrixMarket matrix coordinate real general\n1 4 4\n1 1 0.1\n1 1 0.2\n1 2 -0\n1 2 -0\n",
                            qv::InputFormat::automatic, qv::kInputBlock);
  ASSERT_TRUE(repeated.ok) << repeated.what;
  EXPECT_EQ(repeated.bits, hex(std::vector<double>{0.1 + 0.2, -0.0, 0, 0}));
}

// Faults past many lines, comment lines longer than the read-ahead, items cut by a block's
// end: the line and the text are those of the unhurried read.
TEST(RankInput, FaultsAreFoundOnTheirLineWhateverTheBlock) {
  std::string rows;
  for (int k = 0; k < 300; k++) rows += "1.5 2 3\n";
  const std::string comment = "# " + std::string(200, 'c') + "\n", mtx_comment = "%" + comment;
  const struct {
    std::string text;
    qv::InputFormat format;
    long long line;
    const char* what;
  } cases[] = {
      {comment + rows + "1 2\n", qv::InputFormat::plain, 302, "2 numbers where the first row (line 2) has 3"},
      {rows + comment + "1 2 3 4\n", qv::InputFormat::plain, 302, "more than the 3 numbers of the first row (line 1)"},
      {rows + "1 2 3e\n1 2 0x\n", qv::InputFormat::plain, 302, "field 3 is not a number"},
      {"4 300\n" + rows, qv::InputFormat::automatic, 301, "the input ends before element (4,1)"},
      {"3 300\n" + rows + "\n 7", qv::InputFormat::automatic, 303, "more than the 3 x 300 elements the counts give"},
      {"\n\n2 2\n1 2\n3 1e400\n", qv::InputFormat::automatic, 5, "element (2,2) is not finite"},
      {"%%MatrixMarket matrix coordinate real general\n" + mtx_comment + "% x\n2 2 2\n1 1 1\n\n2 3 1\n",
       qv::InputFormat::automatic, 7, "column index 3 is outside 1..2"},
  };
  for (const auto& c : cases) {
    for (std::size_t block : kBlocks) {
      SCOPED_TRACE(c.what + std::string(", block ") + std::to_string(block));
      Read r = read_text(c.text, c.format, block);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.line, c.line);
      EXPECT_EQ(r.what, c.what);
    }
  }
}

// What auto makes of the first line, and the shape the input has when it reads as the
// other of quorvel's form and plain rows as well (0 x 0 when it does not).
TEST(RankInput, AutoTellsTheFormsApart) {
  const auto quorvel = qv::InputFormat::quorvel, plain = qv::InputFormat::plain;
  const struct {
    const char* text;
    int n, m;
    qv::InputFormat taken;
    long long other_n, other_m;
  } cases[] = {
      {"2 3\n1 3 4\n-1 3 2\n", 2, 3, quorvel, 0, 0},       // two counts alone: quorvel
      {"\n  2 3  \n1 3 4 -1 3 2\n", 2, 3, quorvel, 0, 0},  // after blank lines, blanks around
      {"2 3 1 3 4 -1 3 2\n", 2, 3, quorvel, 1, 8},         // one line: counts and their product of numbers
      {"2 3 1 3 4 -1 3\n", 1, 7, plain, 0, 0},             // one short: a row of numbers
      {"2,3,1,3,4,-1,3,2\n", 1, 8, plain, 0, 0},           // commas are no quorvel form
      {"2 1 1 1 # note\n", 1, 4, plain, 0, 0},             // nor are comments
      {"2 3 1 3 4 -1 3 2\n1 1 1 1 1 1 1 1\n", 2, 8, plain, 0, 0},
      {"0 3\n1 2\n", 2, 2, plain, 0, 0},    // no count below 1
      {"2.0 1\n1 2\n", 2, 2, plain, 0, 0},  // nor one with a point
      {"%%matrixmarket matrix array real general\n1 1\n5\n", 1, 1, qv::InputFormat::mtx, 0, 0},
      {"1 2\n3 4\n", 1, 2, quorvel, 2, 2},           // two columns of rows
      {"2 2\n\n1 2\r\n3 4\n", 2, 2, quorvel, 3, 2},  // blank lines and CRs change nothing
      {"2 2\n1 2 3\n4\n", 2, 2, quorvel, 0, 0},      // rows of other lengths
      {"2\n1\n5\n7\n", 4, 1, plain, 2, 1},           // a column: counts, then elements
      {"2\n1\n5\n7\n8\n", 5, 1, plain, 0, 0},        // one too many
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Read r = read_text(c.text, qv::InputFormat::automatic, qv::kInputBlock);
    ASSERT_TRUE(r.ok) << r.what;
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.m, c.m);
    EXPECT_EQ(r.shape.taken, c.taken);
    EXPECT_EQ(r.shape.other_n, c.other_n);
    EXPECT_EQ(r.shape.other_m, c.other_m);
    // Only auto notes the other reading.
    Read forced = read_text(c.text, c.taken, qv::kInputBlock);
    EXPECT_EQ(forced.shape.other_n, 0);
  }
}

// The texts kept for the written rank: with every form, the same bits as without them,
// and each element's text the one the file writes, or, for a whole number its double
// holds, that number.
TEST(RankInputTexts, EveryFormKeepsTheTextsAsWritten) {
  qvtest::Random rng{31};
  qv::InputTexts texts;
  for (int round = 0; round < 20; round++) {
    int n = rng.in(2, 7), m = rng.in(3, 7);
    Texts a = random_texts(rng, n, m);
    // Some matrices all whole numbers, some whole numbers first and others later.
    for (int i = 0; i < n; i++)
      for (int j = 0; j < m; j++)
        if (round % 3 == 0 || (round % 3 == 1 && i < n / 2)) a[i][j] = std::to_string(rng.in(-99, 99));
    const std::pair<const char*, std::string> forms[] = {
        {"quorvel", quorvel_form(a)},
        {"plain", plain_form(a, rng, "\r\n")},
        {"mtx array", array_form(a, "general")},
        {"mtx coordinate", coordinate_form(a, "general", rng)},
    };
    for (const auto& [name, text] : forms) {
      for (std::size_t block : {std::size_t{3}, qv::kInputBlock}) {
        SCOPED_TRACE(std::string(name) + ", block " + std::to_string(block) + ":\n" + text);
        Read plain = read_text(text, qv::InputFormat::automatic, block);
        Read r = read_text(text, qv::InputFormat::automatic, block, &texts);
        ASSERT_TRUE(r.ok) << r.line << ": " << r.what;
        EXPECT_EQ(r.bits, plain.bits);
        EXPECT_TRUE(r.exact_doubles || round % 3 != 0);
        for (int k = 0; k < n * m; k++) {
          std::string want = a[k / m][k % m];
          if (want[0] == '+') want.erase(0, 1);
          const std::string& got = r.elements[k];
          if (got == want) continue;
          // Written back from an exact double: the same number.
          EXPECT_EQ(std::strtod(got.c_str(), nullptr), std::strtod(want.c_str(), nullptr)) << k << ": " << got;
        }
      }
    }
  }
}

// Mirrors, negation, counts dropped, and repeated entries summed as written.
TEST(RankInputTexts, MirroredAndRepeatedElements) {
  const std::string coordinate = "%%MatrixMarket matrix coordinate real general\n";
  const struct {
    std::string text;
    bool exact_doubles;
    std::vector<std::string> elements;
  } cases[] = {
      {"%%MatrixMarket matrix array real skew-symmetric\n2 2\n+0.3\n", false, {"0", "-0.3", "0.3", "0"}},
      {"%%MatrixMarket matrix array real skew-symmetric\n2 2\n-0.3\n", false, {"0", "0.3", "-0.3", "0"}},
      {"%%MatrixMarket matrix coordinate real symmetric\n2 2 2\n2 1 1e-400\n1 1 3\n",
       false,
       {"3", "1e-400", "1e-400", "0"}},
      {"%%MatrixMarket matrix coordinate pattern skew-symmetric\n2 2 1\n2 1\n", true, {"0", "-1", "1", "0"}},
      {"2 2 7 0.5 1 1\n", true, {"7", "0x1p-1", "1", "1"}},  // the one-line quorvel form
      // Decimals whose doubles are exact are written back from them until the first other.
      {"1.5 2.000e+00 -0\n0.25 3 0.1\n", false, {"0x1.8p+0", "2", "0", "0x1p-2", "3", "0.1"}},
      {"0.1 2e3 1e-400\n4 5 6\n", false, {"0.1", "2e3", "1e-400", "4", "5", "6"}},
      {"12345678901234567890 1\n", false, {"12345678901234567890", "1"}},  // more digits than checked
      // An exponent letter that no digit follows is no part of the number's text.
      {"0.1 3e 0x1p+\n", false, {"0.1", "3", "0x1"}},
      {coordinate + "1 3 2\n1 1 0.1e-\n1 2 0x1.8P\n", false, {"0.1", "0x1.8", "0"}},
      {coordinate + "1 3 3\n1 1 0.1\n1 1 0.2\n1 2 4\n", false, {"3e-1", "4", "0"}},
      {coordinate + "1 3 3\n1 1 5\n1 2 4\n1 1 -0.25\n", false, {"475e-2", "4", "0"}},
      {coordinate + "1 3 3\n1 1 1.5\n1 2 4\n1 1 2\n", false, {"35e-1", "4", "0"}},
      {coordinate + "1 3 3\n1 1 1e-4\n1 1 -1E-4\n1 2 2\n", false, {"0", "2", "0"}},
      {coordinate + "1 2 2\n1 1 1e-10\n1 1 5\n", false, {"50000000001e-10", "0"}},
      // Whole numbers past 2^53 whose double sum would round.
      {coordinate + "1 2 2\n1 1 9007199254740992\n1 1 1\n", false, {"9007199254740993", "0"}},
      {coordinate + "1 2 2\n1 1 4503599627370496\n1 1 4503599627370496\n", true, {"9007199254740992", "0"}},
      {coordinate + "1 2 2\n1 1 0x1.8p-3\n1 1 0.1\n", false, {"2875e-4", "0"}},
      {coordinate + "1 2 2\n1 1 -0XAp+2\n1 1 0.5\n", false, {"-395e-1", "0"}},
      {coordinate + "1 2 2\n1 1 0x1p-4001\n1 1 0.1\n", false, {}},
      {coordinate + "1 2 2\n1 1 1e-100002\n1 1 0.1\n", false, {}},
  };
  qv::InputTexts texts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Read r = read_text(c.text, qv::InputFormat::automatic, qv::kInputBlock, &texts);
    if (c.elements.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.what, "repeated entries too far apart in size");
      EXPECT_EQ(r.line, 4);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.what;
    EXPECT_EQ(r.exact_doubles, c.exact_doubles);
    EXPECT_EQ(r.elements, c.elements);
  }
}

// The written rank of a coordinate input kept as its entries against matrix_rank_written
// on the same file read densely: duplicated and negated rows (rank deficits only exact
// arithmetic sees), mirrors, long significands, and entries 0.1, 0.2 and -0.3 at one
// position, which add to 0 as written but not as doubles.
TEST(RankInputEntries, WrittenRankAsDense) {
  qvtest::Random rng{43};
  const char* symmetries[] = {"general", "symmetric", "skew-symmetric"};
  int kept = 0;
  for (int trial = 0; trial < 90; trial++) {
    const char* symmetry = symmetries[trial % 3];
    int n = rng.in(1, 7), m = trial % 3 ? n : rng.in(3, 7);
    Texts a = random_texts(rng, n, m);
    if (trial % 3 == 0 && n > 2) {
      a[n - 1] = a[0];
      for (auto& x : a[n - 2]) x = (x[0] == '-' ? "" : "-") + x.substr(x[0] == '-' || x[0] == '+');  // negated
      a[n - 3] = a[n - 2];
    }
    std::string text = coordinate_form(a, symmetry, rng);
    std::size_t at = text.find('\n', text.find("%\n") + 2), space = text.rfind(' ', at);
    long long count = std::stoll(text.substr(space + 1, at - space - 1));
    if (trial % 3 == 0 && count + 3 <= (long long)n * m)  // three more entries at (1,1)
      text = text.substr(0, space + 1) + std::to_string(count + 3) + "\n1 1 0.1\n1 1 0.2\n1 1 -0.3" + text.substr(at);
    SCOPED_TRACE(text);
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    qv::InputMatrix dense{}, shape{};
    qv::InputTexts texts;
    qv::InputError err{};
    ASSERT_TRUE(qv::read_input_matrix(in, qv::InputFormat::mtx, &dense, &texts, &err)) << err.what;
    const char* const* elements = texts.elements(dense);
    ASSERT_NE(elements, nullptr);
    int expected = matrix_rank_written(n, m, elements);
    std::free(dense.matr);
    std::rewind(in);
    qv::InputEntries e;
    ASSERT_TRUE(qv::read_input_matrix(in, qv::InputFormat::mtx, &shape, &texts, &e, &err)) << err.what;
    std::fclose(in);
    EXPECT_EQ(shape.matr, nullptr);
    EXPECT_EQ(e.numbers != nullptr, !e.exact);
    kept += e.numbers != nullptr;
    EXPECT_GE(expected, 0);
    EXPECT_EQ(qv::entries_rank(n, m, e), expected);
    qv::free_entries(e);
  }
  EXPECT_GT(kept, 60);  // most trials hold numbers that are not their doubles
}

}  // namespace
