#pragma once
// Ending the product's running processes: one pass over every process of the machine.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "program/layout.h"
#include "program/quick_support_windows.h"

namespace program {

// The ids of all processes in the order the system reports them; the buffer doubles from 1,024
// ids until the system leaves part of it unfilled.
base::Result<std::vector<std::uint32_t>> listPIDs();

// Terminates (exit code 0) every process but this one that belongs to the product. Processes that
// cannot be opened or examined are left alone silently; failed terminations are joined, except
// for a process that has ended meanwhile. The pass neither waits for the processes to end nor
// lists them again; an image it found to be no quick-support copy it does not examine again for
// another process. Where the system gives a process's image path by its id, only a process whose
// image may be the product's is opened. Product processes of LocalSystem open only once this
// process has enabled the debug privilege.
base::Error stopClients(const Layout& layout,
                        const QuickSupportIdentity& quickSupport = publishedQuickSupport());

}  // namespace program
