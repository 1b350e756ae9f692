// The policy restore on the simulated machine: the folder content table, the mutex, every
// message of the failure table, the reads around each deletion, and the proof that lets the
// policy folder go.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/error.h"
#include "platform/mutex_wait.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "platform/sim/security_editor.h"
#include "platform/sim/security_table.h"
#include "platform/sim/sid_text.h"
#include "program/policy_restore_windows.h"
#include "support/policy_agent.h"
#include "nothing_left_open.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* programData = "C:\\ProgramData";
constexpr const char* policyFolder = "C:\\ProgramData\\Velmorant\\update-policy";
constexpr const char* auKey = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU";
constexpr const char* agentImage = "C:\\Tests\\policy_agent.exe";

constexpr const char* neverSet =
    R"({"Version":1,"Values":{"NoAutoUpdate":{"Exists":false,"Kind":0,"Value":0},)"
    R"("AUOptions":{"Exists":false,"Kind":0,"Value":0}}})";
constexpr const char* disabledState = R"({"Version":1,"Mode":"disabled"})";
constexpr const char* notifyState = R"({"Version":1,"Mode":"notify_before_download"})";

std::string backupWith(const char* noAutoUpdate) {
  return std::string(R"({"Version":1,"Values":{"NoAutoUpdate":)") + noAutoUpdate +
         R"(,"AUOptions":{"Exists":false}}})";
}

std::string inFolder(const char* name) { return std::string(policyFolder) + "\\" + name; }

std::string textOf(const base::Error& error) { return error.failed() ? error.text() : "ok"; }

struct Policy {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::FileSystemEditor files = machine.fileSystem();
  sim::RegistryEditor registry = machine.registry();

  Policy() { machine.registerProgram(agentImage, support::policyAgentMain); }

  void writeFiles(const std::string& backup, const std::string& state) {
    if (!backup.empty()) {
      EXPECT_TRUE(files.writeFile(inFolder(program::policyBackupName), backup));
    }
    if (!state.empty()) {
      EXPECT_TRUE(files.writeFile(inFolder(program::policyStateName), state));
    }
  }
  std::optional<platform::RegistryValue> value(const char* name) const {
    return registry.value(auKey, name);
  }
  // Starts the agent and waits until it owns the mutex.
  std::uint32_t agentHolding(std::vector<std::string> arguments) {
    auto id = machine.startProcess({.imagePath = agentImage, .arguments = std::move(arguments)});
    EXPECT_TRUE(id) << id.error().text();
    for (int i = 0; i < 2000; ++i) {
      auto info = machine.process(*id);
      for (const auto& written : info->written) {
        if (written.bytes == "held\n") return *id;
      }
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "the agent did not take the mutex";
    return *id;
  }
};

TEST(PolicyRestore, NothingToDoLeavesTheMutexAlone) {
  for (const char* content : {"", "other.txt"}) {
    Policy p;
    if (*content != '\0')
      ASSERT_TRUE(p.files.writeFile(inFolder(content), "x"));
    else
      ASSERT_TRUE(p.files.createFolder(policyFolder));
    EXPECT_EQ(textOf(program::restorePolicy(programData)), "ok") << content;
    EXPECT_EQ(p.machine.calls("CreateMutexExW"), *content == '\0' ? 0u : 1u) << content;
  }
  Policy missing;
  EXPECT_EQ(textOf(program::restorePolicy(programData)), "ok");
  EXPECT_EQ(missing.machine.calls("CreateMutexExW"), 0u);
}

TEST(PolicyRestore, AgentHoldingTheMutexRefusesAndTouchesNothing) {
  Policy p;
  p.writeFiles(neverSet, disabledState);
  ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
  p.agentHolding({program::policyMutexName, "60000"});
  EXPECT_EQ(textOf(program::restorePolicy(programData)),
            "Richtliniensicherung ist noch in Benutzung");
  EXPECT_TRUE(p.value("NoAutoUpdate"));
  EXPECT_EQ(p.machine.calls("RegOpenKeyExW"), 0u);
}

TEST(PolicyRestore, AbandonedMutexCountsAsObtained) {
  Policy p;
  p.writeFiles(neverSet, disabledState);
  ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
  // Our own handle keeps the mutex in existence after the agent has gone.
  auto kept = platform::openMutexForWaiting(program::policyMutexName);
  ASSERT_TRUE(kept);
  const auto agent = p.agentHolding({program::policyMutexName, "0", "abandon"});
  ASSERT_TRUE(p.machine.waitForExit(agent, 10s));
  EXPECT_EQ(textOf(program::restorePolicy(programData)), "ok");
  EXPECT_FALSE(p.value("NoAutoUpdate"));
  // Released on the way out: the next waiter gets it at once, not abandoned.
  auto again = platform::waitForMutex(kept->handle, 0ms);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, platform::MutexWait::obtained);
  EXPECT_FALSE(platform::releaseMutex(kept->handle).failed());
}

