#pragma once
// Deletion through the handle that was examined, for one entry and for a whole tree, on the
// primitives every backend provides: open a child relative to a folder handle without following,
// list through the handle, delete and set attributes through the handle. The tree is walked with
// an explicit stack of folder handles, one per level, so its depth costs no call stack, and a link
// or junction met inside is deleted as itself, never entered.

#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace program {

// Deletes the one entry open as `entry` (from platform::openForRemoval): a file, a link or an
// empty folder. A read-only entry that the system refuses to delete loses its read-only mark
// through the same handle and is tried again; when that fails too, the mark is put back. A file
// with further names (hard links) keeps its mark and stays, since the mark is every name's.
// Returns the platform's error, unchanged or wrapped in the reason it stays.
base::Error deleteEntry(const platform::OpenedChild& entry);

// Deletes the entry open as `entry`, named `path` in failures; a plain folder goes with
// everything below it. Every entry that can go goes, even after a sibling failed; a folder
// that keeps something stays, and so do the folders above it. Entries of the top folder named
// in `last` (letter case ignored, folders excepted) go only after everything else in it went,
// and stay when anything in it failed. Each listed entry is opened by its name as stored; one
// that is then not found counts as deleted only when a fresh listing no longer shows it. A file
// the listing shows as plain (no folder, no reparse point) is opened as a non-directory without
// following and deleted through that one open, unexamined; whatever that open or deletion
// refuses is opened, examined and handled as every other entry is. An entry
// that the listing reports as a reparse point and whose handle shows none is neither entered nor
// deleted. The first failure is returned, naming the path of the entry it concerns and wrapping
// the platform's error.
base::Error removeOpened(platform::OpenedChild entry, std::string_view path,
                         std::span<const std::string_view> last = {});

// The failure of the deletion of `path`: its text names the path, the platform error stays
// wrapped inside for tests of its Windows code.
base::Error deletionFailure(std::string_view path, base::Error error);

}  // namespace program
