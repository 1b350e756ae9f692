// The window station's visibility, which decides whether anyone can answer a box: the interactive
// station is visible, one of a process's own is not, and a child belongs to its parent's.

#include <gtest/gtest.h>

#include "conformance/environment.h"
#include "platform/child.h"
#include "platform/window_station.h"
#include "support/recording_writer.h"

namespace {

std::string childSays() {
  support::RecordingWriter output;
  platform::ChildOptions options;
  options.program = conformance::testChildPath();
  options.arguments = {"window-station"};
  options.output = &output;
  auto child = platform::Child::start(std::move(options));
  if (!child) return "not started: " + child.error().text();
  auto exit = child->wait();
  return exit ? output.text() : "not waited for: " + exit.error().text();
}

TEST(WindowStation, TheSessionsStationIsVisibleAndSoIsAChildsOfIt) {
  // Windows and Wine alike put a process of a logged-on user (under Wine: every process, with a
  // display or without one) into the interactive WinSta0.
  auto visible = platform::windowStationVisible();
  ASSERT_TRUE(visible) << visible.error().text();
  EXPECT_TRUE(*visible);
  EXPECT_EQ(childSays(), "window-station 1\n");
}

TEST(WindowStation, AStationOfItsOwnHasNoVisibleSurfaces) {
  conformance::OwnWindowStation station;
  ASSERT_EQ(station.failure(), "");
  auto visible = platform::windowStationVisible();
  ASSERT_TRUE(visible) << visible.error().text();
  EXPECT_FALSE(*visible);
}

}  // namespace
