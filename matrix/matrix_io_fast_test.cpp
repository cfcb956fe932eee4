// The fast file reader and screen writer against fscanf "%lf" and printf "%g": the same
// bits, the same bytes consumed, the same failing item, the same output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "capture.h"
#include <quorvel/matrix_io.h>
#include "number_diff.h"
#include "number_literal.h"
#include "number_scan.h"
#include "random.h"

namespace {

using Rng = qvtest::Random;

// Blocks of a few bytes make items straddle block ends; the full block is the product's.
void expect_read_agrees(const std::string& bytes, Rng& rng) {
  std::size_t small = 1 + rng() % 16;
  for (std::size_t block : {small, qv::kScanBlock}) {
    std::string difference = qvtest::diff_read(bytes, block);
    ASSERT_EQ(difference, "") << "input \"" << bytes << "\" (" << bytes.size() << " bytes), block " << block;
  }
}

double from_bits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

TEST(FastReader, AgreesWithFscanfOnTheForms) {
  // Forms where glibc's "%lf" differs from strtod or from a plain reading: what it takes,
  // what it pushes back, where it fails.
  // clang-format off
  const char* cases[] = {
      "1 2 3", "-1 +2 -0 +0 0", " \t\n\v\f\r7", "007 0.5 .5 5. -.5 +5.", "1e 2", "1e+ 2", "1e- 2",
      "1E+5 1e-5 1e5 1.e5 .1e1", "1e+-5", "1e5.5", "1.2.3", "+-1", "-+1", "- 1", "+", "-", ".", "-.",
      ".e1", "e1", "1ee1", "0x1p3 0X1P-3 0x.8 0x1.8p1 -0x10", "0x", "-0x", "0x.", "0x.p1", "0xp1",
      "0x1p", "0x1p+", "0x1e+5", "0xg", "00x1", "inf -inf +inf INF Inf", "infinity -INFINITY", "infin",
      "infinite", "infx", "in", "nan -nan NaN NAN", "nan(123) 4", "na", "n", "nanx", "1e400 -1e400",
      "1e-400 -1e-400", "4e-320 2.4703282292062327e-324 2.4703282292062328e-324", "1.7976931348623157e308",
      "1.7976931348623158e308 1.797693134862315807e308", "123456789012345 1234567890123456 12345678901234567890",
      "0.1 0.2 0.3 3.14159265358979323846", "1,2", "1;2", "1\x80", "\x85" "1", "\xa0" "1",
      "9007199254740993", "", "   ", "2 3 1 3 4 -1 3 2 99 text",
  };
  // clang-format on
  Rng rng{1};
  for (const char* c : cases) expect_read_agrees(c, rng);
  // The NUL bytes themselves, which strlen would cut.
  expect_read_agrees(std::string("1\0 2", 4), rng);
  expect_read_agrees(std::string("1 \0 2", 5), rng);
  expect_read_agrees(std::string("\0", 1), rng);
}

TEST(FastReader, KeepsGlibcsOwnReadingOfTheStrangeForms) {
  // Spelt out, so a change of the platform shows here as well as in the comparisons.
  struct Case {
    const char* input;
    int items;  // read before the first failure
    double last;
  };
  const Case cases[] = {
      {"1e+x", 1, 1.0},      // "1e+" is taken whole and is 1
      {"nan(1)", 1, NAN},    // "nan" alone; "(1)" then fails
      {"infinite", 0, 0.0},  // a started "infinity" must be finished
      {"+-1", 0, 0.0},       // a sign, then no number
      {"0x.", 1, 0.0},       // "0x." is 0
      {"1e+-5", 2, -5.0},    // "1e+" is 1, then "-5"
      {"0x1p3", 1, 8.0},
  };
  for (const Case& c : cases) {
    std::vector<double> out(4);
    std::FILE* in = fmemopen(const_cast<char*>(c.input), std::strlen(c.input), "r");
    ASSERT_NE(in, nullptr);
    long long read = qv::read_doubles(in, out.data(), 4);
    std::fclose(in);
    ASSERT_EQ(read, c.items) << c.input;
    if (c.items == 0) continue;
    if (std::isnan(c.last))
      EXPECT_TRUE(std::isnan(out[read - 1])) << c.input;
    else
      EXPECT_EQ(qvtest::hex(out[read - 1]), qvtest::hex(c.last)) << c.input;
  }
}

// Text around the number syntax: signs, digits, points, exponent and hex letters, the
// names of the special values, the six spaces, NULs and any other byte.
std::string random_text(Rng& rng) {
  // clang-format off
  static const char* pieces[] = {"+", "-", "0", "1", "9", "5", "00", "123", ".", "e", "E", "e+", "e-", "x",
                                 "X", "0x", "p", "P", "p-", "a", "f", "F", "inf", "infinity", "in", "nan",
                                 "NaN", "(", ")", ",", " ", "\t", "\n", "\v", "\f", "\r", "  "};
  // clang-format on
  std::string s;
  int length = 1 + static_cast<int>(rng() % 24);
  for (int k = 0; k < length; k++) {
    unsigned pick = rng() % 40;
    if (pick < std::size(pieces))
      s += pieces[pick];
    else if (pick == 38)
      s += '\0';
    else
      s += static_cast<char>(rng() % 256);
  }
  return s;
}

TEST(FastReader, AgreesWithFscanfOnGeneratedText) {
  Rng rng{2};
  for (int k = 0; k < 30000; k++) expect_read_agrees(random_text(rng), rng);
}

// Integers of 1 to 25 digits, signed or not, each ended by one of the six spaces or by
// something else: the short-integer path and its hand-over to the general one.
TEST(FastReader, AgreesWithFscanfOnIntegersOfEveryLength) {
  Rng rng{7};
  std::string text;
  for (int k = 0; k < 20000; k++) {
    text += "+-  "[rng() % 4];
    int length = 1 + static_cast<int>(rng() % 25);
    for (int d = 0; d < length; d++) text += static_cast<char>('0' + (rng() % 4 ? rng() % 10 : 9));
    text += " \t\n\v\f\r  .e x"[rng() % 12];
    if (rng() % 50 == 0) {
      expect_read_agrees(text, rng);
      text.clear();
    }
  }
  expect_read_agrees(text, rng);
}

// Decimal forms with many digits, and the exact midpoints between neighbouring doubles
// (an extended value holds them exactly; %Le with enough digits writes them exactly),
// nudged a digit either way: correct rounding to the last bit, ties to even.
TEST(FastReader, AgreesWithFscanfOnLongAndHalfwayDigits) {
  Rng rng{3};
  std::string text;
  for (int k = 0; k < 3000; k++) {
    double x = from_bits(rng() & 0x7fffffffffffffffull);
    if (!std::isfinite(x)) continue;
    long double mid = (static_cast<long double>(x) + std::nextafter(x, INFINITY)) / 2;
    char exact[900];
    std::snprintf(exact, sizeof exact, "%.800Le", mid);
    std::string digits = exact;
    std::size_t e = digits.find('e');
    std::string mantissa = digits.substr(0, e), exponent = digits.substr(e);
    while (mantissa.back() == '0') mantissa.pop_back();
    text += mantissa + exponent + " ";
    std::string up = mantissa + "0000001" + exponent;
    text += up + " ";
    // Cut short: just below the midpoint.
    if (mantissa.size() > 20) text += mantissa.substr(0, mantissa.size() - 1) + exponent + " ";
    // Long random digit strings with a point and an exponent somewhere.
    std::string random_digits;
    int count = 20 + static_cast<int>(rng() % 780);
    for (int d = 0; d < count; d++) random_digits += static_cast<char>('0' + rng() % 10);
    random_digits.insert(rng() % random_digits.size(), ".");
    text += random_digits + "e" + std::to_string(static_cast<int>(rng() % 700) - 350) + " ";
  }
  std::string difference = qvtest::diff_read(text, qv::kScanBlock);
  EXPECT_EQ(difference, "");
  // The same through blocks smaller than one item.
  EXPECT_EQ(qvtest::diff_read(text.substr(0, 20000), 7), "");
}

// Plain decimals of at most 19 digits next to a midpoint between two doubles: the 19-digit
// cuts of the midpoint, and one unit of the last digit above, lie so close to it that an
// extended quotient may round onto it, and a second rounding to double then goes astray.
TEST(FastReader, AgreesWithFscanfOnShortDecimalsNextToMidpoints) {
  Rng rng{11};
  std::string text;
  for (int k = 0; k < 20000; k++) {
    // Values from 1e-3 to 1e6, as matrices of measurements hold them.
    double x = (0.5 + (rng() >> 11) * 0x1p-54) * std::pow(10.0, static_cast<int>(rng() % 10) - 3);
    long double mid = (static_cast<long double>(x) + std::nextafter(x, INFINITY)) / 2;
    char exact[80];
    std::snprintf(exact, sizeof exact, "%.40Lf", mid);
    std::string digits = exact;
    std::size_t point = digits.find('.'), first = digits.find_first_not_of("0.");
    std::size_t keep = (first < point ? first : first - 1) + 19 + 1;  // 19 significant digits
    std::string cut = digits.substr(0, keep);
    std::string above = cut;
    for (std::size_t d = above.size(); d-- > 0;) {  // one unit of the last digit more
      if (above[d] == '.') continue;
      if (above[d] < '9') {
        above[d]++;
        break;
      }
      above[d] = '0';
    }
    const char* sign = rng() % 2 ? "-" : "";
    text += sign + cut + " " + sign + above + "\n";
  }
  EXPECT_EQ(qvtest::diff_read(text, qv::kScanBlock), "");
}

TEST(FastReader, GathersAnItemLongerThanABlock) {
  std::string text = "1 " + std::string(100000, '7') + ".5e-99995 " + std::string(70000, ' ') + "0x" +
                     std::string(50000, 'f') + "p-200000 2";
  EXPECT_EQ(qvtest::diff_read(text, qv::kScanBlock), "");
  EXPECT_EQ(qvtest::diff_read(text, 3), "");
}

// Values of every class: random bit patterns (NaNs of both signs, infinities, subnormals,
// zeros), integers, neighbours of powers of ten and exact six-digit ties.
TEST(FastWriter, AgreesWithPrintfOnEveryClass) {
  Rng rng{4};
  // clang-format off
  std::vector<double> values = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN, 5e-324, -5e-324,
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                999999.0, 1e6, -1e6, 999999.5, 123456.5, 1234565.0, 1234575.0, 0.0001, 0.00001,
                                100000.0, 0.5, 0.1, 2147483648.0, -2147483648.0};
  // clang-format on
  for (int k = 0; k < 200000; k++) values.push_back(from_bits(rng()));
  for (int k = 0; k < 50000; k++)
    values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 20000001) - 10000000));
  for (int k = 0; k < 50000; k++)
    values.push_back((static_cast<double>(rng() % 1000000) + 0.5) * std::ldexp(1.0, static_cast<int>(rng() % 40) - 20));
  // Reals as matrices hold them, and decimal midpoints of six digits, which no double is
  // exactly: the scaled path must see how near they lie and leave them to the exact one.
  for (int k = 0; k < 100000; k++) values.push_back(rng.unit() * std::pow(10.0, static_cast<int>(rng() % 17) - 8));
  for (int k = 0; k < 20000; k++) {
    double tie =
        (static_cast<double>(100000 + rng() % 900000) + 0.5) * std::pow(10.0, static_cast<int>(rng() % 40) - 25);
    for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, INFINITY)}) values.push_back(v);
  }
  for (int e = -320; e <= 308; e++) {
    double p = std::pow(10.0, e);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), 9.999995 * p, 9.999995 * p * (1 + 1e-15)})
      values.push_back(v), values.push_back(-v);
  }
  int differences = 0;
  for (double x : values) {
    std::string difference = qvtest::diff_format(x);
    if (!difference.empty() && differences++ < 10) ADD_FAILURE() << difference;
  }
  EXPECT_EQ(differences, 0);
}

