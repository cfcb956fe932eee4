// The readers of quorvel-rank with each of their heap requests refused in turn: each run
// must fail with a not-enough-memory error, or succeed with the undisturbed bits, and
// leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "heap_walk.h"
#include "rank_input.h"

namespace {

// Filled inside the measured run, so sized beforehand: nothing is allocated there but
// by the reader (and the stream, which gives its block back when closed).
struct Outcome {
  bool ok = false;
  std::vector<double> values;
  char what[sizeof qv::InputError::what] = "";
};

void read_text(const std::string& text, Outcome* o) {
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!in) std::abort();
  qv::InputMatrix a{};
  qv::InputError err{};
  o->ok = qv::read_input_matrix(in, qv::InputFormat::automatic, &a, &err);
  std::fclose(in);
  if (o->ok) {
    std::copy(a.matr, a.matr + std::min<std::size_t>(o->values.size(), static_cast<std::size_t>(a.n) * a.m),
              o->values.begin());
    std::free(a.matr);
  } else {
    std::snprintf(o->what, sizeof o->what, "%s", err.what);
  }
}

std::string plain_rows(int rows, int columns, const std::string& first) {
  std::string s = first;
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < columns; j++) s += std::to_string(i * 7 % 11 - j) + ".5 ";
    s += "\n";
  }
  return s;
}

TEST(RankInputMemory, EveryRequestOfEveryForm) {
  // Plain: the growing blocks of elements, the read-ahead grown for a long number, and
  // the matrix they are gathered into.
  const std::string long_number(100000, '3');
  const struct {
    std::string text;
    long long requests;
  } cases[] = {
      // 4 blocks of elements, the read-ahead doubled twice, the matrix
      {plain_rows(1, 3, "1 2 0." + long_number + "\n") + plain_rows(999, 3, ""), 7},
      {"2 2 1 2 3 4\n", 2},
      // A run of blanks is not held to look for counts past it: a plain 2 x 2, no growth.
      {"1" + std::string(100000, ' ') + "2\n3 4\n", 2},
      {"2 2\n1 2\n3 4\n", 1},
      {"%%MatrixMarket matrix coordinate real symmetric\n2 2 2\n1 1 2\n2 1 1\n", 1},
  };
  for (const auto& c : cases) {
    const std::string& text = c.text;
    SCOPED_TRACE(text.substr(0, 60));
    Outcome clean;
    clean.values.resize(3000);
    read_text(text, &clean);
    ASSERT_TRUE(clean.ok) << clean.what;
    for (qvtest::Refusal mode : qvtest::kEveryRefusal) {
      Outcome o;
      long long requests =
          qvtest::walk([&] { o.values.assign(clean.values.size(), 0.0); }, [&] { read_text(text, &o); },
                       [&](const qvtest::Attempt& r) {
                         EXPECT_EQ(r.out, "");
                         if (o.ok) {
                           EXPECT_EQ(qvtest::hex(o.values), qvtest::hex(clean.values));
                         } else {
                           EXPECT_TRUE(r.fired);
                           EXPECT_EQ(std::string(o.what).rfind("not enough memory", 0), 0u) << o.what;
                         }
                       },
                       mode);
      EXPECT_EQ(requests, c.requests);
    }
  }
}

// The texts kept for the written rank, and their list, under refused requests: a reader
// fault says not enough memory, a refused list is null, and anything that succeeds gives
// the undisturbed texts.
struct TextsOutcome {
  bool ok = false, listed = false;
  char texts[256] = "";
  char what[sizeof qv::InputError::what] = "";
};

void read_texts(const std::string& text, TextsOutcome* o) {
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!in) std::abort();
  qv::InputTexts texts;
  qv::InputMatrix a{};
  qv::InputError err{};
  o->ok = qv::read_input_matrix(in, qv::InputFormat::automatic, &a, &texts, &err);
  std::fclose(in);
  if (!o->ok) {
    std::snprintf(o->what, sizeof o->what, "%s", err.what);
    return;
  }
  const char* const* e = texts.elements(a);
  o->listed = e != nullptr;
  std::size_t at = 0;
  for (long long k = 0; e && k < static_cast<long long>(a.n) * a.m && at < sizeof o->texts; k++)
    at += static_cast<std::size_t>(std::snprintf(o->texts + at, sizeof o->texts - at, "%.12s ", e[k]));
  std::free(a.matr);
}

TEST(RankInputMemory, EveryRequestOfTheTexts) {
  std::string grown = "0." + std::string(70000, '3') + " 0.1 0.1\n";  // past the first text block
  for (int i = 0; i < 400; i++) grown += "0.1 0.2 0.3\n";             // past the first slots
  const std::string cases[] = {
      grown,
      "2 2\n1 2\n3 0.1\n",  // three written back from their doubles
      "%%MatrixMarket matrix coordinate real general\n2 2 3\n1 1 0.1\n1 1 0.2\n2 2 1\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    TextsOutcome clean;
    read_texts(text, &clean);
    ASSERT_TRUE(clean.ok && clean.listed) << clean.what;
    for (qvtest::Refusal mode : qvtest::kEveryRefusal) {
      TextsOutcome o;
      qvtest::walk([&] { o = TextsOutcome(); }, [&] { read_texts(text, &o); },
                   [&](const qvtest::Attempt& r) {
                     EXPECT_EQ(r.out, "");
                     if (o.ok && o.listed) {
                       EXPECT_STREQ(o.texts, clean.texts);
                     } else {
                       EXPECT_TRUE(r.fired);
                       if (!o.ok) {
                         EXPECT_EQ(std::string(o.what).rfind("not enough memory", 0), 0u) << o.what;
                       }
                     }
                   },
                   mode);
    }
  }
}

}  // namespace
