#include "base/context.h"

namespace base {

Context::Context() = default;

Context::Context(Clock::duration timeout) : deadline_(Clock::now() + timeout) {
  timer_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    bool ended = changed_.wait_until(lock, *deadline_, [&] { return reason_ != Reason::none; });
    lock.unlock();
    if (!ended) finish(Reason::deadline);
  });
}

Context::~Context() {
  finish(Reason::cancelled);
  if (timer_.joinable()) timer_.join();
}

void Context::cancel() { finish(Reason::cancelled); }

void Context::finish(Reason reason) {
  std::list<std::function<void()>> actions;
  {
    std::lock_guard lock(mutex_);
    if (reason_ != Reason::none) return;
    reason_ = reason;
    actions.swap(actions_);
    running_actions_ = true;
  }
  changed_.notify_all();
  for (auto& action : actions) action();
  {
    std::lock_guard lock(mutex_);
    running_actions_ = false;
  }
  changed_.notify_all();
}

bool Context::done() const {
  std::lock_guard lock(mutex_);
  return reason_ != Reason::none;
}

Context::Reason Context::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

bool Context::waitFor(Clock::duration timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return reason_ != Reason::none; });
}

void Context::wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return reason_ != Reason::none; });
}

Context::Subscription Context::onDone(std::function<void()> action) {
  std::unique_lock lock(mutex_);
  if (reason_ != Reason::none) {
    lock.unlock();
    action();
    return Subscription();
  }
  actions_.push_back(std::move(action));
  return Subscription(this, std::prev(actions_.end()));
}

Context::Subscription::~Subscription() { reset(); }

Context::Subscription::Subscription(Subscription&& other) noexcept
    : context_(other.context_), entry_(other.entry_) {
  other.context_ = nullptr;
}

Context::Subscription& Context::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    context_ = other.context_;
    entry_ = other.entry_;
    other.context_ = nullptr;
  }
  return *this;
}

void Context::Subscription::reset() {
  if (!context_) return;
  std::unique_lock lock(context_->mutex_);
  if (context_->reason_ == Reason::none) {
    context_->actions_.erase(entry_);
  } else {
    // The action was taken out and may be running: wait until it has finished, so that it never
    // outlives what it refers to.
    context_->changed_.wait(lock, [&] { return !context_->running_actions_; });
  }
  context_ = nullptr;
}

}  // namespace base
