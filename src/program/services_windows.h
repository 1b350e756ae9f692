#pragma once
// The product's Windows services: stopped and deleted only once the program each is configured
// to start is proven to be a planned product executable of the expected name, and confirmed gone
// at the end of the run. Also `hidden`, the one way the worker prepares a child process.

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/child.h"
#include "platform/handle.h"
#include "program/layout.h"
#include "program/timings.h"

namespace program {

// The product's services, in the order they are handled; names compared exactly.
inline constexpr std::array<std::string_view, 3> serviceNames = {"Velmorant", "VelmorantMonitor",
                                                                 "Ostrel Dizuza Davev"};

// How long waiting for a child's output may go on once it exited or its deadline ended.
inline constexpr std::chrono::seconds hiddenOutputGrace{1};

// A child of `program` with `arguments`, not yet started: no window, the program's folder as
// working directory, terminated when `deadline` is done. The caller may still set its input,
// environment and output; `deadline` must outlive the child.
platform::ChildOptions hidden(base::Context& deadline, std::string_view program,
                              std::vector<std::string> arguments);

// Whether the split configured command line `arguments` of service `name` starts a planned
// product executable carrying a file name expected for that service.
bool serviceImage(std::string_view name, const std::vector<std::string>& arguments,
                  const Layout& layout);

// Stops (with sc.exe) and deletes every product service whose program is confirmed; every
// failure joined, in the order they arose.
base::Error removeServices(const platform::ServiceManagerHandle& connection, const Layout& layout,
                           const Timings& timings = {});

// No error once none of the services exists; otherwise, after polling for the verification
// timeout, one error naming those that remain.
base::Error verifyServices(const platform::ServiceManagerHandle& connection,
                           const Timings& timings = {});

}  // namespace program
