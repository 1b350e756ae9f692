#include "platform/sim/security_table.h"

#include "platform/sim/sid_text.h"

namespace sim {
namespace {

constexpr std::uint32_t fileAllAccess = 0x001F01FF;
constexpr std::uint32_t fileReadAndExecute = 0x001200A9;

platform::AccessEntry allow(std::string_view sid, std::uint32_t mask) {
  return {platform::aceAccessAllowed, 0, mask, sidFromString(sid).value_or(""), {}};
}

}  // namespace

platform::ObjectSecurity SecurityTable::installerDefault() {
  platform::ObjectSecurity security;
  security.owner = sidFromString(administratorsSid).value_or("");
  security.daclPresent = true;
  security.entries = {allow(localSystemSid, fileAllAccess), allow(administratorsSid, fileAllAccess),
                      allow(usersSid, fileReadAndExecute)};
  return security;
}

const platform::ObjectSecurity& SecurityTable::of(std::uint64_t index) const {
  static const platform::ObjectSecurity fallback = installerDefault();
  auto found = descriptors_.find(index);
  return found == descriptors_.end() ? fallback : found->second;
}

void SecurityTable::set(std::uint64_t index, platform::ObjectSecurity security) {
  descriptors_[index] = std::move(security);
}

}  // namespace sim
