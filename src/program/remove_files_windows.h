#pragma once
// The file removal pass over everything the layout names: shortcuts, whole trees, the
// quick-support data of every profile, the product's data folders and last the installation
// folders. A missing item counts as removed, so the pass can run again at any time and then
// retries only what is still there.

#include "base/error.h"
#include "program/layout.h"

namespace program {

// Runs every step whatever the earlier ones returned and returns all failures joined, in step
// order. `keepPolicy` (the policy restore failed in this run) keeps the policy backup for review.
// With `layout.unified`, the installation folders go only when every earlier step succeeded.
base::Error removeFiles(const Layout& layout, bool keepPolicy);

}  // namespace program
