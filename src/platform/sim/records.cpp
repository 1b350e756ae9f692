#include "platform/sim/records.h"

#include "base/utf.h"

namespace sim {
namespace {

std::string bytesOf(const std::vector<Written>& written, Stream stream) {
  std::string bytes;
  for (const auto& write : written) {
    if (write.stream == stream) bytes += write.bytes;
  }
  return bytes;
}

}  // namespace

std::string ProcessInfo::standardOutput() const { return bytesOf(written, Stream::standardOutput); }

std::string ProcessInfo::standardError() const { return bytesOf(written, Stream::standardError); }

std::string ProcessInfo::consoleText() const {
  std::u16string text;
  for (const auto& write : written) {
    if (write.stream == Stream::console) text += write.text;
  }
  return base::toUtf8(text);
}

std::string ProcessInfo::transcript() const {
  std::string all;
  for (const auto& write : written) {
    all += write.stream == Stream::console ? base::toUtf8(write.text) : write.bytes;
  }
  return all;
}

}  // namespace sim
