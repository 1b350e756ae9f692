#pragma once
// CreateProcessW for a child whose standard streams are given handles, inheriting those handles
// and nothing else.

#include <windows.h>

#include <cstdint>

#include "base/result.h"
#include "platform/child.h"
#include "platform/win32/kernel_handle.h"

namespace platform::win32 {

// Inheritable handles of this process that become the child's standard streams; output and
// error may be the same handle.
struct ChildStreams {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

struct LaunchedProcess {
  KernelHandle process;
  std::uint32_t processId = 0;
};

// Starts the program of `options` with its command line, working directory, window flag and
// environment; the thread handle is closed at once.
base::Result<LaunchedProcess> launchProcess(const ChildOptions& options,
                                            const ChildStreams& streams);

}  // namespace platform::win32
