#pragma once
// A test's hands on the simulated service control manager: the services a scenario installs,
// whether they run, how they answer `sc.exe stop`, which configuration reads fail, and what is
// left of them after a run.
//
// Service names compare without regard to letter case and keep the spelling they were created
// with, as the service database does. A deleted service is only marked for deletion while it
// runs or while any handle to it is open; it is gone once it has stopped and the last handle has
// closed.
//
//   auto services = machine.services();
//   services.create({.name = "Kelvara",
//                    .commandLine = R"("C:\Program Files\Kelvara\Kelvara.exe" --service)",
//                    .running = true});
//   services.setStopResponse("Kelvara", sim::StopResponse::hangs);

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct MachineState;

// How a running service answers the stop control that `sc.exe stop` sends.
enum class StopResponse {
  // It accepts the control: sc.exe returns while the service is still stopping (STOP_PENDING),
  // and the service reaches STOPPED, its process ending with it, `stopTime` later.
  stops,
  // It refuses the control (ERROR_SERVICE_CANNOT_ACCEPT_CTRL) and keeps running.
  refuses,
  // sc.exe never returns (until it is terminated) and the service keeps running.
  hangs,
};

struct ServiceSpec {
  std::string name{};
  // The configured command line (lpBinaryPathName), exactly as stored.
  std::string commandLine{};
  // Empty: the name.
  std::string displayName{};
  bool running = false;
  // The process of a running service: the service stops when this process ends, and stopping
  // the service ends the process (exit code 0).
  std::optional<std::uint32_t> processId{};
  StopResponse onStop = StopResponse::stops;
  // How long the service takes from accepting the stop control to STOPPED.
  std::chrono::nanoseconds stopTime = std::chrono::milliseconds(30);
  // QueryServiceConfig2W of these levels fails with the code given.
  std::map<std::uint32_t, std::uint32_t> unreadableLevels{};
};

// What a test sees of one service.
struct ServiceState {
  std::string name;
  std::string displayName;
  std::string commandLine;
  bool running = false;
  // It has accepted the stop control and not yet stopped; it still counts as running.
  bool stopPending = false;
  bool markedForDeletion = false;
  // Service handles open in any process.
  std::uint32_t openHandles = 0;
};

// Where sc.exe is installed on every simulated machine.
inline constexpr const char* serviceControlProgram = "C:\\Windows\\System32\\sc.exe";

class ServiceEditor {
 public:
  explicit ServiceEditor(std::shared_ptr<MachineState> state);

  // False when a service of that name exists (also one marked for deletion), or the name is not
  // a valid service name.
  bool create(ServiceSpec spec);
  // DeleteService from another process that holds no handle: the service goes at once, or is
  // marked while it runs or handles to it are open. False when it does not exist or is marked
  // already.
  bool remove(std::string_view name);
  // Starts or stops the service at once, outside any stop control (a pending stop is dropped);
  // `processId` as in ServiceSpec.
  bool setRunning(std::string_view name, bool running,
                  std::optional<std::uint32_t> processId = std::nullopt);
  bool setStopResponse(std::string_view name, StopResponse response);
  // A code of 0 makes the level readable again.
  bool setLevelUnreadable(std::string_view name, std::uint32_t level, std::uint32_t code);

  // Nothing once the service is gone.
  std::optional<ServiceState> service(std::string_view name) const;
  // Every service still in the database, marked ones included, in the order they were created.
  std::vector<ServiceState> all() const;
  // How many times `sc.exe stop` was run for the service (name compared as the database does).
  std::uint32_t stopRequests(std::string_view name) const;

 private:
  std::shared_ptr<MachineState> state_;
};

}  // namespace sim
