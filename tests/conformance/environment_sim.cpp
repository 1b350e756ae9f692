// The conformance suite on the simulated machine: every test gets a fresh machine with the test
// child installed, made current before the test's fixture exists and taken down after it is gone.
// The fixture builders work through the machine's editors, never through the operations under
// test.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "conformance/environment.h"
#include "platform/sim/machine.h"
#include "platform/sim/registry_state.h"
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
  sim::Machine* machine() const { return machine_.get(); }

 private:
  std::unique_ptr<sim::Machine> machine_;
  std::optional<sim::CurrentMachine> scope_;
};

// Registered before main runs, so it is in place for the first test.
FreshMachinePerTest* const perTest = [] {
  auto* listener = new FreshMachinePerTest;
  testing::UnitTest::GetInstance()->listeners().Append(listener);
  return listener;
}();

// The running test's machine. Builders called outside a test have none and fail.
sim::Machine* machine() { return perTest->machine(); }

std::string currentTestName() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info == nullptr ? "outside-a-test"
                                     : std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '-';
  }
  return name;
}

// The editor's form of a key path below a predefined root or an open key.
std::optional<std::string> keyPath(platform::KeyRef root, std::string_view path) {
  auto base = machine()->registry().pathOfKey(root);
  if (!base) return std::nullopt;
  if (path.empty()) return *base;
  return *base + "\\" + std::string(path);
}

}  // namespace

std::string testChildPath() { return testChildImage; }

// The simulated machine models every facility the suite asks for.
std::string missing(Facility) { return {}; }

// The host process has a console of its own from the start.
std::string ensureConsole() { return {}; }

OwnWindowStation::OwnWindowStation() {
  if (machine() == nullptr ||
      !machine()->processEditor().setWindowStationVisible(machine()->hostProcessId(), false)) {
    failure_ = "no machine";
  }
}

OwnWindowStation::~OwnWindowStation() {
  if (failure_.empty() && machine() != nullptr) {
    (void)machine()->processEditor().setWindowStationVisible(machine()->hostProcessId(), true);
  }
}

std::string scratchFolder() {
  if (machine() == nullptr) return {};
  const std::string path = "C:\\conformance-scratch\\" + currentTestName();
  auto files = machine()->fileSystem();
  if (files.exists(path) && !files.remove(path)) return {};
  return files.createFolder(path) ? path : std::string();
}

bool createFolder(std::string_view path) {
  return machine() != nullptr && machine()->fileSystem().createFolder(path);
}

bool writeFile(std::string_view path, std::string_view bytes) {
  return machine() != nullptr && machine()->fileSystem().writeFile(path, bytes);
}

bool removeTree(std::string_view path) {
  if (machine() == nullptr) return false;
  auto files = machine()->fileSystem();
  return !files.exists(path) || files.remove(path);
}

bool writeFileNamed(std::string_view folder, std::u16string_view relative, std::string_view bytes) {
  return machine() != nullptr && machine()->fileSystem().writeFile(folder, relative, bytes);
}

bool createHardLink(std::string_view path, std::string_view existing) {
  return machine() != nullptr && machine()->fileSystem().createHardLink(path, existing);
}

// A junction that another program swaps for a plain folder holding a file just before the entry
// is next opened, after a listing showed the junction.
bool createLinkListedOpenedAsFolder(std::string_view path, std::string_view target) {
  if (machine() == nullptr || !machine()->fileSystem().createJunction(path, target)) return false;
  sim::Machine* current = machine();
  const std::string swapped(path);
  current->at(
      "NtCreateFile",
      [current, swapped] {
        auto files = current->fileSystem();
        (void)files.remove(swapped);
        (void)files.writeFile(swapped + "\\swapped-in.txt", "swapped in");
      },
      sim::When::once(), swapped);
  return true;
}

bool createSymbolicLink(std::string_view path, std::string_view target, bool directory) {
  return machine() != nullptr &&
         machine()->fileSystem().createSymbolicLink(path, target, directory);
}

