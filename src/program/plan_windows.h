#pragma once
// Planning: from the discovered folders, every item of the product that the removal may touch.
// Installation folders count as the product's only when they hold one of its program files as a
// regular file (or hold nothing), runtime folders only when their executable is present. A folder
// whose marker or runtime executable is there but cannot be read stays unplanned and is reported,
// so that the run cannot end as a success and a later run can still judge it.

#include <initializer_list>
#include <string_view>

#include "base/error.h"
#include "program/layout.h"

namespace program {

struct PlanOutcome {
  Plan items;
  // Every planning failure joined, in the order they arose.
  base::Error error;
};

// The product's items in what discovery `found`. Never stops early: a folder that could not be
// judged stays out of the plan with its failure.
PlanOutcome plan(const Discovery& found);

// Appends `folder` to trees and the join of `folder` with each name, in order, to images.
void addRuntime(Plan& planned, std::string_view folder,
                std::initializer_list<std::string_view> names);

// Appends the product's shortcuts in `folder` to links; the technician app's only when asked.
void addLinks(Plan& planned, std::string_view folder, bool withTechnician);

}  // namespace program
