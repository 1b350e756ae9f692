#include "platform/sim/pipe_table.h"

namespace sim {

std::uint64_t PipeTable::create(std::uint32_t writers) {
  const auto id = nextId_++;
  pipes_[id].writers = writers;
  return id;
}

Pipe* PipeTable::find(std::uint64_t id) {
  auto found = pipes_.find(id);
  return found == pipes_.end() ? nullptr : &found->second;
}

void PipeTable::addWriter(std::uint64_t id) {
  if (auto* pipe = find(id)) ++pipe->writers;
}

void PipeTable::releaseWriter(std::uint64_t id) {
  auto* pipe = find(id);
  if (pipe != nullptr && pipe->writers > 0) --pipe->writers;
}

void PipeTable::closeReader(std::uint64_t id) {
  if (auto* pipe = find(id)) {
    pipe->readerClosed = true;
    pipe->blocks.clear();
    pipe->buffered = 0;
  }
}

bool PipeTable::write(std::uint64_t id, std::string_view bytes) {
  auto* pipe = find(id);
  if (pipe == nullptr || pipe->readerClosed) return false;
  if (!bytes.empty()) pipe->blocks.emplace_back(bytes);
  pipe->buffered += bytes.size();
  return true;
}

std::optional<std::string> PipeTable::read(std::uint64_t id) {
  auto* pipe = find(id);
  if (pipe == nullptr || pipe->blocks.empty()) return std::nullopt;
  std::string block = std::move(pipe->blocks.front());
  pipe->blocks.pop_front();
  pipe->buffered -= block.size();
  return block;
}

std::optional<std::string> PipeTable::read(std::uint64_t id, std::size_t maxBytes) {
  auto* pipe = find(id);
  if (pipe == nullptr || pipe->blocks.empty()) return std::nullopt;
  std::string& front = pipe->blocks.front();
  if (front.size() <= maxBytes) return read(id);
  std::string part = front.substr(0, maxBytes);
  front.erase(0, maxBytes);
  pipe->buffered -= part.size();
  return part;
}

}  // namespace sim
