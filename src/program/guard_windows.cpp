#include "program/guard_windows.h"

#include "platform/registry.h"

namespace program {
namespace {

constexpr const char* productKey = "SOFTWARE\\Velmorant";
constexpr const char* activeValue = "TheftLockActive";
constexpr const char* noticeValue = "TheftLockNoticeSnapshot";

base::Error activeProtection() {
  return base::Error::message(
      "Der Ostrel-Diebstahlschutz ist aktiv. Geben Sie das Gerät zuerst in der Ostrel-Verwaltung "
      "frei.");
}

base::Error savedNotice() {
  return base::Error::message(
      "Zum Diebstahlschutz liegt ein gesicherter Anmeldehinweis vor. Schließen Sie die Freigabe in "
      "der Ostrel-Verwaltung ab.");
}

}  // namespace

base::Error guardState() {
  auto key = platform::openKey(platform::hkeyLocalMachine, productKey,
                               platform::keyQueryValue | platform::keyWow64_64Key);
  if (!key) {
    // No product key: this machine never had a theft-protection state.
    if (base::isRegistryNotFound(key.error())) return {};
    return key.error();
  }

  auto active = platform::queryInteger(key->ref(), activeValue);
  if (active && *active != 0) return activeProtection();
  if (!active && !base::isRegistryNotFound(active.error())) return active.error();

  // Only its presence counts, whatever its type and content.
  auto notice = platform::queryValueInfo(key->ref(), noticeValue);
  if (notice) return savedNotice();
  if (!base::isRegistryNotFound(notice.error())) return notice.error();
  return {};
}

}  // namespace program
