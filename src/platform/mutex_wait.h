#pragma once
// A named mutex that is waited for and owned, shared with a process of another account: opened
// with only the rights a wait and a release need, since a mutex created by LocalSystem refuses the
// full access that CreateMutexW asks for.

#include <chrono>
#include <string_view>

#include "base/result.h"
#include "platform/mutex.h"

namespace platform {

// CreateMutexExW, not initially owned, with SYNCHRONIZE | MUTEX_MODIFY_STATE.
base::Result<CreatedMutex> openMutexForWaiting(std::string_view name);

enum class MutexWait {
  obtained,
  // The owner ended without releasing it; it is owned now all the same.
  abandoned,
  timedOut,
};

// WaitForSingleObject; WAIT_FAILED is an error.
base::Result<MutexWait> waitForMutex(const MutexHandle& mutex, std::chrono::milliseconds timeout);
// ReleaseMutex: only on the thread that owns it.
base::Error releaseMutex(const MutexHandle& mutex);

}  // namespace platform
