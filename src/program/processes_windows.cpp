#include "program/processes_windows.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/constants.h"
#include "platform/processes.h"
#include "platform/self.h"
#include "program/helper_windows.h"

namespace program {

base::Result<std::vector<std::uint32_t>> listPIDs() {
  std::size_t capacity = 1024;
  for (;;) {
    auto ids = platform::enumProcesses(capacity);
    if (!ids) return ids.error();
    // A full buffer may have been too small.
    if (ids->size() < capacity) return ids;
    capacity *= 2;
  }
}

namespace {

// What the image path given by the id alone said, before the process was opened.
struct Lead {
  std::string imagePath;
  ImageClaim claim;
};

// A process that ended by itself between its examination and the termination refuses the call
// (access denied) but is done all the same; only one still running keeps the failure.
base::Error terminate(const platform::ProcessHandle& process) {
  auto failure = platform::terminateProcess(process, 0);
  if (!failure.failed()) return failure;
  auto exitCode = platform::processExitCode(process);
  if (exitCode && *exitCode != platform::stillActive) return {};
  return failure;
}

}  // namespace

base::Error stopClients(const Layout& layout, const QuickSupportIdentity& quickSupport) {
  auto ids = listPIDs();
  if (!ids) return ids.error();
  const std::uint32_t self = platform::currentProcessId();
  std::vector<base::Error> failures;
  QuickSupportScreen screen(quickSupport);
  // Where the system names images by id, a process that cannot be the product's is passed over
  // without an open. Without that, or where it gives no answer, every process is opened.
  auto names = platform::ProcessImageNames::take();
  for (const auto id : *ids) {
    if (id == 0 || id == self) continue;
    std::optional<Lead> lead;
    if (names) {
      if (auto listed = names->imagePath(id)) {
        const auto claim = claimOfImage(*listed, layout, screen);
        if (claim == ImageClaim::none) continue;
        lead = Lead{std::move(*listed), claim};
      }
    }
    // Ended, protected or out of reach: not ours to judge.
    auto process = platform::openProcess(
        platform::processTerminate | platform::processQueryLimitedInformation, id);
    if (!process) continue;
    // The decision rests on what the handle shows: by now the id may name another process. Only
    // an image path equal to the one judged a moment ago keeps that judgement.
    auto imagePath = platform::queryProcessImagePath(*process);
    if (!imagePath) continue;
    const auto claim = lead && lead->imagePath == *imagePath
                           ? lead->claim
                           : claimOfImage(*imagePath, layout, screen);
    if (!ownsProcess(claim, *process, layout)) continue;
    failures.push_back(terminate(*process));
  }
  return base::Error::join(std::move(failures));
}

}  // namespace program
