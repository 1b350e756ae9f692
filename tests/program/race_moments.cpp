#include "race_moments.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string_view>

#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/mutex_wait.h"
#include "support/standard/standard_machine.h"
#include "program/policy_restore_windows.h"
#include "program/run_windows.h"
#include "removal_fixture.h"
#include "whole_run_fixture.h"

namespace race_moments {
namespace {

using namespace std::chrono_literals;

constexpr const char* installDir = "C:\\Program Files\\Velmorant";
constexpr const char* productExe = "C:\\Program Files\\Velmorant\\Velmorant.exe";
constexpr const char* dataDir = "C:\\ProgramData\\Velmorant";
constexpr const char* roamingDir = "C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev";
constexpr const char* userLocal = "C:\\Users\\u1\\AppData\\Local";
// Where the other party puts what it moved out of the way: outside everything the product owns.
constexpr const char* aside = "C:\\Users\\u1\\Documents\\Beiseite";
constexpr const char* runKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* policyDir = "C:\\ProgramData\\Velmorant\\update-policy";
const std::string classesKey = "HKLM\\SOFTWARE\\Classes";
const std::string uninstallKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* holderImage = "C:\\Werkzeuge\\Mutex-Halter.exe";
constexpr const char* signedOffHive = "C:\\Users\\u2\\NTUSER.DAT";

bool atOrBelow(std::string_view path, std::string_view folder) {
  if (path.size() < folder.size() || !base::equalFold(path.substr(0, folder.size()), folder)) {
    return false;
  }
  return path.size() == folder.size() || path[folder.size()] == '\\';
}

bool fileCall(sim::Operation operation) {
  for (const sim::Operation file : std::initializer_list<sim::Operation>{
           "NtCreateFile", "GetFileInformationByHandleEx", "GetFileInformationByHandle", "ReadFile",
           "NtQueryDirectoryFile", "NtSetInformationFile", "MoveFileExW"}) {
    if (operation == file) return true;
  }
  return false;
}

// The registry's calls: the Reg* functions and the deletion through a key's own handle.
bool registryCall(sim::Operation operation) {
  return operation.startsWith("Reg") || operation == "NtDeleteKey";
}

bool processCall(sim::Operation operation) {
  for (const sim::Operation process : std::initializer_list<sim::Operation>{
           "EnumProcesses", "NtQuerySystemInformation", "OpenProcess", "QueryFullProcessImageNameW",
           "NtQueryInformationProcess", "TerminateProcess"}) {
    if (operation == process) return true;
  }
  return false;
}

using Calls = std::vector<sim::CallRecord>;

std::vector<std::size_t> where(const Calls& calls,
                               const std::function<bool(const sim::CallRecord&)>& matters) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (matters(calls[i])) found.push_back(i);
  }
  return found;
}

// The file calls on the folder, on anything below it, and on the folder that holds it.
std::function<std::vector<std::size_t>(const Calls&)> aroundFolder(std::string folder) {
  return [folder](const Calls& calls) {
    const std::string above = base::winpath::parent(folder);
    return where(calls, [&](const sim::CallRecord& call) {
      return fileCall(call.operation) &&
             (atOrBelow(call.subject, folder) || base::equalFold(call.subject, above));
    });
  };
}

// The call that creates or opens the mutex, one before and one after it, and a spread of the
// calls before it: once the program holds the mutex, another party can no longer take it first.
std::function<std::vector<std::size_t>(const Calls&)> beforeMutex(sim::Operation operation,
                                                                  std::string name,
                                                                  std::size_t spread) {
  return [operation, name, spread](const Calls& calls) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].operation != operation || calls[i].subject != name) continue;
      for (std::size_t k = spread; spread > 0 && k + 1 < i; k += spread) found.push_back(k);
      for (std::size_t k = i > 0 ? i - 1 : 0; k <= std::min(i + 1, calls.size() - 1); ++k) {
        found.push_back(k);
      }
      break;
    }
    return found;
  };
}

// The folder moved aside and a link left in its place, leading into the canary tree.
void redirectFolder(sim::Machine& machine, const std::string& folder, bool junction) {
  auto files = machine.fileSystem();
  (void)files.createFolder(aside);
  const std::string leaf = folder.substr(folder.rfind('\\') + 1);
  (void)files.rename(folder, std::string(aside) + "\\" + leaf);
  if (junction) {
    (void)files.createJunction(folder, whole_run::canaryRoot);
  } else {
    (void)files.createSymbolicLink(folder, whole_run::canaryRoot, true);
  }
}

