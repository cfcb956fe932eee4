// output_matrix_to_file where the file can't be written: the right message and 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture.h"
#include <quorvel/matrix_io.h>

namespace {

// The message expected for every name that can't be opened, whatever the cause.
const char kCantOpen[] = "\nError: incorrect file name (file not found)";

// The result starts at -1, so a 0 can only come from the call itself. Only the pointer is passed
// on, so matr must hold n * m elements.
int write_to(const std::vector<double>& matr, int n, int m, const std::string& name, std::string* out) {
  int result = -1;
  *out = qvtest::capture_stdout([&] { result = output_matrix_to_file(matr.data(), n, m, name.c_str()); });
  return result;
}

TEST(WriteError, FullDeviceFoundAtTheFlush) {
  std::string out;
  // Six short elements fit in the stream's buffer, so the device refuses them only at the flush
  // and the message names no element.
  EXPECT_EQ(write_to({1, 3, 4, -1, 3, 2}, 2, 3, "/dev/full", &out), 0);
  EXPECT_EQ(out, "\nError in output_matrix_to_file: can't write data to file /dev/full");
}

TEST(WriteError, FullDeviceFoundAtAnElement) {
  // More than a buffer's worth: an element's write itself fails.
  std::vector<double> matr(100 * 100, 1.5);
  std::string out;
  EXPECT_EQ(write_to(matr, 100, 100, "/dev/full", &out), 0);
  const std::string head = "\nError in output_matrix_to_file: can't write matrix [", tail = "] to file /dev/full";
  // Which element fails depends on the buffer size, so only the text around the indices is
  // compared. The strict bound also keeps the subtraction below from wrapping.
  ASSERT_GT(out.size(), head.size() + tail.size()) << out;
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(WriteError, PathsThatCantBeOpened) {
  std::string dir = qvtest::scratch_file("probe", "");
  dir = dir.substr(0, dir.rfind('/'));
  // A folder, a file in a missing folder, and an empty name.
  for (const std::string& name : {dir, dir + "/no/such/folder/m.txt", std::string("")}) {
    SCOPED_TRACE(name);
    std::string out;
    EXPECT_EQ(write_to({1}, 1, 1, name, &out), 0);
    EXPECT_EQ(out, kCantOpen);
  }
}

TEST(WriteError, ReadOnlyFileIsLeftAlone) {
  std::string path = qvtest::scratch_file("read_only.txt", "1 1\n5 \n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  if (access(path.c_str(), W_OK) == 0) {
    // The skip returns at once, so the mode is restored first.
    chmod(path.c_str(), 0644);
    GTEST_SKIP() << "this user may write to a read-only file (root), so the case can't be made";
  }
  std::string out;
  EXPECT_EQ(write_to({1, 2}, 1, 2, path, &out), 0);
  EXPECT_EQ(out, kCantOpen);
  EXPECT_EQ(qvtest::read_file(path), "1 1\n5 \n");
  chmod(path.c_str(), 0644);
}

}  // namespace
