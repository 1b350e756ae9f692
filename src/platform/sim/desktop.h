#pragma once
// The interactive user's side of the machine: who answers message boxes and elevation prompts,
// and the record of every box and every ShellExecuteW call. Only touched under the machine lock;
// a responder function is called without it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/sim/records.h"

namespace sim {

// An answer that keeps the box open until its process is terminated; the call then returns 0.
inline constexpr std::int32_t boxStaysOpen = -1;

using BoxResponder = std::function<std::int32_t(const BoxRecord& box)>;

class Desktop {
 public:
  // Queued answers are used first, in order; then the responder; without either a box cannot be
  // shown (0).
  void queueAnswer(std::int32_t answer) { answers_.push_back(answer); }
  void setResponder(BoxResponder responder) { responder_ = std::move(responder); }
  // The queued answer for the next box, or the responder to ask (possibly empty).
  std::optional<std::int32_t> takeQueuedAnswer();
  BoxResponder responder() const { return responder_; }

  // The box as shown; its answer follows once it has one.
  std::size_t recordBox(BoxRecord box);
  void recordAnswer(std::size_t box, std::int32_t answer) { boxes_.at(box).answer = answer; }
  const std::vector<BoxRecord>& boxes() const { return boxes_; }

  // Without a refusal the user consents to every elevation prompt.
  void refuseElevation(std::optional<std::intptr_t> value) { elevationRefusal_ = value; }
  std::optional<std::intptr_t> elevationRefusal() const { return elevationRefusal_; }
  void switchOffUserAccountControl() { userAccountControlOff_ = true; }
  bool userAccountControlOff() const { return userAccountControlOff_; }

  void recordShellExecute(ShellExecuteRecord call) { shellExecutions_.push_back(std::move(call)); }
  const std::vector<ShellExecuteRecord>& shellExecutions() const { return shellExecutions_; }

 private:
  std::deque<std::int32_t> answers_;
  BoxResponder responder_;
  std::vector<BoxRecord> boxes_;
  std::optional<std::intptr_t> elevationRefusal_;
  bool userAccountControlOff_ = false;
  std::vector<ShellExecuteRecord> shellExecutions_;
};

}  // namespace sim
