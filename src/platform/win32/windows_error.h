#pragma once
// The one place where each kind of Windows failure report becomes our error value. Every backend
// function converts through these, so the Windows code always stays reachable.

#include <windows.h>
#include <winternl.h>

#include "base/error.h"
#include "platform/constants.h"
#include "platform/errors.h"

namespace platform::win32 {

// A BOOL or handle result that reported failure: the calling thread's last error.
base::Error lastError();
// A registry function's return value; ERROR_SUCCESS is no error.
base::Error fromStatus(LSTATUS status);
// A native API status, mapped to its Windows error code; success codes are no error.
base::Error fromNtStatus(NTSTATUS status);
// A COM result; a wrapped Win32 code is unwrapped, success codes are no error.
base::Error fromHResult(HRESULT result);

}  // namespace platform::win32
