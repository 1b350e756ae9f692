#include "large_machine.h"

#include <array>

#include "support/standard/standard_machine.h"

namespace bench {
namespace {

constexpr const char* profileList =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr const char* runKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* runValue = "VelmorantRemoteStatus";
constexpr const char* productImage = "C:\\Program Files\\Velmorant\\Velmorant.exe";
constexpr const char* toolsFolder = "C:\\Tools";
constexpr int toolImages = 100;

// The product's files in one profile, below the profile folder; installProduct plants the same
// ones in the standard user's.
constexpr std::array<const char*, 3> profileFiles = {
    "\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe",
    "\\AppData\\Roaming\\Ostrel Dizuza Davev\\settings.json",
    "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Velmorant Dizuza Davev.lnk",
};
constexpr int profileFolders = 2;
// In the product's local data folder, but no file the removal knows: it stays, and so does the
// folder.
constexpr const char* keptProfileFile = "\\AppData\\Local\\Velmorant\\cache.dat";

std::string sidOf(int profile) { return "S-1-5-21-1-2-3-" + std::to_string(20000 + profile); }
std::string folderOf(int profile) { return "C:\\Users\\p" + std::to_string(profile); }
std::string toolImage(int i) {
  return std::string(toolsFolder) + "\\tool-" + std::to_string(i) + ".exe";
}

// Unrelated keys where a removal looks, and where it should not: file classes, other programs'
// uninstall entries and vendor trees. `classesRoot` is where the hive keeps its classes.
void plantUnrelatedKeys(sim::RegistryEditor& registry, const std::string& softwareRoot,
                        const std::string& classesRoot, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        (void)registry.createKey(classesRoot + "\\.ext" + n);
        break;
      case 1:
        (void)registry.createKey(softwareRoot +
                                 "\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App" + n);
        break;
      default:
        (void)registry.createKey(softwareRoot + "\\Vendor" + std::to_string(i % 50) + "\\Item" + n);
        break;
    }
  }
}

void installIntoProfile(sim::Machine& machine, int profile, bool signedOff, int unrelatedKeys,
                        ProductItems& items) {
  auto registry = machine.registry();
  auto files = machine.fileSystem();
  const std::string sid = sidOf(profile);
  const std::string folder = folderOf(profile);
  (void)registry.setExpandString(std::string(profileList) + "\\" + sid, "ProfileImagePath", folder);
  for (const char* file : profileFiles) (void)files.writeFile(folder + file, "product data");
  (void)files.writeFile(folder + keptProfileFile, "cache");
  (void)files.createFolder(folder + "\\Documents");
  items.files += profileFiles.size();
  items.folders += profileFolders;
  items.profileFolders.push_back(folder);

  const std::string runtime =
      "\"" + folder + "\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe\"";
  const std::string userHive = folder + "\\NTUSER.DAT";
  (void)registry.createHiveFile(userHive);
  std::string userRoot = userHive;
  std::string classesRoot;
  if (signedOff) {
    classesRoot = folder + "\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat";
    (void)registry.createHiveFile(classesRoot);
  } else {
    (void)registry.mountHive(userHive, sid);
    userRoot = "HKU\\" + sid;
    classesRoot = userRoot + "\\Software\\Classes";
  }
  (void)registry.setString(userRoot + runKey, runValue, runtime + " --status");
  (void)registry.setString(classesRoot + "\\ostrelremote", "URL Protocol", "");
  (void)registry.setString(classesRoot + "\\ostrelremote\\shell\\open\\command", "",
                           "\"" + std::string(productImage) + "\" \"%1\"");
  items.values += 1;
  items.keys += 4;
  plantUnrelatedKeys(registry, userRoot + "\\Software", classesRoot, unrelatedKeys);
}

