#include "program/console_relay.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "base/signal.h"
#include "base/utf.h"
#include "platform/self.h"

namespace program {

struct ConsoleRelay::Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> blocks;
  bool closed = false;
  base::OneShotSignal drained;

  // Only the task touches these.
  bool console = false;
  bool refused = false;
  base::Utf8StreamDecoder decoder;

  void deliver(std::string_view block);
  void finishText();
  void run();
};

void ConsoleRelay::Queue::deliver(std::string_view block) {
  // A console that refused once is gone (its pipe's reader quit); the rest is not offered to it.
  if (refused) return;
  if (!console) {
    refused = platform::writeStandardOutput(block).failed();
    return;
  }
  auto text = decoder.feed(block);
  if (!text.empty()) refused = platform::writeConsole(text).failed();
}

void ConsoleRelay::Queue::finishText() {
  if (refused || !console) return;
  auto text = decoder.finish();
  if (!text.empty()) (void)platform::writeConsole(text);
}

void ConsoleRelay::Queue::run() {
  for (;;) {
    std::string block;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this] { return closed || !blocks.empty(); });
      if (blocks.empty()) break;
      block = std::move(blocks.front());
      blocks.pop_front();
    }
    deliver(block);
  }
  finishText();
  drained.close();
}

ConsoleRelay::ConsoleRelay() : queue_(std::make_shared<Queue>()) {
  queue_->console = platform::standardOutputIsConsole();
  if (platform::startUnjoinedThread([queue = queue_] { queue->run(); }).failed()) {
    // Without a task of its own the console is left out; the output copy still gets every byte.
    queue_->refused = true;
    queue_->drained.close();
  }
}

ConsoleRelay::~ConsoleRelay() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
  }
  queue_->changed.notify_all();
}

base::Result<std::size_t> ConsoleRelay::write(std::string_view block) {
  {
    std::lock_guard lock(queue_->mutex);
    if (!queue_->closed && !queue_->drained.closed()) queue_->blocks.emplace_back(block);
  }
  queue_->changed.notify_all();
  return block.size();
}

bool ConsoleRelay::finish(std::chrono::nanoseconds timeout) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
  }
  queue_->changed.notify_all();
  return queue_->drained.waitFor(timeout);
}

}  // namespace program