TEST(PolicyRestore, MutexFailuresAreReturnedWithTheirCodes) {
  for (const sim::Operation operation :
       {sim::Operation("CreateMutexExW"), sim::Operation("WaitForSingleObject")}) {
    Policy p;
    p.writeFiles(neverSet, disabledState);
    p.machine.fail(operation, 5);
    const auto result = program::restorePolicy(programData);
    EXPECT_TRUE(base::hasWindowsCode(result, 5)) << operation << ": " << textOf(result);
    EXPECT_NE(textOf(result).find(program::policyMutexName), std::string::npos);
  }
}

TEST(PolicyRestore, FolderContentAndFileMessages) {
  struct Case {
    const char* what;
    std::string journal, backup, state;
    std::string result;
  };
  const std::string big(65536 - 2, ' ');
  const Case cases[] = {
      {"journal beside valid files", "{}", neverSet, disabledState,
       std::string("offenes Wiederherstellungsjournal in ") + policyFolder},
      {"empty journal", " ", "", "",
       std::string("offenes Wiederherstellungsjournal in ") + policyFolder},
      {"state without backup", "", "", disabledState,
       "Originalzustand der lokalen Richtlinie fehlt"},
      {"invalid backup", "", "{", disabledState, "ungültige Richtliniensicherung"},
      {"backup with a BOM", "", "\xEF\xBB\xBF" + std::string(neverSet), disabledState,
       "ungültige Richtliniensicherung"},
      {"invalid state", "", neverSet, R"({"Version":"1"})", "ungültiger lokaler Richtlinienstatus"},
      {"state version 3", "", neverSet, R"({"Version":3,"Mode":"disabled"})",
       "unbekanntes Format der lokalen Richtliniensicherung"},
      {"unknown mode", "", neverSet, R"({"Version":1,"Mode":"auto"})",
       "unbekannter verwalteter Update-Modus"},
      {"fingerprint without AUOptions", "", neverSet,
       R"({"Version":2,"Mode":"disabled","expected_values":{"NoAutoUpdate":)"
       R"({"Exists":true,"Kind":4,"Value":1}}})",
       "abweichender gespeicherter Richtlinien-Fingerabdruck"},
      {"prior NoAutoUpdate 0 under disabled", "",
       backupWith(R"({"Exists":true,"Kind":4,"Value":0})"), disabledState,
       "früherer Fremdwert erfordert eine manuelle Prüfung"},
      {"backup of exactly 65,536 bytes", "", "{}" + big, disabledState,
       "unbekanntes Format der lokalen Richtliniensicherung"},
      {"backup of 65,537 bytes", "", "{}" + big + " ", disabledState,
       std::string("Datei ") + program::policyBackupName + " ist zu groß"},
      {"state of 65,537 bytes", "", neverSet, "{}" + big + " ",
       std::string("Datei ") + program::policyStateName + " ist zu groß"},
      {"orphaned backup equal to the registry", "", neverSet, "", "ok"},
      {"orphaned backup with a third entry", "",
       R"({"Version":1,"Values":{"NoAutoUpdate":{},"AUOptions":{},"X":{}}})", "",
       "unvollständiger Richtlinienzustand"},
      {"orphaned backup of version 2", "",
       R"({"Version":2,"Values":{"NoAutoUpdate":{},"AUOptions":{}}})", "",
       "unvollständiger Richtlinienzustand"},
      {"orphaned backup differing", "", backupWith(R"({"Exists":true,"Kind":4,"Value":1})"), "",
       "verwaiste Richtliniensicherung erfordert Prüfung"},
      {"orphaned backup lacking a name", "",
       R"({"Version":1,"Values":{"NoAutoUpdate":{},"auoptions":{}}})", "",
       "verwaiste Richtliniensicherung erfordert Prüfung"},
      {"no key, nothing was set", "", neverSet, notifyState, "ok"},
  };
  for (const auto& c : cases) {
    Policy p;
    ASSERT_TRUE(p.files.createFolder(policyFolder));
    if (!c.journal.empty()) {
      ASSERT_TRUE(p.files.writeFile(inFolder(program::policyJournalName), c.journal));
    }
    p.writeFiles(c.backup, c.state);
    EXPECT_EQ(textOf(program::restorePolicy(programData)), c.result) << c.what;
    EXPECT_EQ(p.machine.calls("RegDeleteValueW"), 0u) << c.what;
    EXPECT_EQ(p.machine.mutexHandles(program::policyMutexName), 0u) << c.what;
  }
}

