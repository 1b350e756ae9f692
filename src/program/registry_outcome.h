#pragma once
// What the registry stage leaves behind: its failures, and the entries that stayed in a readable
// hive because a call failed on them, proven the product's or not yet read. Only those need the
// product's files to be proven again by the next run; a hive that cannot be read at all names
// none.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace program {

struct StayedRegistration {
  // The product's program file that the registered command starts, lexically cleaned; empty
  // when a call failed before the command could be read, so that any of the images may be it.
  std::string image;
  // The entry relative to its hive: the key, and for a value alone the value after it.
  std::string registration;
  // The entry is looked for only while the plan holds the unified-service marker.
  bool unifiedOnly = false;
};

struct RegistryOutcome {
  base::Error error;
  std::vector<StayedRegistration> stayed;

  RegistryOutcome() = default;
  // A failure that leaves nothing proven behind.
  RegistryOutcome(base::Error failure) : error(std::move(failure)) {}  // NOLINT: implicit
  RegistryOutcome(base::Error failure, StayedRegistration proven) : error(std::move(failure)) {
    stayed.push_back(std::move(proven));
  }

  // The failures joined in order, every stayed registration kept.
  static RegistryOutcome join(std::vector<RegistryOutcome> parts) {
    RegistryOutcome joined;
    std::vector<base::Error> failures;
    for (auto& part : parts) {
      failures.push_back(std::move(part.error));
      for (auto& proven : part.stayed) joined.stayed.push_back(std::move(proven));
    }
    joined.error = base::Error::join(std::move(failures));
    return joined;
  }

  // Read like the stage's error.
  explicit operator bool() const noexcept { return error.failed(); }
  bool ok() const noexcept { return error.ok(); }
  std::string text() const { return error.text(); }
  std::span<const base::Error> children() const noexcept { return error.children(); }
};

}  // namespace program
