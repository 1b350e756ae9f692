#include "platform/sim/file_system_editor.h"

#include <mutex>

#include "platform/constants.h"
#include "platform/sim/machine_state.h"
#include "platform/sim/stored_names.h"

namespace sim {

FileSystemEditor::FileSystemEditor(std::shared_ptr<MachineState> state)
    : state_(std::move(state)) {}

bool FileSystemEditor::addVolume(char letter, DriveType type, std::uint32_t serialNumber) {
  std::lock_guard lock(state_->mutex);
  return state_->files.addVolume(letter, type, serialNumber);
}

bool FileSystemEditor::setVolumeReady(char letter, bool ready) {
  std::lock_guard lock(state_->mutex);
  Volume* volume = state_->files.volume(letter);
  if (volume == nullptr) return false;
  volume->ready = ready;
  return true;
}

bool FileSystemEditor::removeVolume(char letter) {
  std::lock_guard lock(state_->mutex);
  return state_->files.removeVolume(letter);
}

std::optional<DriveType> FileSystemEditor::driveType(char letter) const {
  std::lock_guard lock(state_->mutex);
  const Volume* volume = state_->files.volume(letter);
  if (volume == nullptr) return std::nullopt;
  return volume->type;
}

bool FileSystemEditor::createFolder(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  return state_->files.createFolder(path) == platform::errorSuccess;
}

bool FileSystemEditor::writeFile(std::string_view path, std::string_view bytes) {
  std::lock_guard lock(state_->mutex);
  return state_->files.writeFile(path, bytes) == platform::errorSuccess;
}

bool FileSystemEditor::createSymbolicLink(std::string_view path, std::string_view target,
                                          bool directory) {
  std::lock_guard lock(state_->mutex);
  return state_->files.createReparsePoint(path, platform::ioReparseTagSymlink, directory, target) ==
         platform::errorSuccess;
}

bool FileSystemEditor::createJunction(std::string_view path, std::string_view target) {
  std::lock_guard lock(state_->mutex);
  return state_->files.createReparsePoint(path, platform::ioReparseTagMountPoint, true, target) ==
         platform::errorSuccess;
}

bool FileSystemEditor::createMountPoint(std::string_view path, std::string_view volumeName) {
  if (!volumeName.starts_with("\\??\\Volume{")) return false;
  std::lock_guard lock(state_->mutex);
  return state_->files.createReparsePoint(path, platform::ioReparseTagMountPoint, true,
                                          volumeName) == platform::errorSuccess;
}

bool FileSystemEditor::createReparsePoint(std::string_view path, std::uint32_t tag, bool directory,
                                          std::string_view data) {
  std::lock_guard lock(state_->mutex);
  return state_->files.createReparsePoint(path, tag, directory, data) == platform::errorSuccess;
}

namespace {

std::string joinedStored(std::string_view folder, std::u16string_view name) {
  std::string path(folder);
  if (!path.ends_with('\\')) path += '\\';
  return path + storedName(name);
}

}  // namespace

bool FileSystemEditor::writeFile(std::string_view folder, std::u16string_view name,
                                 std::string_view bytes) {
  std::lock_guard lock(state_->mutex);
  return state_->files.writeFile(joinedStored(folder, name), bytes) == platform::errorSuccess;
}

bool FileSystemEditor::createFolder(std::string_view folder, std::u16string_view name) {
  std::lock_guard lock(state_->mutex);
  return state_->files.createFolder(joinedStored(folder, name)) == platform::errorSuccess;
}

bool FileSystemEditor::createHardLink(std::string_view path, std::string_view existing) {
  std::lock_guard lock(state_->mutex);
  return state_->files.createHardLink(path, existing) == platform::errorSuccess;
}

bool FileSystemEditor::setAttributes(std::string_view path, std::uint32_t attributes) {
  std::lock_guard lock(state_->mutex);
  std::uint64_t index = 0;
  if (state_->files.find(path, index) != platform::errorSuccess) return false;
  state_->files.fileOf(index).attributes =
      attributes & ~(platform::fileAttributeDirectory | platform::fileAttributeReparsePoint |
                     platform::fileAttributeNormal);
  return true;
}

bool FileSystemEditor::setModified(std::string_view path, std::int64_t modified) {
  std::lock_guard lock(state_->mutex);
  std::uint64_t index = 0;
  if (state_->files.find(path, index) != platform::errorSuccess) return false;
  state_->files.fileOf(index).modified = modified;
  return true;
}

bool FileSystemEditor::remove(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  return state_->files.remove(path) == platform::errorSuccess;
}

bool FileSystemEditor::rename(std::string_view from, std::string_view to) {
  std::lock_guard lock(state_->mutex);
  return state_->files.rename(from, to) == platform::errorSuccess;
}

bool FileSystemEditor::exists(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::uint64_t index = 0;
  return state_->files.find(path, index) == platform::errorSuccess;
}

std::optional<EntryState> FileSystemEditor::entry(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::uint64_t index = 0;
  if (state_->files.find(path, index) != platform::errorSuccess) return std::nullopt;
  const FileEntry& found = *state_->files.entry(index);
  const platform::FileInformation information = state_->files.information(index);
  EntryState result;
  result.name = found.name;
  result.directory = found.directory;
  result.attributes = information.attributes;
  result.reparseTag = found.reparseTag;
  result.reparseTarget = found.reparseTarget;
  result.size = information.size;
  result.modified = information.modified;
  result.identity = information.identity;
  return result;
}

std::optional<std::string> FileSystemEditor::contents(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::uint64_t index = 0;
  if (state_->files.find(path, index) != platform::errorSuccess) return std::nullopt;
  const FileEntry& found = *state_->files.entry(index);
  if (found.directory || found.isReparsePoint()) return std::nullopt;
  return state_->files.fileOf(index).data;
}

std::optional<std::vector<std::string>> FileSystemEditor::list(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::uint64_t index = 0;
  if (state_->files.find(path, index) != platform::errorSuccess) return std::nullopt;
  if (!state_->files.entry(index)->directory) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& listed : state_->files.listing(index)) names.push_back(listed.name);
  return names;
}

std::size_t FileSystemEditor::openHandles() const {
  std::lock_guard lock(state_->mutex);
  return state_->files.openCount();
}

std::optional<std::uint64_t> FileSystemEditor::holdOpen(std::string_view path, bool shareDelete) {
  std::lock_guard lock(state_->mutex);
  std::uint64_t index = 0;
  if (state_->files.find(path, index) != platform::errorSuccess) return std::nullopt;
  return state_->files.open(index, 0, shareDelete);
}

bool FileSystemEditor::release(std::uint64_t hold) {
  std::lock_guard lock(state_->mutex);
  const OpenFile* open = state_->files.opened(hold);
  // Only a test's own holds: the handles of processes close with their handles.
  if (open == nullptr || open->process != 0) return false;
  state_->files.close(hold);
  return true;
}

void FileSystemEditor::setDeletionSemantics(DeletionSemantics semantics) {
  std::lock_guard lock(state_->mutex);
  state_->files.setDeletionSemantics(semantics);
}

DeletionSemantics FileSystemEditor::deletionSemantics() const {
  std::lock_guard lock(state_->mutex);
  return state_->files.deletionSemantics();
}

}  // namespace sim
