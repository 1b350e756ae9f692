#pragma once
// The launcher's standard output as a writer. On a console the UTF-8 text is written as Unicode,
// so umlauts and the ellipsis show whatever the console's code page; a character split between
// two blocks waits for the rest. Redirected output passes unchanged.
//
// The console is the user's to hold up: a selection in it stalls every write, and a pipe whose
// reader quit refuses them. So the blocks go to the console from a task of their own, and a
// write here only queues the block: it never waits and never fails, and the pipe from the worker
// keeps flowing into the output copy whatever the console does.

#include <chrono>
#include <memory>

#include "base/writer.h"

namespace program {

class ConsoleRelay : public base::Writer {
 public:
  ConsoleRelay();
  // Lets the task finish what is queued, without waiting for it.
  ~ConsoleRelay() override;
  ConsoleRelay(const ConsoleRelay&) = delete;
  ConsoleRelay& operator=(const ConsoleRelay&) = delete;

  base::Result<std::size_t> write(std::string_view block) override;
  // No more blocks. True when everything queued, and what an incomplete last character left
  // behind, was handed to the console (or the console refused it) within `timeout`.
  bool finish(std::chrono::nanoseconds timeout);

 private:
  struct Queue;
  // Shared with the task, which may outlive this relay while the console stalls.
  std::shared_ptr<Queue> queue_;
};

}  // namespace program
