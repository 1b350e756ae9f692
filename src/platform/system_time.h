#pragma once
// The current time of the machine's clock in UTC, to the second.

namespace platform {

struct UtcTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// GetSystemTime on Windows.
UtcTime currentUtcTime();

}  // namespace platform
