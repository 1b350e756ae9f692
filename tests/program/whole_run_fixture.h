#pragma once
// The whole program run on the standard machine with everything the product can leave there, and
// with bystanders the run must not touch: the user starts the downloaded program without rights,
// consents to elevation and confirms; the real stages run with short time limits, and the
// receipt reaches a real HTTPS test server on 127.0.0.1 that confirms it.
//
//   whole_run::WholeRun run;                     // seeded, nothing has run yet
//   run.machine().fail("ReadFile", 5, sim::When::onCall(1), path);
//   const auto outcome = run.start();            // the whole run, as the user sees it
//   EXPECT_THAT(run.outsideThePlan(outcome.changes), IsEmpty());
//   run.expectSettled();                         // checks every scenario ends with
//
// What the run may change is learnt, not listed: the changes of a fault-free run on a freshly
// seeded machine (reference(), computed once per test program) are the plan, and any run's
// changes must lie within them.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "nothing_left_open.h"
#include "platform/sim/file_system_editor.h"
#include "platform/sim/machine.h"
#include "platform/sim/network.h"
#include "platform/sim/snapshot.h"
#include "program/stages.h"
#include "program/timings.h"

namespace whole_run {

// Where the user saved the download.
inline constexpr const char* programImage =
    "C:\\Users\\u1\\Downloads\\Ostrel-Dizuza-Davev-entfernen.exe";
// A tree outside everything the product owns, reached through links inside the product's folders.
inline constexpr const char* canaryRoot = "C:\\Kanarienvogel";

// How the program is started: by the user, who consents to elevation and confirms; or by a
// deployment tool, elevated as LocalSystem in session 0 with `--unattended`, its output redirected.
enum class Mode { interactive, unattended };
// For test names and messages.
inline void PrintTo(Mode mode, std::ostream* out) {
  *out << (mode == Mode::unattended ? "unattended" : "interactive");
}

// What the user saw of one run.
struct Outcome {
  // The last launcher's exit code: the elevated copy's, or the first start's when no elevated
  // copy ran.
  std::uint32_t exitCode = 99;
  // What that launcher wrote, in order: on its console the relayed worker output; its own lines
  // on standard error; unattended, everything on its redirected standard output.
  std::string console;
  // The worker's own standard output (empty when no worker ran).
  std::string workerOutput;
  std::vector<sim::BoxRecord> boxes;
  // The machine since seeding (for a second run: still since seeding, not since the first run).
  sim::SnapshotDiff changes;
  // Every platform call of the run by its address, in the order they were made.
  std::vector<sim::CallRecord> calls;
  // Receipts the management server received during the run.
  std::size_t receipts = 0;
};

class WholeRun {
 public:
  // Seeds the machine, deleting files as the Windows version of `deletion` does; runs nothing.
  explicit WholeRun(
      Mode mode = Mode::interactive,
      sim::DeletionSemantics deletion = sim::DeletionSemantics::posixIgnoringReadonly);
  ~WholeRun();
  WholeRun(const WholeRun&) = delete;
  WholeRun& operator=(const WholeRun&) = delete;

  sim::Machine& machine() { return machine_; }
  Mode mode() const { return mode_; }
  sim::DeletionSemantics deletion() const { return deletion_; }

  // The user starts the program; returns once every process the run started has ended.
  Outcome start();

  // The `occurrence`-th start (counted from now) of sc.exe or Windows PowerShell never ends by
  // itself: a stalled child, ended only by its deadline or its job.
  void stallChild(const std::string& image, std::uint64_t occurrence);

  // Lines of `changes` that the fault-free run does not make: additions it does not make (other
  // than quarantined program files and URL handlers of the plan left under their marker name) and
  // removals it does not make. Empty when the run stayed within the plan. Canary and bystander
  // files are checked byte for byte on the machine too.
  std::vector<std::string> outsideThePlan(const sim::SnapshotDiff& changes);
  // Removals of the fault-free run that `changes` lacks: what is still left to remove.
  std::vector<std::string> leftToRemove(const sim::SnapshotDiff& changes) const;

  // Checks that every whole run ends with, whatever happened in it: no process of the run is
  // still running. What the run holds open (handles, hives, mutexes, children) is checked when
  // the fixture ends.
  void expectSettled();

  // The fault-free run on a freshly seeded machine, computed once for each mode and deletion.
  static const Outcome& reference(
      Mode mode = Mode::interactive,
      sim::DeletionSemantics deletion = sim::DeletionSemantics::posixIgnoringReadonly);
  // The log an unattended run writes; in the plan of that mode only, whatever it holds.
  static bool deploymentLogLine(const std::string& line);

 private:
  Mode mode_;
  sim::DeletionSemantics deletion_;
  // Declared before the machine: a worker thread still running while the machine ends may use
  // them.
  program::Timings timings_;
  program::Stages stages_;
  sim::CurrentNetwork network_;
  sim::Machine machine_;
  sim::CurrentMachine scope_{machine_};
  NothingLeftOpen nothingLeftOpen_{machine_};
  sim::Snapshot seeded_;
  struct Stall;
  std::shared_ptr<Stall> stall_;
  std::vector<std::pair<std::string, std::string>> untouchable_;
};

}  // namespace whole_run
