#pragma once
// Confined file access: every folder the worker lists, reads from or changes is reached through a
// FolderWalk, which walks from the volume root one component at a time and refuses any component
// that is not a plain directory. A redirected path is refused, never followed; the platform's
// calls then take one name relative to the folder the walk holds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/files.h"

namespace program {

// The verified folders of one stage's walks, held open so that a later walk continues from the
// deepest held folder on its path instead of the volume root. Each held folder was opened relative
// to the one above it and examined on that handle as a plain directory; whatever replaces a held
// folder's name later is never reached, the held handle is. The folders of many paths stay held
// side by side, so that a pass that visits every profile in each of its steps finds a profile's
// folders again: on one volume name at a time, and up to `heldLimit` of them, beyond which a walk
// closes every held folder off its path first, as it does while it holds a folder whose identity
// could not be read.
//
// A caller that deletes an entry asks for its folder with `parentOf` just before: that closes
// every held folder below the entry's folder, so nothing of the walk's is at or below the entry
// while it goes (without POSIX delete semantics a folder held open below it would keep the
// deleted folder's name, and its parent could not go). A folder is held once, whatever spellings
// lead to it: a folder walked again under another spelling (letter case, a short name) shows the
// identity of the one held, which then closes.
class FolderWalk {
 public:
  // Six to eight folders per profile across a pass's steps, for two thousand profiles; far below
  // a process's limit of 2^24 kernel handles (Microsoft Learn, "Kernel Objects").
  static constexpr std::size_t defaultHeldLimit = 16384;

  explicit FolderWalk(std::size_t heldLimit = defaultHeldLimit);
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // The verified handle of the folder `path`, valid until the next call: a local, absolute path
  // on a drive designator (a UNC share or device path could lead anywhere) whose every component
  // is a plain directory. A missing component gives the platform's not-found error. Components
  // are matched exactly as spelled, so a name that differs only in letter case is walked again
  // rather than assumed to be the held folder.
  base::Result<const platform::FolderHandle*> open(std::string_view path);
  // The verified handle of the folder that holds `entry`, which the caller deletes next through
  // it; every held folder below that folder is closed first. Valid until the next call.
  base::Result<const platform::FolderHandle*> parentOf(std::string_view entry);

 private:
  struct Folder {
    std::string name;
    Folder* parent = nullptr;
    platform::FileIdentity identity;
    platform::FolderHandle handle;
    // After the handle, so that they close before it: deepest first.
    std::map<std::string, std::unique_ptr<Folder>, std::less<>> children;
  };
  using IdentityKey = std::pair<std::uint32_t, std::uint64_t>;

  base::Result<Folder*> reach(std::string_view path);
  base::Result<Folder*> openBelow(Folder& folder, std::string_view name, const std::string& path);
  void hold(Folder& folder);
  void forget(const Folder& folder);
  void close(Folder& folder);
  void closeBelow(Folder& folder);
  void closeOffPath(Folder& end);
  void closeAll();

  std::size_t heldLimit_;
  // The volume root, named by its drive designator, and every folder held below it.
  std::unique_ptr<Folder> root_;
  std::size_t held_ = 0;
  // Held folders whose identity could not be read: no other spelling can be told apart from them.
  std::size_t unidentified_ = 0;
  std::map<IdentityKey, Folder*> byIdentity_;
};

// The listing of folder `path` in the order the file system delivers it; a missing folder is an
// empty list. A listing that fails part-way keeps the entries read so far beside its error.
platform::Listing entries(std::string_view path);
// The same, with the folder reached through `walk`.
platform::Listing entries(FolderWalk& walk, std::string_view path);

// Whether `path` is a regular file in a folder reached through a walk; any failure gives false.
bool regularAt(std::string_view path);

}  // namespace program
