#include "program/progress_output.h"

#include "base/error.h"

namespace program {

base::Result<std::size_t> DuplicatingWriter::write(std::string_view block) {
  for (auto* destination : destinations_) {
    auto written = destination->write(block);
    if (!written) return written.error();
    if (*written != block.size()) return base::Error::message("short write");
  }
  return block.size();
}

base::Result<std::size_t> MemoryWriter::write(std::string_view block) {
  bytes_.append(block);
  return block.size();
}

base::Result<std::size_t> ProgressOutput::write(std::string_view block) {
  std::call_once(once_, [this] { started_.close(); });
  return writer_.write(block);
}

}  // namespace program