// The whole reader against its literal form: messages, counts, result and every element.
void expect_file_reads_alike(const std::string& content) {
  std::string path = qvtest::scratch_file("fast.txt", content);
  int n1 = -7, m1 = -7, n2 = -7, m2 = -7;
  double* literal = nullptr;
  double* fast = nullptr;
  std::string literal_out =
      qvtest::capture_stdout([&] { literal = qv::input_matrix_from_file_literal(&n1, &m1, path.c_str()); });
  std::string fast_out = qvtest::capture_stdout([&] { fast = input_matrix_from_file(&n2, &m2, path.c_str()); });
  EXPECT_EQ(fast_out, literal_out) << content.substr(0, 200);
  EXPECT_EQ(n2, n1);
  EXPECT_EQ(m2, m1);
  ASSERT_EQ(fast == nullptr, literal == nullptr);
  if (fast) {
    EXPECT_EQ(qvtest::hex(fast, n1 * m1), qvtest::hex(literal, n1 * m1)) << content.substr(0, 200);
  }
  std::free(literal);
  std::free(fast);
}

TEST(FastReader, ReadsWholeFilesAsTheLiteralReader) {
  // clang-format off
  const char* files[] = {"2 3 1 3 4 -1 3 2", "2 3\n1 3 4 \n-1 3 2 \n", "2,3,1,3,4,-1,3,2", "2 3 1,3,4,-1,3,2",
                         "2 3 1 3 4", "2 3 1 3 4 -1 3 2 99 text", "0 3", "2 -3", "", "2", "2 3 1 3 4 -1 3 nan(5)",
                         "1 2 1e+ 2", "3000000000 1", "1 1 infinite"};
  // clang-format on
  for (const char* f : files) expect_file_reads_alike(f);
  const char nul[] = "2 2 1 2 3\0004";
  expect_file_reads_alike(std::string(nul, sizeof nul - 1));
  // Generated: a valid matrix text, then cut short or spoilt at a random place.
  Rng rng{5};
  for (int k = 0; k < 300; k++) {
    int n = 1 + static_cast<int>(rng() % 40), m = 1 + static_cast<int>(rng() % 40);
    std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
    for (int e = 0; e < n * m; e++) {
      char number[64];
      double x = from_bits(rng());
      if (rng() % 2) x = static_cast<double>(static_cast<int>(rng() % 21) - 10);
      std::snprintf(number, sizeof number, rng() % 2 ? "%.17g" : "%a", x);
      text += number;
      text += " \t\n"[rng() % 3];
    }
    if (k % 3 == 1) text.resize(rng() % text.size());
    if (k % 3 == 2) text.insert(rng() % text.size(), random_text(rng));
    expect_file_reads_alike(text);
  }
}

