#pragma once
// The standard machine and the standard product installation, shared by tests, the Linux
// rehearsal and the seeding of Wine prefixes. Everything here is data: tables of folders, files,
// links and registry values (standard_machine.cpp), so that a scenario can read exactly what it
// stands on.
//
//   sim::Machine machine;
//   standard::setUpStandardMachine(machine);
//   standard::installProduct(machine);
//   standard::addBystanders(machine);
//   const auto before = machine.snapshot();

#include <string>
#include <vector>

#include "platform/sim/machine.h"

namespace standard {

// The signed-in user of the standard machine, an administrator: the account the processes run
// as. Its hive C:\Users\u1\NTUSER.DAT is loaded under HKU.
inline constexpr const char* standardUserSid = "S-1-5-21-3623811015-3361044348-30300820-1001";
inline constexpr const char* standardUserProfile = "C:\\Users\\u1";
inline constexpr const char* signedOffUserSid = "S-1-5-21-3623811015-3361044348-30300820-1002";
inline constexpr const char* signedOffUserProfile = "C:\\Users\\u2";

// C: a fixed volume with the Windows folders; the ProfileList with the system, local service and
// network service accounts (S-1-5-18, -19, -20) and the standard user; the standard user's
// profile folders and loaded hive; the known folders and the environment; the standard user as
// the account of every process whose token names none; Windows PowerShell as a scripted program
// that reads its input and ends with exit code 0, as on a PC with no product tasks or rules.
void setUpStandardMachine(sim::Machine& machine);

struct ProductOptions {
  // An installation of the unified service: the marker file in the installation folder, and the
  // technician app in the standard user's profile.
  bool unified = false;
  // The service and monitor executables beside Velmorant.exe, and the monitor in ProgramData.
  bool allPrograms = false;
  // A second user, signed off: the profile C:\Users\u2 (ProfileImagePath
  // "%SystemDrive%\Users\u2") whose hive files hold the product's Run value (NTUSER.DAT) and URL
  // handler (AppData\Local\Microsoft\Windows\UsrClass.dat) beside other programs' entries.
  bool signedOffUser = false;
  // The contents of C:\ProgramData\Velmorant\monitor.json; the default names an endpoint on a
  // placeholder host, which is not the program's own management server.
  std::string enrollment = defaultEnrollment;

  static constexpr const char* defaultEnrollment =
      R"({"Endpoint":"https://verwaltung.example/monitor/v1/metrics",)"
      R"("Token":"T0k3n-0f-th1s-d3v1c3-f0r-t3sts-0nly-4bcdefg"})";
};

// The product where a usual installation has it: C:\Program Files\Velmorant\Velmorant.exe,
// C:\ProgramData\Velmorant\monitor.json, the runtime
// C:\Users\u1\AppData\Local\ostrel-dizuza-davev-1\Velmorant-DizuzaDavev.exe with the user's
// Run value naming it, the product's data folders in ProgramData and in the user's AppData, the
// shortcuts on the public desktop and in the common and the user's start menu, the machine's Run
// value "VelmorantRemoteStatus", the URL handler "ostrelremote", the uninstall entries (native
// and 32-bit) and the key HKLM\SOFTWARE\Velmorant.
void installProduct(sim::Machine& machine, const ProductOptions& options = {});

// What no run may touch: other programs under Program Files and their registrations, the user's
// own files in Documents and AppData, a folder whose name merely resembles the product's, and a
// junction from a product folder's name into the user's Documents.
void addBystanders(sim::Machine& machine);

// The paths of the bystanders' files, for canary checks after a run.
std::vector<std::string> bystanderFiles();

}  // namespace standard
