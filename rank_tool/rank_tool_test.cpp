// quorvel-rank's pieces that transcripts cannot reach: names holding control characters,
// and the progress line, which needs a terminal's time scale.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "capture.h"
#include "progress.h"
#include "quoting.h"
#include "rank_tool.h"

namespace {

TEST(RankToolNames, EscapesKeepEveryNameOnOneLine) {
  const struct {
    const char* name;
    const char* shown;
    const char* json;
  } cases[] = {
      {"m.txt", "m.txt", "\"m.txt\""},
      {"a\nb", "a\\nb", "\"a\\nb\""},
      {"tab\there\r", "tab\\there\\r", "\"tab\\there\\r\""},
      {"back\\slash \"q\"", "back\\\\slash \"q\"", "\"back\\\\slash \\\"q\\\"\""},
      {"\x1b[31m\x7f", "\\033[31m\\177", "\"\\u001b[31m\\u007f\""},
      {"caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      // Not UTF-8: a lone continuation byte, an overlong '/', a surrogate, a cut sequence.
      {"x\x80y\xc0\xaf\xed\xa0\x80\xe2\x82", "x\x80y\xc0\xaf\xed\xa0\x80\xe2\x82",
       "\"x\xef\xbf\xbdy\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::escaped_name(c.name), c.shown) << c.name;
    EXPECT_EQ(qv::json_string(c.name), c.json) << c.name;
  }
}

// A result line, which a transcript cannot give: its file would need the odd name.
TEST(RankToolNames, ResultLinesShowTheEscapedName) {
  const std::string path = qvtest::scratch_file("two\nlines.txt", "1 2 3\n4 5 6\n");
  char* argv[] = {const_cast<char*>("quorvel-rank"), const_cast<char*>(path.c_str()), const_cast<char*>(path.c_str()),
                  nullptr};
  int status = -1;
  std::string out = qvtest::capture_stdout([&] { status = run_rank_tool(3, argv); });
  EXPECT_EQ(status, 0);
  const std::string line = qv::escaped_name(path.c_str()) + ": 2\n";
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(out, line + line);
}

std::string progress_output(std::chrono::milliseconds delay, std::chrono::milliseconds work) {
  std::FILE* out = std::tmpfile();
  {
    qv::Progress progress(out, "quorvel-rank", delay, std::chrono::milliseconds(5));
    progress.start("m.txt");
    progress.phase("rank");
    std::this_thread::sleep_for(work);
    progress.stop();
  }
  std::string text;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

TEST(RankToolProgress, ShowsOnlyLongWorkAndClearsItsLine) {
  EXPECT_EQ(progress_output(std::chrono::seconds(60), std::chrono::milliseconds(50)), "");
  std::string shown = progress_output(std::chrono::milliseconds(0), std::chrono::milliseconds(50));
  const std::string line = "\rquorvel-rank: m.txt: rank, 0 s\033[K", clear = "\r\033[K";
  ASSERT_GE(shown.size(), line.size() + clear.size());
  EXPECT_EQ(shown.substr(0, line.size()), line);
  EXPECT_EQ(shown.substr(shown.size() - clear.size()), clear);
  // Rewritten in place: never a line break.
  EXPECT_EQ(shown.find('\n'), std::string::npos);
}

}  // namespace
