// The worker's whole removal sequence in this process, for the Wine check of handles left open:
//   handle_count.exe
// contains itself as the worker does, then prints its handle count before the first run, after
// it, and after a second run on what the first one left; the exit code is the first run's.
//
// The count is GetProcessHandleCount's. Wine's always reads 0, so there the count comes from the
// system's handle table (NtQuerySystemInformation, SystemHandleInformation), whose entries carry
// their owner's process id; each line names the source it used.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "program/run_windows.h"
#include "program/stages.h"
#include "program/timings.h"
#include "program/worker_windows.h"

namespace {

constexpr auto systemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
constexpr NTSTATUS statusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// One entry of the system's handle table, as SystemHandleInformation returns it.
struct HandleEntry {
  ULONG ownerProcessId;
  BYTE objectType;
  BYTE flags;
  USHORT value;
  PVOID object;
  ACCESS_MASK access;
};

// This process's handle values in the system's handle table; empty when it cannot be read.
std::vector<USHORT> ownHandles() {
  std::vector<std::uint64_t> buffer(1 << 16);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const auto bytes = static_cast<ULONG>(buffer.size() * sizeof(buffer[0]));
    ULONG needed = 0;
    const NTSTATUS status =
        NtQuerySystemInformation(systemHandleInformation, buffer.data(), bytes, &needed);
    if (status == statusInfoLengthMismatch) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (status != 0) return {};
    // The count, then the entries at the alignment of a pointer.
    const auto* start = reinterpret_cast<const unsigned char*>(buffer.data());
    const ULONG entries = *reinterpret_cast<const ULONG*>(start);
    const auto* entry = reinterpret_cast<const HandleEntry*>(start + sizeof(void*));
    std::vector<USHORT> own;
    for (ULONG i = 0; i < entries; ++i) {
      if (entry[i].ownerProcessId == GetCurrentProcessId()) own.push_back(entry[i].value);
    }
    return own;
  }
  return {};
}

// NtQueryObject's type name or object name of one of this process's handles.
std::string objectText(USHORT value, OBJECT_INFORMATION_CLASS kind) {
  std::vector<std::uint64_t> buffer(512);
  ULONG needed = 0;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle value as the system lists it.
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
  if (NtQueryObject(handle, kind, buffer.data(),
                    static_cast<ULONG>(buffer.size() * sizeof(buffer[0])), &needed) != 0) {
    return "?";
  }
  // Both answers begin with a UNICODE_STRING.
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  std::string narrow;
  for (USHORT i = 0; i < text->Length / sizeof(WCHAR); ++i) {
    const WCHAR c = text->Buffer[i];
    narrow += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return narrow;
}

// The handles in `now` that `before` did not have, with their type and name.
void reportNew(const std::vector<USHORT>& before, const std::vector<USHORT>& now) {
  constexpr auto objectTypeInformation = static_cast<OBJECT_INFORMATION_CLASS>(2);
  for (const USHORT value : now) {
    if (std::find(before.begin(), before.end(), value) != before.end()) continue;
    program::printLine("  new handle " + std::to_string(value) + ": " +
                       objectText(value, objectTypeInformation) + " " +
                       objectText(value, ObjectNameInformation));
  }
}

// Prints the count at this moment and returns the handle values the table lists.
std::vector<USHORT> report(const char* moment) {
  DWORD count = 0;
  std::string source = "GetProcessHandleCount";
  std::vector<USHORT> own = ownHandles();
  if (GetProcessHandleCount(GetCurrentProcess(), &count) == 0 || count == 0) {
    count = static_cast<DWORD>(own.size());
    source = "system handle table";
  }
  program::printLine(std::string("handles ") + moment + ": " + std::to_string(count) + " (" +
                     source + ")");
  return own;
}

}  // namespace

// The startup code of -municode calls this; declared for -Wmissing-declarations.
int wmain();

int wmain() {
  // As the worker: its children die with it, and the job's handle stays open until it ends.
  if (auto error = program::containWorker(); error.failed()) {
    program::printLine("containWorker: " + error.text());
    return 2;
  }
  const program::Timings timings;
  const program::Stages stages;
  const auto start = report("start");
  const int exitCode = program::run(stages, timings);
  const auto afterFirst = report("after-first-run");
  reportNew(start, afterFirst);
  (void)program::run(stages, timings);
  reportNew(afterFirst, report("after-second-run"));
  return exitCode;
}