void plantProgramFolder(sim::Machine& machine, const LargeMachineShape& shape,
                        ProductItems& items) {
  auto files = machine.fileSystem();
  const std::string data = "C:\\Program Files\\Velmorant\\data\\";
  for (int i = 0; i < shape.programFiles; ++i) {
    const int folder = i / shape.programFilesPerFolder;
    (void)files.writeFile(data + "d" + std::to_string(folder) + "\\f" + std::to_string(i) + ".bin",
                          "sixteen bytes...");
  }
  items.files += static_cast<std::uint64_t>(shape.programFiles);
  items.folders +=
      1 + static_cast<std::uint64_t>((shape.programFiles + shape.programFilesPerFolder - 1) /
                                     shape.programFilesPerFolder);
}

void plantBystanderProcessesAndServices(sim::Machine& machine, const LargeMachineShape& shape) {
  auto files = machine.fileSystem();
  for (int i = 0; i < toolImages; ++i) (void)files.writeFile(toolImage(i), "MZ tool");
  auto processes = machine.processEditor();
  for (int i = 0; i < shape.unrelatedProcesses; ++i) {
    (void)processes.addIdleProcess(toolImage(i % toolImages));
  }
  auto services = machine.services();
  for (int i = 0; i < shape.unrelatedServices; ++i) {
    (void)services.create({.name = "Dienst" + std::to_string(i),
                           .commandLine = "\"" + toolImage(i % toolImages) + "\" --service"});
  }
}

}  // namespace

ProductItems seedLargeMachine(sim::Machine& machine, const LargeMachineShape& shape) {
  ProductItems items;
  standard::setUpStandardMachine(machine);
  standard::installProduct(machine);
  standard::addBystanders(machine);
  (void)machine.fileSystem().createFolder("C:\\Users\\u1\\Downloads");

  // What installProduct and addBystanders plant of the product: in the standard user's profile
  // the same as installIntoProfile; machine-wide the program, the uninstall and the data
  // folders with a file each, two shortcuts, and a junction in each of two product folders.
  items.files += profileFiles.size() + 3 + 2 + 2;
  items.folders += profileFolders + 3;
  items.profileFolders.push_back(standard::standardUserProfile);
  // HKLM: the product key, the URL handler (4 keys), both uninstall entries (3 keys) and the Run
  // value; the standard user's Run value.
  items.keys += 1 + 4 + 3;
  items.values += 2;

  auto registry = machine.registry();
  plantUnrelatedKeys(registry, "HKLM\\SOFTWARE", "HKLM\\SOFTWARE\\Classes",
                     shape.unrelatedKeysPerHive);
  plantUnrelatedKeys(registry, "HKU\\" + std::string(standard::standardUserSid) + "\\Software",
                     "HKU\\" + std::string(standard::standardUserSid) + "\\Software\\Classes",
                     shape.unrelatedKeysPerHive);
  for (int profile = 1; profile < shape.profiles; ++profile) {
    installIntoProfile(machine, profile, profile % 2 == 1, shape.unrelatedKeysPerHive, items);
  }
  plantProgramFolder(machine, shape, items);
  plantBystanderProcessesAndServices(machine, shape);
  return items;
}

std::string firstLeftOver(sim::Machine& machine, const ProductItems& items) {
  auto files = machine.fileSystem();
  if (files.exists("C:\\Program Files\\Velmorant")) return "C:\\Program Files\\Velmorant";
  for (const auto& folder : items.profileFolders) {
    for (const char* file : profileFiles) {
      if (files.exists(folder + file)) return folder + file;
    }
  }
  auto registry = machine.registry();
  for (int profile = 1; profile < static_cast<int>(items.profileFolders.size()); ++profile) {
    const bool signedOff = profile % 2 == 1;
    const std::string root =
        signedOff ? folderOf(profile) + "\\NTUSER.DAT" : "HKU\\" + sidOf(profile);
    if (registry.value(root + runKey, runValue)) return root + runKey + "\\" + runValue;
  }
  if (registry.keyExists("HKLM\\SOFTWARE\\Classes\\ostrelremote")) {
    return "HKLM\\SOFTWARE\\Classes\\ostrelremote";
  }
  return {};
}

}  // namespace bench