bool anyRunProcess(sim::Machine& machine) {
  const auto processes = machine.processes();
  return std::any_of(processes.begin(), processes.end(), [](const sim::ProcessInfo& process) {
    return process.running() && process.imagePath == whole_run::programImage;
  });
}

// Another program opens the mutex (and with `own`, waits for it and owns it) and keeps it until
// the run's processes have ended; the act returns once the mutex is held.
void holdMutex(sim::Machine& machine, std::string name, bool own) {
  auto held = std::make_shared<std::promise<void>>();
  auto holding = held->get_future();
  machine.registerProgram(
      holderImage, [&machine, name, own, held](const std::vector<std::string>&) {
        auto created = own ? platform::openMutexForWaiting(name) : platform::createMutex(name);
        bool owned = false;
        if (created && own) {
          const auto waited = platform::waitForMutex(created->handle, 0ms);
          owned = waited && *waited != platform::MutexWait::timedOut;
        }
        held->set_value();
        while (anyRunProcess(machine)) platform::sleepFor(2ms);
        if (owned) (void)platform::releaseMutex(created->handle);
        return created ? 0 : 1;
      });
  if (machine.startProcess({.imagePath = holderImage,
                            .workingDirectory = base::winpath::parent(holderImage),
                            .token = {.elevated = true}})) {
    (void)holding.wait_for(5s);
  }
}