TEST(PolicyRestore, DeletesOnlyWhatTheModeWroteAndConfirmsIt) {
  struct Case {
    const char* what;
    const char* state;
    std::uint32_t noAutoUpdate, auOptions;  // 99: absent
    bool noAutoUpdateStays, auOptionsStays;
  };
  const Case cases[] = {
      {"disabled", disabledState, 1, 99, false, false},
      {"notify, both", notifyState, 0, 2, false, false},
      {"notify, AUOptions set by somebody else", notifyState, 0, 3, false, true},
      {"disabled, NoAutoUpdate set by somebody else", disabledState, 0, 99, true, false},
  };
  for (const auto& c : cases) {
    Policy p;
    p.writeFiles(neverSet, c.state);
    ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", c.noAutoUpdate));
    if (c.auOptions != 99) {
      ASSERT_TRUE(p.registry.setDword(auKey, "AUOptions", c.auOptions));
    }
    // NoAutoUpdate goes first: when it is deleted AUOptions is still there.
    bool auOptionsAtFirstDeletion = false;
    p.machine.at("RegDeleteValueW",
                 [&] { auOptionsAtFirstDeletion = p.value("AUOptions").has_value(); });
    EXPECT_EQ(textOf(program::restorePolicy(programData)), "ok") << c.what;
    EXPECT_EQ(p.value("NoAutoUpdate").has_value(), c.noAutoUpdateStays) << c.what;
    EXPECT_EQ(p.value("AUOptions").has_value(), c.auOptionsStays) << c.what;
    if (c.auOptions == 2) {
      EXPECT_TRUE(auOptionsAtFirstDeletion);
    }
    // The policy files themselves are never touched.
    EXPECT_TRUE(p.files.exists(inFolder(program::policyBackupName)));
    EXPECT_TRUE(p.files.exists(inFolder(program::policyStateName)));
  }
}

TEST(PolicyRestore, ValueReadFailuresComeBeforeAnyDeletion) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::string data;
    std::string message;
  };
  const Case cases[] = {
      {"REG_SZ", platform::regSz, std::string("2\0\0\0", 4), "unexpected key value type"},
      {"REG_BINARY", platform::regBinary, std::string("\2\0\0\0", 4), "unexpected key value type"},
      {"3-byte REG_DWORD", platform::regDword, std::string("\2\0\0", 3),
       "DWORD value is not 4 bytes long"},
      {"4-byte REG_QWORD", platform::regQword, std::string("\2\0\0\0", 4),
       "QWORD value is not 8 bytes long"},
  };
  for (const auto& c : cases) {
    Policy p;
    p.writeFiles(neverSet, notifyState);
    ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 0));
    ASSERT_TRUE(p.registry.setValue(auKey, "AUOptions", c.type, c.data));
    EXPECT_EQ(textOf(program::restorePolicy(programData)),
              std::string(auKey) + "\\AUOptions: " + c.message)
        << c.what;
    EXPECT_TRUE(p.value("NoAutoUpdate")) << c.what;
  }
}

