// Every platform call of a whole run, failed one at a time: the call's address (operation,
// subject, occurrence) comes from the fault-free run, and the same whole run is repeated with
// that one call failing, then once more without a fault on the same machine. Whatever failed,
// nothing outside the plan may change, a failure may not pass for success, and the next run must
// finish the removal; only a fault that kept a whole hive from being read may leave that hive's
// entries, which nothing proved, for the next run to report as foreign.
//
// The addresses are split into shards, each a test of its own, so that they run in parallel; the
// sweep runs in both modes, the user's and a deployment tool's.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/sim/power_shell_program.h"
#include "platform/sim/service_editor.h"
#include "whole_run_fixture.h"

namespace {

constexpr int shards = 8;

// The error each call fails with: what Windows returns where the program's handling depends on
// it, otherwise a generic failure.
struct Failure {
  sim::Operation operation;
  std::uint32_t code;
};
constexpr std::uint32_t genericFailure = 31;  // ERROR_GEN_FAILURE
constexpr Failure failures[] = {
    {"NtCreateFile", 32},                 // ERROR_SHARING_VIOLATION: the file is in use
    {"NtSetInformationFile", 5},          // ERROR_ACCESS_DENIED: deletion or rename refused
    {"GetFileInformationByHandleEx", 5},  // ERROR_ACCESS_DENIED
    {"GetFileInformationByHandle", 5},    // ERROR_ACCESS_DENIED
    {"NtQueryDirectoryFile", 5},          // ERROR_ACCESS_DENIED
    {"ReadFile", 5},                      // ERROR_ACCESS_DENIED (stdin: see below)
    {"WriteFile", 109},                   // ERROR_BROKEN_PIPE: the launcher is gone
    {"RegOpenKeyExW", 5},
    {"RegQueryValueExW", 5},
    {"RegQueryInfoKeyW", 5},
    {"RegEnumKeyExW", 5},
    {"RegDeleteKeyW", 5},
    {"NtDeleteKey", 5},  // ERROR_ACCESS_DENIED: STATUS_CANNOT_DELETE
    {"RegDeleteValueW", 5},
    {"RegLoadKeyW", 32},   // the hive file is in use
    {"RegUnLoadKeyW", 5},  // a key below the mount is open
    {"RegRenameKey", 5},
    {"OpenSCManagerW", 5},
    {"OpenServiceW", 5},
    {"QueryServiceConfigW", 5},
    {"QueryServiceConfig2W", 5},
    {"DeleteService", 1072},   // ERROR_SERVICE_MARKED_FOR_DELETE
    {"ControlService", 1061},  // ERROR_SERVICE_CANNOT_ACCEPT_CTRL
    {"OpenProcess", 5},
    {"QueryFullProcessImageNameW", 5},
    {"NtQuerySystemInformation", 87},  // STATUS_INVALID_CID: the process has gone
    {"TerminateProcess", 5},
    {"CreateProcessW", 2},  // ERROR_FILE_NOT_FOUND
    {"CreateMutexW", 5},
    {"CreateMutexExW", 5},
    {"ShellExecuteW", 5},  // its own value: SE_ERR_ACCESSDENIED, the user declined
    {"SHGetKnownFolderPath", 2},
};

std::uint32_t failureCode(const sim::CallRecord& call) {
  if (call.operation == "ReadFile" && call.subject == "stdin") return 109;
  for (const auto& failure : failures) {
    if (failure.operation == call.operation) return failure.code;
  }
  return genericFailure;
}

// Calls whose failure the program's rules ignore, counted apart: the run may still end with 0.
// After any other fault it may end with 0 only with the removal complete and confirmed, as when
// a later try or the next pass recovered.
struct Ignored {
  sim::Operation operation;
  std::string_view why;
};
constexpr Ignored ignored[] = {
    {"CloseHandle", "a handle that fails to close is not retried or reported"},
    {"RegCloseKey", "likewise for a registry key"},
    {"CloseServiceHandle", "likewise for a service handle"},
    {"ReleaseMutex", "the mutex is released by closing its handle as well"},
    {"Sleep", "a pause cannot fail"},
    {"GetDriveTypeW", "cannot fail; the type it returns is checked"},
    {"WriteConsoleW", "the launcher's own console text is shown again in the box"},
    {"MessageBoxW",
     "a confirmation that cannot be shown counts as No: nothing changes and the "
     "launcher ends with 0; an outcome box that cannot be shown changes no exit code"},
};

// Calls whose failure the rules leave unexplained: the run ends with 1, and the user sees no
// more than the general failure box, if any.
struct Silent {
  sim::Operation operation;
  std::string_view subject;  // empty: any
  std::string_view why;
};
constexpr Silent silent[] = {
    {"GetModuleFileNameW", "", "without its own path the program ends with 1 and shows nothing"},
    {"GetTokenInformation", "",
     "a token that cannot be read counts as not elevated: the worker ends "
     "with 1 without output"},
    {"ReadFile", "stdin", "a failed read of the handshake leaves no handshake: exit 1, no output"},
    {"CreateProcessW", whole_run::programImage,
     "a worker that cannot be started or waited for "
     "gives the general failure box"},
    {"WaitForSingleObject", whole_run::programImage, "likewise"},
};

bool failureSilent(const sim::CallRecord& call) {
  return std::any_of(std::begin(silent), std::end(silent), [&](const Silent& rule) {
    return rule.operation == call.operation &&
           (rule.subject.empty() || rule.subject == call.subject);
  });
}

bool failureIgnored(const sim::CallRecord& call) {
  return std::any_of(std::begin(ignored), std::end(ignored),
                     [&](const Ignored& rule) { return rule.operation == call.operation; });
}

std::size_t addressHash(const sim::CallRecord& call) {
  return std::hash<std::string>{}(std::string(call.operation.name()) + '\n' + call.subject + '\n' +
                                  std::to_string(call.occurrence));
}

// By the address, not by the position in the run: threads may order some calls differently.
int shardOf(const sim::CallRecord& call) { return static_cast<int>(addressHash(call) % shards); }

// Under the sanitizers a run costs several times as much: there the suite sweeps a fixed third of
// the addresses, and ODD_FULL_FAULT_SWEEP=1 sweeps them all.
std::size_t sampling() {
#if defined(__SANITIZE_ADDRESS__)
  const char* full = std::getenv("ODD_FULL_FAULT_SWEEP");
  return full != nullptr && std::string_view(full) == "1" ? 1 : 3;
#else
  return 1;
#endif
}

bool sampled(const sim::CallRecord& call) { return addressHash(call) / shards % sampling() == 0; }

std::string addressText(const sim::CallRecord& call) {
  return std::string(call.operation.name()) + " \"" + call.subject + "\" #" +
         std::to_string(call.occurrence);
}

// Whether the user learns more than the fault-free run tells: a line of its own on the console,
// or a box of its own other than the general failure box (which only repeats the console). The
// unattended closing line names the outcome only, not what went wrong.
bool failureShown(const whole_run::Outcome& outcome, const whole_run::Outcome& reference) {
  std::istringstream lines(outcome.console);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("Ergebnis: ")) continue;
    if (!line.empty() && reference.console.find(line + "\n") == std::string::npos) return true;
  }
  return std::any_of(outcome.boxes.begin(), outcome.boxes.end(), [&](const sim::BoxRecord& box) {
    const bool known =
        std::any_of(reference.boxes.begin(), reference.boxes.end(),
                    [&](const sim::BoxRecord& seen) { return seen.text == box.text; });
    return !known && !box.text.starts_with("Entfernung noch nicht vollständig bestätigt.");
  });
}