// The screen form against puts and printf, with other output on both sides.
void expect_screen_alike(const double* matr, int n, int m) {
  auto literal = [&] {
    std::printf("before");
    if (matr)
      qv::output_matrix_to_screen_literal(matr, n, m);
    else
      std::printf("\nError in output_matrix_to_screen: pointer matr=0");
    std::printf("after");
  };
  auto fast = [&] {
    std::printf("before");
    output_matrix_to_screen(matr, n, m);
    std::printf("after");
  };
  EXPECT_EQ(qvtest::capture_stdout(fast), qvtest::capture_stdout(literal)) << n << "x" << m;
}

TEST(FastWriter, PrintsTheScreenFormAsPrintf) {
  const double example[] = {1, 3, 4, -1, 3, 2};
  expect_screen_alike(example, 2, 3);
  expect_screen_alike(example, 0, 3);
  expect_screen_alike(example, 2, 0);
  expect_screen_alike(nullptr, 2, 3);
  // Larger than the writer's chunk, every class of value.
  Rng rng{6};
  std::vector<double> big(300 * 200);
  for (double& x : big) x = rng() % 3 ? from_bits(rng()) : static_cast<double>(static_cast<int>(rng() % 2001) - 1000);
  expect_screen_alike(big.data(), 300, 200);
}

}  // namespace