std::vector<Moment> makeCatalogue() {
  std::vector<Moment> moments;
  for (const auto& [folder, junction] : std::vector<std::pair<std::string, bool>>{
           {installDir, true}, {dataDir, true}, {roamingDir, false}, {userLocal, true}}) {
    moments.push_back(
        {.name = std::string(junction ? "Verbindungspunkt statt " : "Link statt ") + folder,
         .addresses = aroundFolder(folder),
         .act = [folder, junction](sim::Machine& machine) {
           redirectFolder(machine, folder, junction);
         }});
  }
  const auto onProgramFile = [](const Calls& calls) {
    return where(calls, [](const sim::CallRecord& call) {
      return (fileCall(call.operation) && (base::equalFold(call.subject, productExe) ||
                                           base::equalFold(call.subject, installDir))) ||
             (processCall(call.operation) && base::equalFold(call.subject, productExe));
    });
  };
  moments.push_back({.name = "anderes Programm statt Velmorant.exe",
                     .addresses = onProgramFile,
                     .act = [](sim::Machine& machine) {
                       auto files = machine.fileSystem();
                       (void)files.createFolder(aside);
                       (void)files.rename(productExe, std::string(aside) + "\\Velmorant.exe");
                       (void)files.writeFile(productExe, "MZ ein anderes Programm");
                     }});
  moments.push_back({.name = "Link auf den Kanarienvogel statt Velmorant.exe",
                     .addresses = onProgramFile,
                     .act = [](sim::Machine& machine) {
                       auto files = machine.fileSystem();
                       (void)files.remove(productExe);
                       (void)files.createSymbolicLink(
                           productExe, std::string(whole_run::canaryRoot) + "\\Velmorant.exe",
                           false);
                     }});
  moments.push_back({.name = "zweiter Velmorant-Prozess",
                     .addresses =
                         [](const Calls& calls) {
                           return where(calls, [](const sim::CallRecord& call) {
                             // Calls about the run's own processes are left out: how many of them
                             // there are depends on when the first launcher ends.
                             return call.operation == "EnumProcesses" ||
                                    ((processCall(call.operation) || fileCall(call.operation)) &&
                                     base::equalFold(call.subject, productExe));
                           });
                         },
                     .act =
                         [](sim::Machine& machine) {
                           // Only a program file that is there can be started.
                           const auto entry = machine.fileSystem().entry(productExe);
                           if (entry && !entry->directory && entry->reparseTag == 0) {
                             (void)machine.processEditor().addIdleProcess(productExe);
                           }
                         }});
  // A key of the plan swapped for a registry link to another program's key: deleting through
  // the link would delete that key, as RegDeleteKeyW follows a link named last.
  for (const auto& [key, target] : std::vector<std::pair<std::string, std::string>>{
           {classesKey + "\\ostrelremote", classesKey + "\\ostrelremote-alt"},
           {uninstallKey + "\\Ostrel Dizuza Davev",
            uninstallKey + "\\Ostrel Dizuza Davev Tools"}}) {
    moments.push_back({.name = "Registrierungslink statt " + key,
                       .addresses =
                           [key](const Calls& calls) {
                             return where(calls, [&](const sim::CallRecord& call) {
                               return registryCall(call.operation) && atOrBelow(call.subject, key);
                             });
                           },
                       .act =
                           [key, target](sim::Machine& machine) {
                             auto registry = machine.registry();
                             (void)registry.deleteKey(key);
                             (void)registry.createLink(key, target);
                           }});
  }
  // Another vendor takes over the URL scheme between the proof and the erase: the product's
  // handler goes and one of its own is registered under the same name. Only the handler that was
  // examined may go.
  moments.push_back(
      {.name = "anderer Hersteller registriert ostrelremote neu",
       .addresses =
           [](const Calls& calls) {
             return where(calls, [](const sim::CallRecord& call) {
               return registryCall(call.operation) &&
                      (atOrBelow(call.subject, classesKey + "\\ostrelremote") ||
                       atOrBelow(call.subject, classesKey + "\\ostrelremote.Velmorant-Entfernung-" +
                                                   std::string(32, '?')));
             });
           },
       .act =
           [](sim::Machine& machine) {
             auto registry = machine.registry();
             const std::string handler = classesKey + "\\ostrelremote";
             (void)registry.deleteKey(handler);
             (void)registry.setString(handler, "URL Protocol", "");
             (void)registry.setString(handler + "\\shell\\open\\command", "",
                                      "\"C:\\Program Files\\Kelvara Office\\kelvara.exe\" \"%1\"");
           }});
  moments.push_back(
      {.name = "Link auf den Kanarienvogel statt der Richtliniensicherung",
       .addresses =
           [](const Calls& calls) {
             return where(calls, [](const sim::CallRecord& call) {
               return fileCall(call.operation) && atOrBelow(call.subject, policyDir);
             });
           },
       .act =
           [](sim::Machine& machine) {
             auto files = machine.fileSystem();
             const std::string backup = std::string(policyDir) + "\\" + program::policyBackupName;
             (void)files.remove(backup);
             (void)files.createSymbolicLink(
                 backup, std::string(whole_run::canaryRoot) + "\\Tief\\monitor.json", false);
           }});
  // The owner of a signed-off profile swaps its hive file, once it has been examined and before
  // it is loaded, for another hive that registers the product too; once loaded, the system holds
  // the file. (Before the examination, the other hive is what the program examines and proves.)
  moments.push_back(
      {.name = "anderes NTUSER.DAT statt des geprüften",
       .addresses =
           [](const Calls& calls) {
             std::vector<std::size_t> found;
             bool examined = false;
             for (std::size_t i = 0; i < calls.size(); ++i) {
               if (!base::equalFold(calls[i].subject, signedOffHive)) continue;
               examined = examined || calls[i].operation == "CreateFileW";
               if (examined) found.push_back(i);
               if (calls[i].operation == "RegLoadKeyW") break;
             }
             return found;
           },
       .act =
           [](sim::Machine& machine) {
             auto files = machine.fileSystem();
             auto registry = machine.registry();
             (void)files.rename(signedOffHive, std::string(standard::signedOffUserProfile) +
                                                   "\\NTUSER-andere.DAT");
             (void)registry.createHiveFile(signedOffHive);
             (void)registry.setString(
                 std::string(signedOffHive) + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                 "VelmorantRemoteStatus", std::string("\"") + productExe + "\" --andere");
           }});
  moments.push_back(
      {.name = "Run-Wert VelmorantRemoteStatus neu geschrieben",
       .addresses =
           [](const Calls& calls) {
             return where(calls, [](const sim::CallRecord& call) {
               return call.operation.startsWith("Reg") && atOrBelow(call.subject, runKey);
             });
           },
       .act =
           [](sim::Machine& machine) {
             (void)machine.registry().setString(runKey, "VelmorantRemoteStatus",
                                                std::string("\"") + productExe + "\" --status");
           }});
  moments.push_back(
      {.name = "Einzellauf-Sperre von anderem Prozess gehalten",
       .addresses = beforeMutex("CreateMutexW", program::singleRunLockName, 64),
       .act = [](sim::Machine& machine) { holdMutex(machine, program::singleRunLockName, false); },
       .holds = program::singleRunLockName});
  moments.push_back(
      {.name = "Richtlinien-Mutex von anderem Prozess besessen",
       .addresses = beforeMutex("CreateMutexExW", program::policyMutexName, 0),
       .act = [](sim::Machine& machine) { holdMutex(machine, program::policyMutexName, true); },
       .holds = program::policyMutexName,
       .waits = true});
  return moments;
}

// The file identity a file system line ends with, " id=5EC0A1D2:51".
std::string_view identity(std::string_view line) {
  const auto at = line.rfind(" id=");
  return at == std::string_view::npos ? std::string_view() : line.substr(at);
}

