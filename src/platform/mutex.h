#pragma once
// Named mutexes, machine-wide with the "Global\" prefix.

#include <string_view>

#include "base/result.h"
#include "platform/handle.h"

namespace platform {

struct CreatedMutex {
  MutexHandle handle;
  // CreateMutexW reported ERROR_ALREADY_EXISTS: the name was open elsewhere; the handle is valid.
  bool alreadyExists = false;
};

// CreateMutexW without security attributes, not initially owned.
base::Result<CreatedMutex> createMutex(std::string_view name);

}  // namespace platform
