#pragma once
// Anonymous pipes: a child's standard output and standard error to its parent, or its standard
// input from its parent. Blocks in the order they were written, open while any process holds a
// write end. Only touched under the machine lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct Pipe {
  std::deque<std::string> blocks;
  // The bytes of all blocks together.
  std::size_t buffered = 0;
  std::uint32_t writers = 0;
  bool readerClosed = false;

  // Every write end is closed and everything written has been read.
  bool atEnd() const { return blocks.empty() && writers == 0; }
};

class PipeTable {
 public:
  std::uint64_t create(std::uint32_t writers);
  Pipe* find(std::uint64_t id);

  void addWriter(std::uint64_t id);
  void releaseWriter(std::uint64_t id);
  // Whatever was not read is lost; later writes fail.
  void closeReader(std::uint64_t id);
  // False when the read end is closed.
  bool write(std::uint64_t id, std::string_view bytes);
  // The next block, if one is waiting.
  std::optional<std::string> read(std::uint64_t id);
  // At most `maxBytes` of the next block, if one is waiting; the rest stays first in line.
  std::optional<std::string> read(std::uint64_t id, std::size_t maxBytes);

 private:
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Pipe> pipes_;
};

}  // namespace sim
