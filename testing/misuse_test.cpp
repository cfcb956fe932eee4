// The misuse table on stdout: each call prints exactly its one message and returns its
// failure value, with nothing read or written out of bounds (this runs under ASan too).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "capture.h"
#include "misuse.h"

namespace {

TEST(Misuse, EachCallPrintsItsMessageAndReturnsItsFailureValue) {
  for (const qvtest::MisuseCase& c : qvtest::misuse_cases()) {
    SCOPED_TRACE(c.name);
    if (!c.pending.empty()) {
      std::printf("not run, waits for %s: %s\n", c.pending.c_str(), c.name.c_str());
      continue;
    }
    std::string result;
    EXPECT_EQ(qvtest::capture_stdout([&] { result = c.call(); }), c.message);
    EXPECT_EQ(result, c.result);
  }
}

// A function exported without a row in the table would go untested.
TEST(Misuse, EveryExportedFunctionHasCases) {
  std::ifstream map(QUORVEL_EXPORT_MAP);
  std::string text((std::istreambuf_iterator<char>(map)), {});
  for (std::size_t open; (open = text.find("/*")) != std::string::npos;)
    text.erase(open, text.find("*/", open) + 2 - open);
  std::size_t from = text.find("global:"), to = text.find("local:");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  std::set<std::string> covered;
  for (const qvtest::MisuseCase& c : qvtest::misuse_cases()) covered.insert(c.name.substr(0, c.name.find('(')));
  // Functions without arguments, and the handler setter, for which null restores the default.
  const std::set<std::string> no_arguments = {"get_error_flag", "skip_bad_char", "quorvel_version",
                                              "quorvel_set_message_handler"};
  std::istringstream names(text.substr(from + 7, to - from - 7));
  int exported = 0;
  for (std::string name; std::getline(names >> std::ws, name, ';');) {
    exported++;
    if (!no_arguments.count(name)) {
      EXPECT_TRUE(covered.count(name)) << name << " has no misuse case";
    }
  }
  EXPECT_GT(exported, 30);
}

}  // namespace
