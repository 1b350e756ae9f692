#include <chrono>

#include "platform/sim/calls.h"
#include "platform/system_time.h"

namespace platform {

UtcTime currentUtcTime() {
  // The simulated machine runs on the host's clock; the call cannot fail.
  (void)sim::checkpoint("GetSystemTime");
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto days = floor<std::chrono::days>(now);
  const year_month_day date(days);
  const hh_mm_ss time(now - days);
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

}  // namespace platform
