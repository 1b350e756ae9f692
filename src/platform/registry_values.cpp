#include "base/utf.h"
#include "platform/registry.h"

namespace platform {
namespace {

constexpr const char* unexpectedTypeText = "unexpected key value type";

std::uint64_t littleEndian(const std::string& data, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(data[i]);
  }
  return value;
}

}  // namespace

base::Error unexpectedValueType() { return base::Error::message(unexpectedTypeText); }

bool isUnexpectedValueType(const base::Error& error) {
  return error.failed() && error.kind() == base::Error::Kind::message &&
         error.text() == unexpectedTypeText;
}

base::Result<std::uint64_t> queryInteger(KeyRef key, std::string_view name) {
  auto value = queryValue(key, name);
  if (!value) return value.error();
  // Exact sizes only: reading the first bytes of a longer value would take a malformed value as
  // a valid one.
  if (value->type == regDword) {
    if (value->data.size() != 4) return base::Error::message("DWORD value is not 4 bytes long");
    return littleEndian(value->data, 4);
  }
  if (value->type == regQword) {
    if (value->data.size() != 8) return base::Error::message("QWORD value is not 8 bytes long");
    return littleEndian(value->data, 8);
  }
  return unexpectedValueType();
}

base::Result<std::string> queryString(KeyRef key, std::string_view name) {
  auto value = queryValue(key, name);
  if (!value) return value.error();
  if (value->type != regSz && value->type != regExpandSz) return unexpectedValueType();
  std::u16string text;
  text.reserve(value->data.size() / 2);
  for (std::size_t i = 0; i + 1 < value->data.size(); i += 2) {
    auto unit = static_cast<char16_t>(static_cast<unsigned char>(value->data[i]) |
                                      (static_cast<unsigned char>(value->data[i + 1]) << 8));
    // Stored strings usually carry their terminator, and may carry more after it.
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return base::toUtf8(text);
}

}  // namespace platform
