#include <windows.h>

#include <algorithm>

#include "platform/clock.h"

namespace platform {

void sleepFor(std::chrono::nanoseconds duration) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  // Sleep takes at most INFINITE - 1 milliseconds at a time.
  while (left > 0) {
    const auto piece = std::min<long long>(left, INFINITE - 1);
    Sleep(static_cast<DWORD>(piece));
    left -= piece;
  }
}

}  // namespace platform