TEST(PolicyRestore, ValueChangedBeforeItsDeletionIsLeftWithoutAMessage) {
  Policy p;
  p.writeFiles(neverSet, disabledState);
  ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
  const std::string subject = std::string(auKey) + "\\NoAutoUpdate";
  // The second read of the value is the one just before its deletion.
  p.machine.at(
      "RegQueryValueExW", [&] { p.registry.setDword(auKey, "NoAutoUpdate", 7); },
      sim::When::onCall(2), subject);
  EXPECT_EQ(textOf(program::restorePolicy(programData)), "ok");
  ASSERT_TRUE(p.value("NoAutoUpdate"));
  EXPECT_EQ(p.value("NoAutoUpdate")->data, std::string("\7\0\0\0", 4));
  EXPECT_EQ(p.machine.calls("RegDeleteValueW"), 0u);
}

TEST(PolicyRestore, DeletionAndConfirmationFailures) {
  const std::string subject = std::string(auKey) + "\\NoAutoUpdate";
  {
    Policy p;
    p.writeFiles(neverSet, disabledState);
    ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
    p.machine.fail("RegQueryValueExW", 5, sim::When::onCall(3), subject);
    EXPECT_EQ(textOf(program::restorePolicy(programData)),
              "Richtlinienwert NoAutoUpdate konnte nicht bestätigt werden");
  }
  {
    Policy p;
    p.writeFiles(neverSet, disabledState);
    ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
    // Put back by somebody right after the deletion.
    p.machine.at(
        "RegQueryValueExW", [&] { p.registry.setDword(auKey, "NoAutoUpdate", 1); },
        sim::When::onCall(3), subject);
    EXPECT_EQ(textOf(program::restorePolicy(programData)),
              "Richtlinienwert NoAutoUpdate konnte nicht bestätigt werden");
  }
  {
    Policy p;
    p.writeFiles(neverSet, disabledState);
    ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
    p.machine.fail("RegDeleteValueW", 5);
    const auto result = program::restorePolicy(programData);
    EXPECT_TRUE(base::hasWindowsCode(result, 5)) << textOf(result);
    EXPECT_TRUE(p.value("NoAutoUpdate"));
  }
  {
    // Already gone when the deletion comes: done, and confirmed.
    Policy p;
    p.writeFiles(neverSet, disabledState);
    ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
    p.machine.at("RegDeleteValueW", [&] { p.registry.deleteValue(auKey, "NoAutoUpdate"); });
    EXPECT_EQ(textOf(program::restorePolicy(programData)), "ok");
  }
  {
    Policy p;
    p.writeFiles(neverSet, disabledState);
    p.machine.fail("RegOpenKeyExW", 5, sim::When::always(), auKey);
    const auto result = program::restorePolicy(programData);
    EXPECT_TRUE(base::hasWindowsCode(result, 5)) << textOf(result);
  }
}

