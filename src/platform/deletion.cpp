// Deletion through a handle, the same sequence on every backend, so that the fallbacks that older
// Windows versions need are the ones the simulated machine answers and the fault sweep reaches.

#include "platform/files.h"

namespace platform {

// POSIX semantics ignoring the read-only mark (Windows 10 1809 and later); then POSIX semantics
// alone (1607 to 1803 refuse the newer flag); then the legacy class (Windows 7, Wine), which
// deletes the entry when its last handle closes.
base::Error deleteOpened(const EntryHandle& entry) {
  auto result = setDisposition(entry, DispositionForm::posixIgnoringReadonly);
  // A refused flag, not a missing class: the extended class without it may still work.
  if (result.refusal == DispositionRefusal::flagRefused) {
    result = setDisposition(entry, DispositionForm::posix);
  }
  if (result.refusal == DispositionRefusal::flagRefused ||
      result.refusal == DispositionRefusal::classMissing) {
    result = setDisposition(entry, DispositionForm::legacy);
  }
  return result.error;
}

}  // namespace platform
