#pragma once
// A cancellable run context with an optional deadline: done once cancelled or once the deadline
// has passed. Operations that must stop at the deadline (a child process, a wait) subscribe to it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace base {

class Context {
 public:
  enum class Reason { none, cancelled, deadline };
  using Clock = std::chrono::steady_clock;

  Context();
  explicit Context(Clock::duration timeout);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void cancel();
  bool done() const;
  Reason reason() const;
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // Blocks until done or `timeout` passed; returns done().
  bool waitFor(Clock::duration timeout) const;
  void wait() const;

  class Subscription {
   public:
    Subscription() = default;
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    friend class Context;
    Subscription(Context* context, std::list<std::function<void()>>::iterator entry)
        : context_(context), entry_(entry) {}
    void reset();
    Context* context_ = nullptr;
    std::list<std::function<void()>>::iterator entry_;
  };

  // Runs `action` once when the context becomes done (at once, on this thread, if it already is).
  // Dropping the subscription before that withdraws it; an action that is running is waited for.
  [[nodiscard]] Subscription onDone(std::function<void()> action);

 private:
  void finish(Reason reason);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Reason reason_ = Reason::none;
  bool running_actions_ = false;
  std::list<std::function<void()>> actions_;
  std::optional<Clock::time_point> deadline_;
  std::thread timer_;
};

}  // namespace base
