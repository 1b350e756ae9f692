#pragma once
// The run's discovery and planning as tests take them: a layout with the discovery in it, then
// its plan filled beside it, so that a test can change either before the stages read it.

#include <utility>

#include "base/result.h"
#include "program/discovery_windows.h"
#include "program/layout.h"
#include "program/plan_windows.h"

namespace testing_support {

// What discovery found on the current machine, with nothing planned yet.
inline base::Result<program::Layout> discoverLayout() {
  auto found = program::discover();
  if (!found) return found.error();
  return program::Layout{std::move(*found), {}};
}

// Plans from the discovery in `layout` into its plan; the planning failures.
inline base::Error planInto(program::Layout& layout) {
  auto outcome = program::plan(layout);
  static_cast<program::Plan&>(layout) = std::move(outcome.items);
  return outcome.error;
}

}  // namespace testing_support