struct Sweep {
  std::size_t faults = 0;
  std::size_t ignoredFaults = 0;
  std::size_t stalls = 0;
  // Faults after which the run still removed everything and ended with 0.
  std::size_t recovered = 0;
  // Faulted runs that left part of the removal to the next run, which then ran.
  std::size_t secondRuns = 0;
  // Faults that kept the registry stage from reading a whole hive: what that hive registers is
  // never proven, so the product's files go and the next run reports its entries as foreign.
  std::size_t unexaminedHives = 0;
  std::vector<std::string> findings;
};

void add(std::vector<std::string>& to, const std::string& what,
         const std::vector<std::string>& lines) {
  std::ostringstream text;
  text << what;
  for (std::size_t i = 0; i < lines.size() && i < 6; ++i) text << "\n    " << lines[i];
  if (lines.size() > 6) text << "\n    … " << lines.size() - 6 << " more";
  to.push_back(text.str());
}

// Whether the fault kept a whole hive from being read: the profile list, or a profile's hive root
// under HKEY_USERS. No command of that hive was read, so nothing proves its entries and nothing
// is kept for them.
bool hiveUnexamined(const sim::CallRecord& call) {
  static const std::regex hiveRoot(
      R"(^(HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList|HKU\\S-1-[0-9-]+)$)",
      std::regex::icase);
  return call.operation.startsWith("Reg") && std::regex_match(call.subject, hiveRoot);
}