bool createJunction(std::string_view path, std::string_view target) {
  return machine() != nullptr && machine()->fileSystem().createJunction(path, target);
}

bool createReparsePoint(std::string_view path, std::uint32_t tag, bool directory) {
  return machine() != nullptr && machine()->fileSystem().createReparsePoint(path, tag, directory);
}

std::string scratchKey() {
  if (machine() == nullptr) return {};
  const std::string path = "SOFTWARE\\OstrelConformance\\" + currentTestName();
  auto registry = machine()->registry();
  registry.deleteKey("HKLM\\" + path);
  return registry.createKey("HKLM\\" + path) ? path : std::string();
}

bool createKey(platform::KeyRef root, std::string_view path) {
  if (machine() == nullptr) return false;
  auto full = keyPath(root, path);
  return full && machine()->registry().createKey(*full);
}

bool createSubkeyNamed(platform::KeyRef root, std::string_view path, std::u16string_view name) {
  if (machine() == nullptr) return false;
  auto full = keyPath(root, path);
  return full && machine()->registry().createKey(*full + "\\" + sim::namedByUnits(name));
}

bool setValue(platform::KeyRef root, std::string_view path, std::string_view name,
              std::uint32_t type, std::string_view data) {
  if (machine() == nullptr) return false;
  auto full = keyPath(root, path);
  return full && machine()->registry().setValue(*full, name, type, std::string(data));
}

bool setString(platform::KeyRef root, std::string_view path, std::string_view name,
               std::string_view text, std::uint32_t type) {
  if (machine() == nullptr || (type != platform::regSz && type != platform::regExpandSz)) {
    return false;
  }
  auto full = keyPath(root, path);
  if (!full) return false;
  auto registry = machine()->registry();
  return type == platform::regSz ? registry.setString(*full, name, text)
                                 : registry.setExpandString(*full, name, text);
}

bool setDword(platform::KeyRef root, std::string_view path, std::string_view name,
              std::uint32_t value) {
  if (machine() == nullptr) return false;
  auto full = keyPath(root, path);
  return full && machine()->registry().setDword(*full, name, value);
}

bool setQword(platform::KeyRef root, std::string_view path, std::string_view name,
              std::uint64_t value) {
  if (machine() == nullptr) return false;
  auto full = keyPath(root, path);
  return full && machine()->registry().setQword(*full, name, value);
}

bool removeKeyTree(platform::KeyRef root, std::string_view path) {
  if (machine() == nullptr) return false;
  auto full = keyPath(root, path);
  if (!full) return false;
  auto registry = machine()->registry();
  return !registry.keyExists(*full) || registry.deleteKey(*full);
}

bool createRegistryLink(std::string_view path, std::string_view targetPath) {
  return machine() != nullptr &&
         machine()->registry().createLink("HKLM\\" + std::string(path),
                                          "HKLM\\" + std::string(targetPath));
}

bool removeRegistryLink(std::string_view path) {
  if (machine() == nullptr) return false;
  auto registry = machine()->registry();
  const std::string full = "HKLM\\" + std::string(path);
  return registry.isLink(full) && registry.deleteKey(full);
}

bool saveHive(platform::KeyRef root, std::string_view path, std::string_view file) {
  if (machine() == nullptr) return false;
  auto key = keyPath(root, path);
  return key && machine()->registry().saveKey(*key, file);
}

bool createService(std::string_view name, std::string_view commandLine) {
  return machine() != nullptr &&
         machine()->services().create(
             {.name = std::string(name), .commandLine = std::string(commandLine)});
}

bool removeService(std::string_view name) {
  if (machine() == nullptr) return false;
  auto services = machine()->services();
  auto service = services.service(name);
  return !service || service->markedForDeletion || services.remove(name);
}

std::string unusedDriveRoot() {
  if (machine() == nullptr) return {};
  auto files = machine()->fileSystem();
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    if (!files.driveType(letter)) return std::string(1, letter) + ":\\";
  }
  return {};
}

}  // namespace conformance
