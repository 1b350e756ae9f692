#include "platform/files.h"

namespace platform {
namespace {

// Reparse tags with this bit stand for another named entity (links, junctions, mount points);
// such an entry is never treated as the folder it points to.
constexpr std::uint32_t reparseTagNameSurrogate = 0x20000000;

std::uint32_t reparseMark(std::uint32_t reparseTag) {
  switch (reparseTag) {
    case ioReparseTagSymlink:
      return modeSymlink;
    case ioReparseTagDedup:
      // The file's data live in the deduplication store; to its readers it is an ordinary file.
      return 0;
    case ioReparseTagAfUnix:
      return modeSocket;
    default:
      return modeIrregular;
  }
}

std::uint32_t handleTypeMark(HandleFileType type) {
  switch (type) {
    case HandleFileType::pipe:
      return modeNamedPipe;
    case HandleFileType::character:
      return modeCharDevice;
    case HandleFileType::disk:
    case HandleFileType::unknown:
      break;
  }
  return 0;
}

}  // namespace

std::uint32_t modeOf(std::uint32_t attributes, std::uint32_t reparseTag, HandleFileType type) {
  // The tag means something only on a reparse point: in a listing the same field holds the size of
  // the extended attributes of every other entry.
  const bool reparsePoint = (attributes & fileAttributeReparsePoint) != 0;
  const bool nameSurrogate = reparsePoint && (reparseTag & reparseTagNameSurrogate) != 0;
  std::uint32_t mode = 0;
  if ((attributes & fileAttributeDirectory) != 0 && !nameSurrogate) mode |= modeDirectory;
  if (reparsePoint) mode |= reparseMark(reparseTag);
  return mode | handleTypeMark(type);
}

bool sameFile(const FileInformation& a, const FileInformation& b) {
  return a.identity.known && b.identity.known &&
         a.identity.volumeSerial == b.identity.volumeSerial &&
         a.identity.fileIndex == b.identity.fileIndex;
}

}  // namespace platform
