#include "program/admin_paths_windows.h"

#include "base/format.h"
#include "base/winpath.h"
#include "platform/security.h"
#include "program/files_windows.h"
#include "program/sid_windows.h"

namespace program {
namespace {

base::Error refused(std::string_view text, std::string_view path) {
  return base::errorf("%s: %s", {text, path});
}

base::Error judge(const platform::ObjectSecurity& security, std::string_view path,
                  bool admitTrustedInstaller) {
  if (security.ownerError.failed()) return base::errorf("%s: %w", {path, security.ownerError});
  if (!isAdminSID(security.owner, admitTrustedInstaller)) {
    return refused("Richtliniensicherung hat keinen bestätigten administrativen Eigentümer", path);
  }
  if (security.daclError.failed() || !security.daclPresent || security.daclNull) {
    return refused("Zugriffsrechte der Richtliniensicherung sind unklar", path);
  }
  // Entries are judged one by one: harmless rights of one account are not added up, and deny
  // entries are not weighed against allow entries.
  for (const platform::AccessEntry& entry : security.entries) {
    if (entry.error.failed()) return base::errorf("%s: %w", {path, entry.error});
    if ((entry.flags & platform::aceInheritOnly) != 0) continue;
    if (entry.type == platform::aceAccessDenied) continue;
    if (entry.type != platform::aceAccessAllowed) {
      return refused("unbekannte Zugriffsregel der Sicherung", path);
    }
    if ((entry.mask & modifyingRights) != 0 && !isAdminSID(entry.sid, admitTrustedInstaller)) {
      return refused("Richtliniensicherung ist durch andere Konten veränderbar", path);
    }
  }
  return {};
}

base::Error verifyOne(const std::string& path, bool admitTrustedInstaller) {
  const std::string cleaned = base::winpath::clean(path);
  FolderWalk walk;
  auto folder = walk.open(base::winpath::parent(cleaned));
  if (!folder) return folder.error();
  auto examined = platform::securityOfChild(**folder, base::winpath::lastElement(cleaned));
  if (!examined) return base::errorf("%s: %w", {cleaned, examined.error()});
  const platform::FileInformation& information = examined->information;
  // A link's own descriptor says nothing about what it leads to.
  if (!information.isPlainDirectory() && !information.isRegular()) {
    if ((information.attributes & platform::fileAttributeDirectory) != 0) {
      return base::errorf("umgeleiteter Ordner: %s", {cleaned});
    }
    return base::errorf("umgeleitete Datei: %s", {cleaned});
  }
  return judge(examined->security, cleaned, admitTrustedInstaller);
}

}  // namespace

base::Error verifyAdminPaths(const std::vector<std::string>& paths, bool admitTrustedInstaller) {
  for (const std::string& path : paths) {
    if (auto failed = verifyOne(path, admitTrustedInstaller); failed.failed()) return failed;
  }
  return {};
}

base::Error verifyPolicyACL(std::string_view folder, const std::vector<std::string>& names) {
  std::vector<std::string> paths{base::winpath::parent(folder), std::string(folder)};
  for (const std::string& name : names) paths.push_back(base::winpath::join({folder, name}));
  return verifyAdminPaths(paths, false);
}

}  // namespace program
