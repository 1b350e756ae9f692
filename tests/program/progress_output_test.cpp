#include <gtest/gtest.h>

#include "program/progress_output.h"

namespace {

class FailingWriter : public base::Writer {
 public:
  base::Result<std::size_t> write(std::string_view) override {
    ++calls;
    return base::Error::windows(109, "The pipe has been ended.");
  }
  int calls = 0;
};

TEST(ProgressOutputTest, FirstWriteClosesStartedAndPassesBlocksThrough) {
  program::MemoryWriter copy;
  base::OneShotSignal started;
  program::ProgressOutput progress(copy, started);
  EXPECT_FALSE(started.closed());
  auto written = progress.write("abc");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 3u);
  EXPECT_TRUE(started.closed());
  ASSERT_TRUE(progress.write("def"));
  EXPECT_EQ(copy.bytes(), "abcdef");
}

TEST(ProgressOutputTest, WriterFailureIsReturnedUnchanged) {
  FailingWriter failing;
  base::OneShotSignal started;
  program::ProgressOutput progress(failing, started);
  auto written = progress.write("abc");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().ownWindowsCode(), 109u);
  EXPECT_TRUE(started.closed());
}

TEST(DuplicatingWriterTest, StopsAtFirstFailingDestination) {
  program::MemoryWriter first;
  FailingWriter failing;
  program::MemoryWriter last;
  program::DuplicatingWriter duplicate({&first, &failing, &last});
  auto written = duplicate.write("abc");
  ASSERT_FALSE(written);
  EXPECT_EQ(first.bytes(), "abc");
  EXPECT_EQ(failing.calls, 1);
  EXPECT_EQ(last.bytes(), "");
}

}  // namespace