// The next run after such a fault: it ends with 1, reports only the hive's entries as foreign, and
// leaves nothing but registry entries.
bool foreignEntriesOnly(const whole_run::Outcome& again, const std::vector<std::string>& left,
                        const whole_run::WholeRun& run) {
  if (again.exitCode != 1) return false;
  const auto& progress = whole_run::WholeRun::reference(run.mode(), run.deletion()).console;
  const auto verdict = progress.rfind("Die geprüften");
  if (verdict == std::string::npos || !again.console.starts_with(progress.substr(0, verdict))) {
    return false;
  }
  std::istringstream lines(again.console.substr(verdict));
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    if (line.empty() || line == "Ergebnis: Entfernung nicht vollständig (Exitcode 1).") continue;
    // In a signed-off profile's hive the report names the profile first.
    if (line.starts_with("Abgemeldetes Profil ")) line.erase(0, line.find(": ") + 2);
    if (!line.starts_with("abweichendes registriertes Programm bleibt erhalten: ")) return false;
    any = true;
  }
  return any && std::all_of(left.begin(), left.end(), [](const std::string& item) {
           return item.starts_with("value ") || item.starts_with("key ");
         });
}

// One faulted run and the fault-free run after it; what went wrong, nothing when all is well.
std::vector<std::string> sweepOne(whole_run::WholeRun& run, bool faultIgnored, bool faultSilent,
                                  bool unexamined, Sweep& sweep) {
  const auto& reference = whole_run::WholeRun::reference(run.mode(), run.deletion());
  const bool unattended = run.mode() == whole_run::Mode::unattended;
  std::vector<std::string> found;
  const auto outcome = run.start();
  run.expectSettled();
  if (unattended && !outcome.boxes.empty()) {
    add(found, "showed a box with no one to answer it", {outcome.boxes[0].text});
  }
  if (const auto outside = run.outsideThePlan(outcome.changes); !outside.empty()) {
    add(found, "changed outside the plan", outside);
  }
  // A failure the program recovered from (a later try, a silent optional read) may end with 0,
  // but only with the whole removal done and confirmed.
  if (outcome.exitCode == 0) {
    if (faultIgnored && outcome.changes.empty()) {
      // Declined: nothing was removed, and nothing had to be.
    } else if (const auto left = run.leftToRemove(outcome.changes); !left.empty()) {
      add(found, "ended with 0 with items left", left);
    } else if (outcome.receipts != 1) {
      add(found, "ended with 0 without the receipt", {outcome.console});
    } else if (!faultIgnored) {
      ++sweep.recovered;
    }
  }
  if (outcome.exitCode != 0 && !faultSilent && !failureShown(outcome, reference)) {
    add(found, "failed with " + std::to_string(outcome.exitCode) + " and nothing shown", {});
  }
  // A machine left as seeded, or as the fault-free run leaves it, needs no second look: the
  // fault-free run, and the run after it, are checked on their own.
  // The log of an unattended run differs in every run (its times); it is in that mode's plan.
  const auto withoutLog = [unattended](std::vector<std::string> lines) {
    if (unattended) std::erase_if(lines, whole_run::WholeRun::deploymentLogLine);
    return lines;
  };
  if (outcome.changes.empty() ||
      (withoutLog(outcome.changes.added) == withoutLog(reference.changes.added) &&
       outcome.changes.removed == reference.changes.removed)) {
    return found;
  }
  ++sweep.secondRuns;
  run.machine().clearFaults();
  const auto again = run.start();
  run.expectSettled();
  if (const auto outside = run.outsideThePlan(again.changes); !outside.empty()) {
    add(found, "the next run changed outside the plan", outside);
  }
  if (unexamined && foreignEntriesOnly(again, run.leftToRemove(again.changes), run)) {
    ++sweep.unexaminedHives;
    return found;
  }
  const std::uint32_t restartPending = unattended ? 3010 : 5;
  if (again.exitCode != 0 && again.exitCode != restartPending) {
    add(found, "the next run ended with " + std::to_string(again.exitCode), {again.console});
  }
  if (const auto left = run.leftToRemove(again.changes); !left.empty()) {
    add(found, "left after the next run", left);
  }
  return found;
}

