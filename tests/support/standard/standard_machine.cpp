#include "support/standard/standard_machine.h"

#include <string_view>

#include "platform/sim/power_shell_program.h"

namespace standard {

using sim::Machine;

namespace {

// Key paths below this prefix are in the standard user's hive, loaded under HKU.
constexpr std::string_view userHive = "USER\\";

std::string keyPath(std::string_view path) {
  if (path.starts_with(userHive)) {
    return "HKU\\" + std::string(standardUserSid) + "\\" +
           std::string(path.substr(userHive.size()));
  }
  return "HKLM\\" + std::string(path);
}

struct FileItem {
  const char* path;
  const char* bytes;
};

enum class ValueKind { string, expandString, dword, keyOnly };

struct ValueItem {
  // Below HKLM, or below the standard user's hive when it begins with "USER\".
  const char* key;
  const char* name;
  ValueKind kind;
  const char* text;
  std::uint32_t number;
};

struct LinkItem {
  const char* path;
  const char* target;
};

void createFolders(Machine& machine, std::initializer_list<const char*> folders) {
  auto files = machine.fileSystem();
  for (const char* folder : folders) (void)files.createFolder(folder);
}

void writeFiles(Machine& machine, std::initializer_list<FileItem> items) {
  auto files = machine.fileSystem();
  for (const auto& item : items) (void)files.writeFile(item.path, item.bytes);
}

void setValues(Machine& machine, std::initializer_list<ValueItem> items) {
  auto registry = machine.registry();
  for (const auto& item : items) {
    const std::string key = keyPath(item.key);
    switch (item.kind) {
      case ValueKind::string:
        (void)registry.setString(key, item.name, item.text);
        break;
      case ValueKind::expandString:
        (void)registry.setExpandString(key, item.name, item.text);
        break;
      case ValueKind::dword:
        (void)registry.setDword(key, item.name, item.number);
        break;
      case ValueKind::keyOnly:
        (void)registry.createKey(key);
        break;
    }
  }
}

void createJunctions(Machine& machine, std::initializer_list<LinkItem> items) {
  auto files = machine.fileSystem();
  for (const auto& item : items) (void)files.createJunction(item.path, item.target);
}

constexpr const char* profileList = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// What a Windows 10 PC has, as far as the program looks.
void createWindows(Machine& machine) {
  createFolders(machine, {
                             "C:\\Windows\\System32\\config\\systemprofile",
                             "C:\\Windows\\System32\\WindowsPowerShell\\v1.0",
                             "C:\\Windows\\ServiceProfiles\\LocalService",
                             "C:\\Windows\\ServiceProfiles\\NetworkService",
                             "C:\\Program Files\\Common Files",
                             "C:\\Program Files (x86)\\Common Files",
                             "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
                             "C:\\Users\\Default",
                             "C:\\Users\\Public\\Desktop",
                             "C:\\Users\\Public\\Documents",
                         });
  writeFiles(machine, {
                          {"C:\\Windows\\System32\\sc.exe", "MZ sc"},
                          {"C:\\Windows\\System32\\cmd.exe", "MZ cmd"},
                          {"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
                           "MZ powershell"},
                      });
  machine.registerProgram(sim::powerShellProgram, sim::ScriptedPowerShell({}).program());
  setValues(
      machine,
      {
          {"SOFTWARE\\Classes", "", ValueKind::keyOnly, "", 0},
          {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "", ValueKind::keyOnly, "", 0},
          {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "", ValueKind::keyOnly, "",
           0},
          {"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "",
           ValueKind::keyOnly, "", 0},
          {"SOFTWARE\\Policies\\Microsoft\\Windows", "", ValueKind::keyOnly, "", 0},
          {profileList, "ProfilesDirectory", ValueKind::expandString, "%SystemDrive%\\Users", 0},
          {profileList, "Default", ValueKind::expandString, "%SystemDrive%\\Users\\Default", 0},
          {profileList, "Public", ValueKind::expandString, "%SystemDrive%\\Users\\Public", 0},
      });
}

struct ProfileItem {
  const char* sid;
  const char* imagePath;
  // The folder the hive file NTUSER.DAT is in; the hive is loaded under HKU by the SID.
  const char* folder;
};

constexpr ProfileItem profiles[] = {
    {"S-1-5-18", "%systemroot%\\system32\\config\\systemprofile",
     "C:\\Windows\\System32\\config\\systemprofile"},
    {"S-1-5-19", "%systemroot%\\ServiceProfiles\\LocalService",
     "C:\\Windows\\ServiceProfiles\\LocalService"},
    {"S-1-5-20", "%systemroot%\\ServiceProfiles\\NetworkService",
     "C:\\Windows\\ServiceProfiles\\NetworkService"},
    {standardUserSid, standardUserProfile, standardUserProfile},
};

void createProfiles(Machine& machine) {
  auto registry = machine.registry();
  for (const auto& profile : profiles) {
    const std::string key = keyPath(profileList) + "\\" + profile.sid;
    (void)registry.setExpandString(key, "ProfileImagePath", profile.imagePath);
    (void)registry.mountHive(std::string(profile.folder) + "\\NTUSER.DAT", profile.sid);
  }
  createFolders(machine, {
                             "C:\\Users\\u1\\Desktop",
                             "C:\\Users\\u1\\Documents",
                             "C:\\Users\\u1\\Downloads",
                             "C:\\Users\\u1\\AppData\\Local\\Temp",
                             "C:\\Users\\u1\\AppData\\LocalLow",
                             "C:\\Users\\u1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\"
                             "Programs",
                         });
  setValues(machine, {
                         {"USER\\Software\\Classes", "", ValueKind::keyOnly, "", 0},
                         {"USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "",
                          ValueKind::keyOnly, "", 0},
                         {"USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "",
                          ValueKind::keyOnly, "", 0},
                     });
  auto folders = machine.systemFolders();
  folders.addAccount(standardUserSid, standardUserProfile);
  (void)folders.setDefaultAccount(standardUserSid);
}

}  // namespace

namespace {

void addSignedOffUser(Machine& machine) {
  auto registry = machine.registry();
  (void)registry.setExpandString(keyPath(profileList) + "\\" + signedOffUserSid, "ProfileImagePath",
                                 "%SystemDrive%\\Users\\u2");
  const std::string profile = signedOffUserProfile;
  createFolders(machine, {"C:\\Users\\u2\\Desktop", "C:\\Users\\u2\\AppData\\Roaming"});
  const std::string user = profile + "\\NTUSER.DAT";
  const std::string classes = profile + "\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat";
  (void)registry.createHiveFile(user);
  (void)registry.createHiveFile(classes);
  const std::string run = user + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  (void)registry.setString(run, "VelmorantRemoteStatus",
                           "\"C:\\Program Files\\Velmorant\\Velmorant.exe\" --status");
  (void)registry.setString(run, "KelvaraUpdate",
                           "\"C:\\Program Files\\Kelvara Office\\kelvara.exe\" --update");
  (void)registry.setString(classes + "\\ostrelremote", "URL Protocol", "");
  (void)registry.setString(classes + "\\ostrelremote\\shell\\open\\command", "",
                           "\"C:\\Program Files\\Velmorant\\Velmorant.exe\" \"%1\"");
  (void)registry.setString(classes + "\\kelvara\\shell\\open\\command", "",
                           "\"C:\\Program Files\\Kelvara Office\\kelvara.exe\" \"%1\"");
}

}  // namespace

void setUpStandardMachine(Machine& machine) {
  createWindows(machine);
  createProfiles(machine);
}

void installProduct(Machine& machine, const ProductOptions& options) {
  writeFiles(machine,
             {
                 {"C:\\Program Files\\Velmorant\\Velmorant.exe", "MZ Velmorant"},
                 {"C:\\ProgramData\\Velmorant-Uninstall\\uninstall.log", "installiert"},
                 {"C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1\\"
                  "Velmorant-DizuzaDavev.exe",
                  "MZ Velmorant-DizuzaDavev"},
                 {"C:\\Users\\u1\\AppData\\Local\\Velmorant\\cache.dat", "cache"},
                 {"C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev\\settings.json", "{}"},
                 {"C:\\Users\\Public\\Desktop\\Velmorant Dizuza Davev.lnk", "L shortcut"},
                 {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\"
                  "Ostrel Dizuza Davev.lnk",
                  "L shortcut"},
                 {"C:\\Users\\u1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\"
                  "Programs\\Velmorant Dizuza Davev.lnk",
                  "L shortcut"},
             });
  (void)machine.fileSystem().writeFile("C:\\ProgramData\\Velmorant\\monitor.json",
                                       options.enrollment);
  setValues(machine,
            {
                {"SOFTWARE\\Velmorant", "Version", ValueKind::string, "4.2.0", 0},
                {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "VelmorantRemoteStatus",
                 ValueKind::string, "\"C:\\Program Files\\Velmorant\\Velmorant.exe\" --status", 0},
                {"SOFTWARE\\Classes\\ostrelremote", "URL Protocol", ValueKind::string, "", 0},
                {"SOFTWARE\\Classes\\ostrelremote\\shell\\open\\command", "", ValueKind::string,
                 "\"C:\\Program Files\\Velmorant\\Velmorant.exe\" \"%1\"", 0},
                {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev",
                 "DisplayName", ValueKind::string, "Ostrel Dizuza Davev", 0},
                {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev",
                 "UninstallString", ValueKind::string,
                 "\"C:\\Program Files\\Velmorant\\Velmorant.exe\" --uninstall", 0},
                {"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                 "Ostrel Dizuza Davev",
                 "UninstallString", ValueKind::string,
                 "\"C:\\Program Files (x86)\\Velmorant\\Velmorant.exe\" --uninstall", 0},
                {"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                 "Ostrel Dizuza Davev\\Components",
                 "Monitor", ValueKind::dword, "", 1},
                {"USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "VelmorantRemoteStatus",
                 ValueKind::string,
                 "\"C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1\\"
                 "Velmorant-DizuzaDavev.exe\" --status",
                 0},
            });
  if (options.signedOffUser) addSignedOffUser(machine);
  if (options.allPrograms) {
    writeFiles(machine,
               {
                   {"C:\\Program Files\\Velmorant\\Velmorant-Monitor.exe", "MZ Velmorant-Monitor"},
                   {"C:\\Program Files\\Velmorant\\Velmorant-Status.exe", "MZ Velmorant-Status"},
                   {"C:\\ProgramData\\Velmorant\\Velmorant-Monitor.exe", "MZ Velmorant-Monitor"},
               });
  }
  if (options.unified) {
    constexpr const char* technician =
        "C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker\\Velmorant-Techniker.exe";
    writeFiles(machine, {
                            {"C:\\Program Files\\Velmorant\\unified-service-v1.enabled",
                             "ostrel-unified-service-v1\r\n"},
                            {technician, "MZ Velmorant-Techniker"},
                            {"C:\\Users\\u1\\Desktop\\Velmorant Techniker-App.lnk", "L shortcut"},
                            {"C:\\Users\\u1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\"
                             "Programs\\Velmorant Techniker-App.lnk",
                             "L shortcut"},
                        });
    const std::string command = "\"" + std::string(technician) + "\"";
    auto registry = machine.registry();
    (void)registry.setString(keyPath("USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                             "VelmorantTechniker", command + " --autostart");
    (void)registry.setString(keyPath("USER\\Software\\Classes\\ostreltech"), "URL Protocol", "");
    (void)registry.setString(keyPath("USER\\Software\\Classes\\ostreltech\\shell\\open\\command"),
                             "", command + " \"%1\"");
    (void)registry.setString(
        keyPath("USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                "Velmorant-Techniker"),
        "UninstallString", command + " --uninstall");
  }
}

namespace {

constexpr FileItem bystanders[] = {
    {"C:\\Program Files\\Kelvara Office\\kelvara.exe", "MZ Kelvara"},
    {"C:\\Program Files\\Kelvara Office\\Velmorant.exe", "MZ not the product"},
    {"C:\\Program Files\\Velmorant Tools\\readme.txt", "a name that merely resembles"},
    {"C:\\Program Files (x86)\\Tarnwick\\tarnwick.exe", "MZ Tarnwick"},
    {"C:\\ProgramData\\Kelvara\\license.dat", "license"},
    {"C:\\Users\\u1\\Desktop\\Einkaufsliste.txt", "Milch, Brot"},
    {"C:\\Users\\u1\\Desktop\\Kelvara.lnk", "L shortcut"},
    {"C:\\Users\\u1\\Documents\\Brief.txt", "Sehr geehrte Damen und Herren"},
    {"C:\\Users\\u1\\Documents\\Velmorant-Notizen.txt", "my own notes about the product"},
    {"C:\\Users\\u1\\AppData\\Local\\Kelvara\\settings.ini", "[Kelvara]"},
    {"C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-notes\\todo.txt", "no runtime here"},
    {"C:\\Users\\u1\\AppData\\Roaming\\Tarnwick\\profile.dat", "profile"},
};

}  // namespace

void addBystanders(Machine& machine) {
  auto files = machine.fileSystem();
  for (const auto& item : bystanders) (void)files.writeFile(item.path, item.bytes);
  setValues(
      machine,
      {
          {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "KelvaraUpdate", ValueKind::string,
           "\"C:\\Program Files\\Kelvara Office\\kelvara.exe\" --update", 0},
          {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvara Office",
           "UninstallString", ValueKind::string,
           "\"C:\\Program Files\\Kelvara Office\\kelvara.exe\" --uninstall", 0},
          {"SOFTWARE\\Classes\\kelvara\\shell\\open\\command", "", ValueKind::string,
           "\"C:\\Program Files\\Kelvara Office\\kelvara.exe\" \"%1\"", 0},
          {"SOFTWARE\\Tarnwick", "Installed", ValueKind::dword, "", 1},
          {"USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "TarnwickSync",
           ValueKind::string, "\"C:\\Program Files (x86)\\Tarnwick\\tarnwick.exe\" --sync", 0},
      });
  // Junctions that carry product names but lead into the user's own files: removing the
  // product's trees must take the link, never what it points to.
  createJunctions(
      machine,
      {
          {"C:\\ProgramData\\Velmorant-Uninstall\\Benutzerdaten", "C:\\Users\\u1\\Documents"},
          {"C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-2", "C:\\Users\\u1\\Documents"},
      });
}

std::vector<std::string> bystanderFiles() {
  std::vector<std::string> paths;
  for (const auto& item : bystanders) paths.emplace_back(item.path);
  return paths;
}

}  // namespace standard
