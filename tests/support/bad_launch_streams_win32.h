#pragma once
// The standard handles a badly behaved parent hands to a program: none at all, values that mean
// nothing in the child, or pipes nobody reads.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace bad_launch {

// Owns what stands behind the handles it gave out (pipe ends, the task that filled a pipe)
// until the launched program has ended.
class Streams {
 public:
  Streams();
  ~Streams();
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

  // "inherit", "null", "invalid", "closed", "full" or "broken"; nullptr with an unknown kind.
  // The handle is what goes into STARTUPINFO; a kind backed by a pipe also lists it in
  // `inherited`. Notes on what was prepared ("full: 65536 bytes") go to `notes`.
  bool add(const std::wstring& kind, DWORD which, HANDLE& handle);

  const std::vector<HANDLE>& inherited() const { return inherited_; }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
  std::vector<HANDLE> inherited_;
  std::vector<std::string> notes_;
};

}  // namespace bad_launch