// The mode, the Windows version's deletion (the newest, and Windows 7, whose removal takes the
// fallbacks of deletion) and the shard.
class FaultSweep
    : public ::testing::TestWithParam<std::tuple<whole_run::Mode, sim::DeletionSemantics, int>> {};

TEST_P(FaultSweep, EveryCallFailingLeavesThePlanIntactAndIsFinishedByTheNextRun) {
  const auto [mode, deletion, shard] = GetParam();
  const auto& reference = whole_run::WholeRun::reference(mode, deletion);
  ASSERT_EQ(reference.exitCode, 0u) << reference.console;
  const auto& calls = reference.calls;
  const auto began = std::chrono::steady_clock::now();
  Sweep sweep;
  for (const auto& call : calls) {
    if (shardOf(call) != shard || !sampled(call)) continue;
    const bool faultIgnored = failureIgnored(call);
    {
      whole_run::WholeRun run(mode, deletion);
      run.machine().fail(call.operation, failureCode(call), sim::When::onCall(call.occurrence),
                         call.subject);
      for (auto& finding :
           sweepOne(run, faultIgnored, failureSilent(call), hiveUnexamined(call), sweep)) {
        sweep.findings.push_back(addressText(call) + ": " + finding);
      }
      ++(faultIgnored ? sweep.ignoredFaults : sweep.faults);
    }
    // A child that never ends by itself, at each start of sc.exe and Windows PowerShell.
    if (call.operation == "CreateProcessW" &&
        (call.subject == sim::serviceControlProgram || call.subject == sim::powerShellProgram)) {
      whole_run::WholeRun run(mode, deletion);
      run.stallChild(call.subject, call.occurrence);
      for (auto& finding : sweepOne(run, false, false, false, sweep)) {
        sweep.findings.push_back(addressText(call) + " stalled: " + finding);
      }
      ++sweep.stalls;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  std::cout << (mode == whole_run::Mode::unattended ? "unattended " : "interactive ")
            << (deletion == sim::DeletionSemantics::legacy ? "Windows 7 " : "")
            << "fault sweep shard " << shard << " of " << shards << ": N=" << calls.size()
            << " calls in the fault-free run; " << sweep.faults << " faults, "
            << sweep.ignoredFaults << " at calls whose failure is ignored, " << sweep.stalls
            << " stalled children; " << sweep.recovered << " runs recovered and ended with 0; "
            << sweep.unexaminedHives << " hives left unexamined; " << sweep.secondRuns
            << " second runs; 1 in " << sampling() << " addresses swept; in " << took.count()
            << " s\n";
  for (const auto& finding : sweep.findings) ADD_FAILURE() << finding;
}

std::string sweepName(const ::testing::TestParamInfo<FaultSweep::ParamType>& shard) {
  const bool unattended = std::get<0>(shard.param) == whole_run::Mode::unattended;
  return std::string(unattended ? "Unattended" : "Interactive") +
         std::to_string(std::get<2>(shard.param));
}

INSTANTIATE_TEST_SUITE_P(
    Shards, FaultSweep,
    ::testing::Combine(::testing::Values(whole_run::Mode::interactive, whole_run::Mode::unattended),
                       ::testing::Values(sim::DeletionSemantics::posixIgnoringReadonly),
                       ::testing::Range(0, shards)),
    sweepName);
INSTANTIATE_TEST_SUITE_P(Windows7Shards, FaultSweep,
                         ::testing::Combine(::testing::Values(whole_run::Mode::interactive),
                                            ::testing::Values(sim::DeletionSemantics::legacy),
                                            ::testing::Range(0, shards)),
                         sweepName);

}  // namespace
