// Waiting for, owning and releasing a named mutex: ownership belongs to a thread, a wait times
// out while another thread owns it, and only the owner can release it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/error.h"
#include "platform/mutex_wait.h"
#include "platform/self.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t errorNotOwner = 288;

std::string uniqueName(const std::string& purpose) {
  return "Global\\OstrelConformance.Wait." + purpose + "." +
         std::to_string(platform::currentProcessId());
}

TEST(MutexWait, FreeMutexIsObtainedAndReleasedByItsOwnerOnly) {
  auto mutex = platform::openMutexForWaiting(uniqueName("free"));
  ASSERT_TRUE(mutex) << mutex.error().text();
  EXPECT_FALSE(mutex->alreadyExists);
  auto again = platform::openMutexForWaiting(uniqueName("free"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->alreadyExists);
  auto first = platform::waitForMutex(mutex->handle, 0ms);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, platform::MutexWait::obtained);
  // The owner may wait again; it then releases as often.
  auto second = platform::waitForMutex(again->handle, 0ms);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, platform::MutexWait::obtained);
  EXPECT_FALSE(platform::releaseMutex(mutex->handle).failed());
  EXPECT_FALSE(platform::releaseMutex(again->handle).failed());
  EXPECT_TRUE(base::hasWindowsCode(platform::releaseMutex(mutex->handle), errorNotOwner));
}

TEST(MutexWait, AnotherThreadsOwnershipTimesTheWaitOut) {
  const auto name = uniqueName("thread");
  std::promise<void> owned;
  std::promise<void> done;
  std::promise<base::Error> foreignRelease;
  auto mine = platform::openMutexForWaiting(name);
  ASSERT_TRUE(mine);
  std::thread holder([&] {
    auto theirs = platform::openMutexForWaiting(name);
    const bool obtained = theirs && platform::waitForMutex(theirs->handle, 0ms);
    // Told either way, so that a failure shows in the waits below rather than as a hang.
    owned.set_value();
    if (!obtained) return;
    done.get_future().wait();
    (void)platform::releaseMutex(theirs->handle);
  });
  ASSERT_EQ(owned.get_future().wait_for(10s), std::future_status::ready);
  auto busy = platform::waitForMutex(mine->handle, 100ms);
  ASSERT_TRUE(busy) << busy.error().text();
  EXPECT_EQ(*busy, platform::MutexWait::timedOut);
  EXPECT_TRUE(base::hasWindowsCode(platform::releaseMutex(mine->handle), errorNotOwner));
  done.set_value();
  holder.join();
  auto free = platform::waitForMutex(mine->handle, 5000ms);
  ASSERT_TRUE(free);
  EXPECT_EQ(*free, platform::MutexWait::obtained);
  EXPECT_FALSE(platform::releaseMutex(mine->handle).failed());
}

}  // namespace
