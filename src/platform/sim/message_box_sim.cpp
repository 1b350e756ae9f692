#include <mutex>

#include "base/utf.h"
#include "platform/self.h"
#include "platform/sim/calls.h"

namespace platform {

std::int32_t messageBox(std::string_view text, std::string_view title, std::uint32_t flags) {
  if (!base::toUtf16(text) || !base::toUtf16(title)) return 0;
  auto caller = sim::enter("MessageBoxW", text);
  if (!caller) return 0;
  sim::MachineState& state = *caller->state;
  sim::Process& process = *caller->process;

  sim::BoxRecord box{std::string(text), std::string(title), flags, process.id(), 0};
  std::size_t recorded = 0;
  std::optional<std::int32_t> answer;
  sim::BoxResponder responder;
  {
    std::unique_lock lock(state.mutex);
    if (process.ended()) return 0;
    if (!process.info.windowStationVisible) {
      // "Window Stations" (Microsoft Learn): only the interactive window station can display a
      // user interface or receive input. The box exists on a desktop no one sees and waits for an
      // answer until its process is ended.
      box.unseen = true;
      recorded = state.desktop.recordBox(box);
      state.changed.wait(lock, [&] { return process.ended(); });
      return 0;
    }
    recorded = state.desktop.recordBox(box);
    answer = state.desktop.takeQueuedAnswer();
    if (!answer) responder = state.desktop.responder();
  }
  // The responder is the test's code: it may take its time or use the machine itself.
  if (!answer) answer = responder ? responder(box) : 0;

  std::unique_lock lock(state.mutex);
  if (*answer == sim::boxStaysOpen) {
    state.changed.wait(lock, [&] { return process.ended(); });
  }
  // A terminated process's box is gone with it.
  const std::int32_t result = process.ended() ? 0 : *answer;
  state.desktop.recordAnswer(recorded, result);
  return result;
}

}  // namespace platform
