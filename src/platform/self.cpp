#include "platform/self.h"

namespace platform {

bool elevated() {
  auto query = queryTokenElevation();
  return !query.error.failed() && query.bytesReturned == 4 && query.value != 0;
}

}  // namespace platform