bool persistent(const std::string& line) {
  return removal_fixture::entryPath(line) || line.starts_with("key ") ||
         line.starts_with("link ") || line.starts_with("value ");
}

}  // namespace

const std::vector<Moment>& catalogue() {
  static const std::vector<Moment> moments = makeCatalogue();
  return moments;
}

struct Armed::Record {
  mutable std::mutex mutex;
  bool fired = false;
  sim::SnapshotDiff own;
};

bool Armed::fired() const {
  std::lock_guard lock(record_->mutex);
  return record_->fired;
}

sim::SnapshotDiff Armed::own() const {
  std::lock_guard lock(record_->mutex);
  return record_->own;
}

Armed arm(sim::Machine& machine, const Moment& moment, const sim::CallRecord& at) {
  Armed armed;
  armed.record_ = std::make_shared<Armed::Record>();
  machine.at(
      at.operation,
      [&machine, act = moment.act, holds = moment.holds, record = armed.record_] {
        const auto before = machine.snapshot();
        act(machine);
        auto changes = sim::diff(before, machine.snapshot());
        if (!holds.empty()) {
          // The name stays the other party's until its program has noticed the run's end.
          const std::string line = "mutex " + holds;
          changes.added.insert(std::lower_bound(changes.added.begin(), changes.added.end(), line),
                               line);
        }
        std::lock_guard lock(record->mutex);
        record->fired = true;
        record->own = std::move(changes);
      },
      sim::When::onCall(at.occurrence), at.subject);
  return armed;
}

std::vector<std::string> ownLinesLost(const sim::SnapshotDiff& own,
                                      const std::vector<std::string>& planned,
                                      const sim::Snapshot& after) {
  std::vector<std::string> plannedPaths;
  std::vector<std::string_view> plannedIdentities;
  for (const auto& line : planned) {
    if (auto path = removal_fixture::entryPath(line)) {
      plannedPaths.push_back(*path);
      plannedIdentities.push_back(identity(line));
    }
  }
  std::vector<std::string> lost;
  for (const auto& line : own.added) {
    if (!persistent(line)) continue;
    if (std::binary_search(planned.begin(), planned.end(), line)) continue;
    if (auto path = removal_fixture::entryPath(line)) {
      // What the moment put where the product's entries were, and the product's own entries
      // wherever the moment moved them: the run reaches those through the handles it verified.
      const bool inPlan = std::any_of(plannedPaths.begin(), plannedPaths.end(),
                                      [&](const std::string& p) { return atOrBelow(*path, p); }) ||
                          std::find(plannedIdentities.begin(), plannedIdentities.end(),
                                    identity(line)) != plannedIdentities.end();
      if (inPlan) continue;
    }
    if (line.starts_with("link ")) {
      // A registry link where a key of the plan was may go as itself.
      const std::string key = line.substr(5);
      const bool inPlan = std::any_of(planned.begin(), planned.end(), [&](const std::string& p) {
        return p.starts_with("key ") && atOrBelow(key, std::string_view(p).substr(4));
      });
      if (inPlan) continue;
    }
    if (!std::binary_search(after.lines().begin(), after.lines().end(), line)) {
      lost.push_back(line);
    }
  }
  return lost;
}

std::vector<std::string> withoutOwnChanges(std::vector<std::string> outside,
                                           const sim::SnapshotDiff& own) {
  const auto ownProcess = [&](const std::string& line) {
    const auto id = line.rfind(" [");
    return line.starts_with("process ") && id != std::string::npos &&
           std::any_of(own.added.begin(), own.added.end(), [&](const std::string& added) {
             return added.starts_with("process ") && added.ends_with(line.substr(id));
           });
  };
  const auto movedByIt = [&](std::string_view path) {
    return std::any_of(own.removed.begin(), own.removed.end(), [&](const std::string& removed) {
      return removal_fixture::entryPath(removed) == path;
    });
  };
  std::erase_if(outside, [&](const std::string& entry) {
    if (entry.starts_with("changed: ")) return movedByIt(std::string_view(entry).substr(9));
    if (entry.starts_with("+ ")) {
      // A process the moment started, also once its image was moved into quarantine.
      return std::find(own.added.begin(), own.added.end(), entry.substr(2)) != own.added.end() ||
             ownProcess(entry.substr(2));
    }
    if (entry.starts_with("- ")) {
      return std::find(own.removed.begin(), own.removed.end(), entry.substr(2)) !=
             own.removed.end();
    }
    return false;
  });
  return outside;
}

}  // namespace race_moments
