#pragma once
// Fixtures of the deletion tests that go beyond environment.h: an entry held open the way another
// program holds it, and a program file that can be started from where a test puts it. One
// implementation per backend.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace conformance {

// Opens the file or folder at `path` for reading and keeps it open until the object ends, sharing
// reading and writing, and deletion only when `shareDelete` is true.
class HeldOpen {
 public:
  HeldOpen(std::string_view path, bool shareDelete);
  ~HeldOpen();
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  bool held() const { return hold_ != 0; }
  // Closes it before the object ends.
  void release();

 private:
  std::uint64_t hold_ = 0;
};

// The deletion models the backend can run the removal tests on: the Windows versions the simulated
// machine models, or the one Windows the tests run on.
std::vector<std::string> deletionModels();
// Makes the model current for the running test; false when the backend lacks it.
bool useDeletionModel(std::string_view model);

// Sets FILE_ATTRIBUTE_READONLY on the file, keeping its other attributes.
bool makeReadOnly(std::string_view path);

// A copy of the test child program (testChildPath()) at `path`, whose folder exists, that
// platform::Child can start from there.
bool copyTestChild(std::string_view path);

}  // namespace conformance
