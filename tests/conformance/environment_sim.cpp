// The conformance suite on the simulated machine: every test gets a fresh machine with the test
// child installed, made current before the test's fixture exists and taken down after it is gone.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "conformance/environment.h"
#include "platform/sim/machine.h"
#include "support/test_child.h"

namespace conformance {
namespace {

constexpr const char* testChildImage = "C:\\Tests\\test_child.exe";

class FreshMachinePerTest : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    machine_ = std::make_unique<sim::Machine>();
    machine_->registerProgram(testChildImage, support::testChildMain);
    scope_.emplace(*machine_);
  }
  void OnTestEnd(const testing::TestInfo&) override {
    scope_.reset();
    machine_.reset();
  }

 private:
  std::unique_ptr<sim::Machine> machine_;
  std::optional<sim::CurrentMachine> scope_;
};

// Registered before main runs, so it is in place for the first test.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshMachinePerTest);
  return true;
}();

}  // namespace

std::string testChildPath() { return testChildImage; }

}  // namespace conformance