TEST(PolicyRestore, OwnershipProofGuardsDeletionsAndTheFolder) {
  const auto usersWrite = sim::descriptor(
      sim::administratorsSid,
      {sim::accessEntry(platform::aceAccessAllowed, 0, 0x001F01FF, sim::administratorsSid),
       sim::accessEntry(platform::aceAccessAllowed, 0, 0x0002, sim::usersSid)});
  const std::string writable =
      std::string("Richtliniensicherung ist durch andere Konten veränderbar: ") + policyFolder;
  {
    // Something to delete: nothing is.
    Policy p;
    p.writeFiles(neverSet, disabledState);
    ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
    ASSERT_TRUE(sim::setSecurity(policyFolder, usersWrite));
    EXPECT_EQ(textOf(program::restorePolicy(programData)), writable);
    EXPECT_TRUE(p.value("NoAutoUpdate"));
  }
  {
    // Nothing to delete: the success would let the folder go, so it is proven all the same.
    Policy p;
    p.writeFiles(backupWith(R"({"Exists":true,"Kind":4,"Value":1})"), disabledState);
    ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
    ASSERT_TRUE(sim::setSecurity(policyFolder, usersWrite));
    EXPECT_EQ(textOf(program::restorePolicy(programData)), writable);
  }
  {
    // An orphaned backup equal to the registry: the backup is proven too.
    Policy p;
    p.writeFiles(neverSet, "");
    ASSERT_TRUE(sim::setSecurity(inFolder(program::policyBackupName), usersWrite));
    EXPECT_EQ(textOf(program::restorePolicy(programData)),
              std::string("Richtliniensicherung ist durch andere Konten veränderbar: ") +
                  inFolder(program::policyBackupName));
  }
  {
    // A backup that is a hard link to a user's file shares that file's owner and DACL.
    Policy p;
    p.writeFiles(neverSet, disabledState);
    ASSERT_TRUE(p.registry.setDword(auKey, "NoAutoUpdate", 1));
    ASSERT_TRUE(sim::setSecurity(
        inFolder(program::policyBackupName),
        sim::descriptor(sim::userSid, {sim::accessEntry(platform::aceAccessAllowed, 0, 0x001F01FF,
                                                        sim::userSid)})));
    EXPECT_EQ(textOf(program::restorePolicy(programData)),
              std::string("Richtliniensicherung hat keinen bestätigten administrativen "
                          "Eigentümer: ") +
                  inFolder(program::policyBackupName));
    EXPECT_TRUE(p.value("NoAutoUpdate"));
  }
  {
    // The parent, the folder, the state, the backup: each read once, in this order.
    Policy p;
    p.writeFiles(neverSet, disabledState);
    std::vector<std::string> examined;
    for (const std::string& path :
         {std::string("C:\\ProgramData\\Velmorant"), std::string(policyFolder),
          inFolder(program::policyStateName), inFolder(program::policyBackupName)}) {
      p.machine.at(
          "GetSecurityInfo", [&examined, path] { examined.push_back(path); }, sim::When::always(),
          path);
    }
    EXPECT_EQ(textOf(program::restorePolicy(programData)), "ok");
    EXPECT_EQ(examined, (std::vector<std::string>{"C:\\ProgramData\\Velmorant", policyFolder,
                                                  inFolder(program::policyStateName),
                                                  inFolder(program::policyBackupName)}));
  }
}

TEST(PolicyRestore, RedirectedPolicyFolderIsRefusedBeforeTheMutex) {
  Policy p;
  ASSERT_TRUE(p.files.writeFile(
      "C:\\Users\\u1\\Documents\\policy\\" + std::string(program::policyBackupName), neverSet));
  ASSERT_TRUE(p.files.createJunction(policyFolder, "C:\\Users\\u1\\Documents\\policy"));
  EXPECT_EQ(textOf(program::restorePolicy(programData)),
            std::string("umgeleiteter Ordner: ") + policyFolder);
  EXPECT_EQ(p.machine.calls("CreateMutexExW"), 0u);
}

TEST(ReadPolicy, AbsentValuesAndTypes) {
  Policy p;
  EXPECT_EQ(program::readPolicy(std::nullopt, "NoAutoUpdate").value, program::RegValue{});
  ASSERT_TRUE(p.registry.setQword(auKey, "AUOptions", 0x100000002));
  ASSERT_TRUE(p.registry.setValue(auKey, "Text", platform::regSz, std::string("x\0\0\0", 4)));
  auto key = platform::openKey(platform::hkeyLocalMachine, program::policyKeyPath,
                               platform::keyQueryValue);
  ASSERT_TRUE(key);
  auto missing = program::readPolicy(key->ref(), "NoAutoUpdate");
  EXPECT_FALSE(missing.error.failed());
  EXPECT_EQ(missing.value, program::RegValue{});
  auto qword = program::readPolicy(key->ref(), "AUOptions");
  EXPECT_FALSE(qword.error.failed());
  EXPECT_EQ(qword.value, (program::RegValue{true, 11, 0x100000002}));
  auto text = program::readPolicy(key->ref(), "Text");
  EXPECT_TRUE(platform::isUnexpectedValueType(text.error));
  EXPECT_EQ(text.value, (program::RegValue{true, 1, 0}));
  p.machine.fail("RegQueryValueExW", 5);
  auto refused = program::readPolicy(key->ref(), "AUOptions");
  EXPECT_TRUE(base::hasWindowsCode(refused.error, 5));
  EXPECT_TRUE(refused.value.Exists);
}

}  // namespace
