#include <windows.h>

#include "platform/system_time.h"

namespace platform {

UtcTime currentUtcTime() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace platform
