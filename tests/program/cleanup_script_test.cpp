// The cleanup script as the program carries it: the stored file byte for byte, CR LF throughout,
// and each fixed name, pattern and message exactly once, in the section it belongs to. Its
// syntax is checked with a PowerShell grammar by a test of its own (cleanup_script_grammar).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "program/cleanup_script_windows.h"

namespace {

std::string storedScript() {
  std::ifstream file(ODD_CLEANUP_SCRIPT_PATH, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t found = 0;
  for (auto at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++found;
  }
  return found;
}

// The text of one function of the script, from its header to the next function.
std::string_view function(std::string_view script, std::string_view name) {
  const auto start = script.find("function " + std::string(name));
  if (start == std::string_view::npos) return {};
  const auto end = script.find("\r\nfunction ", start + 1);
  return script.substr(start, end == std::string_view::npos ? end : end - start);
}

TEST(CleanupScript, IsTheStoredFileWithCrLfLineEnds) {
  const std::string stored = storedScript();
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(program::cleanupScript(), stored);
  const std::string_view script = program::cleanupScript();
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\n') {
      ASSERT_TRUE(i > 0 && script[i - 1] == '\r') << "bare LF at " << i;
    }
    if (script[i] == '\r') {
      ASSERT_TRUE(i + 1 < script.size() && script[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_TRUE(script.ends_with("\r\n"));
}

TEST(CleanupScript, HoldsEveryNameAndMessageOnceWhereItBelongs) {
  const std::string_view script = program::cleanupScript();
  struct Case {
    const char* text;
    const char* where;  // the function holding it, "main" or nullptr for the script's top
  };
  const Case cases[] = {
      {"'Velmorant-Zadazirorid-Ablauf'", nullptr},
      {"'Velmorant-Agent-Update'", nullptr},
      {"'^Velmorant-RemoteStatus-[A-Za-z0-9_-]+$'", nullptr},
      {"$ProgressPreference = 'SilentlyContinue'", nullptr},
      {"$ErrorActionPreference = 'Stop'", nullptr},
      {"'Aufgabenplanung: ' { Remove-ProductTasks }", "main"},
      {"'Firewall: ' { Remove-ProductRules }", "main"},
      {"'powershell.exe'", "Test-ProductPowerShellAction"},
      {"'WindowsPowerShell\\v1.0\\powershell.exe'", "Test-ProductPowerShellAction"},
      {"'*Velmorant*'", "Test-ProductPowerShellAction"},
      {"'*apply-update.ps1*'", "Test-ProductPowerShellAction"},
      {"'*sc.exe delete Velmorant*'", "Test-ProductPowerShellAction"},
      {"'Schedule.Service'", "Remove-ProductTasks"},
      {"GetFolder('\\')", "Remove-ProductTasks"},
      {"DeleteTask($name, 0)", "Remove-ProductTasks"},
      {"\"Unerwartete Aktion im Eintrag $name\"", "Remove-ProductTasks"},
      {"\"Aufgabe mit abweichendem Programm bleibt erhalten: $name\"", "Remove-ProductTasks"},
      {"\"Aufgabe noch registriert: $name\"", "Remove-ProductTasks"},
      {"'HNetCfg.FwPolicy2'", "Remove-ProductRules"},
      {"\"Ein anderes Programm verwendet denselben Regelnamen: $name\"", "Remove-ProductRules"},
      {"'Eine zugeh\xC3\xB6rige Programmregel ist noch vorhanden'", "Remove-ProductRules"},
      {"[Console]::In.ReadToEnd()", "Read-Images"},
      {"'ProgramFiles(x86)'", "Get-MachineFolders"},
  };
  const auto firstFunction = script.find("\r\nfunction ");
  for (const auto& c : cases) {
    EXPECT_EQ(count(script, c.text), 1u) << c.text;
    if (c.where == nullptr) {
      EXPECT_LT(script.find(c.text), firstFunction) << c.text;
    } else if (std::string_view(c.where) == "main") {
      EXPECT_GT(script.find(c.text), script.rfind("\r\ntry {")) << c.text;
    } else {
      EXPECT_EQ(count(function(script, c.where), c.text), 1u) << c.text << " in " << c.where;
    }
  }
  EXPECT_EQ(count(script, "GetTasks($TaskHiddenToo)"), 2u);
  // Only the interfaces named above; never WMI, never the input read ahead by PowerShell.
  for (const char* absent :
       {"Get-WmiObject", "Get-CimInstance", "winmgmts", "$input", "?.", "??"}) {
    EXPECT_EQ(count(script, absent), 0u) << absent;
  }
}

// The firewall section must stay inside the time limit on machines with tens of thousands of
// rules: one pass over the rules with two property reads each, lookups in a HashSet and a
// dictionary that ignore letter case, no per-rule pipeline or function call except the expansion
// of a path that holds "%" or quotes, and a second pass only for the check after a removal.
TEST(CleanupScript, FirewallSectionVisitsEachRuleOnceWithoutPerRuleCalls) {
  const std::string_view section = function(program::cleanupScript(), "Remove-ProductRules");
  ASSERT_FALSE(section.empty());
  EXPECT_EQ(count(section, "foreach ($rule in $policy.Rules)"), 2u);
  EXPECT_EQ(count(section, "$rule.Name"), 1u);
  EXPECT_EQ(count(section, "$rule.ApplicationName"), 2u);
  EXPECT_EQ(count(section,
                  "'System.Collections.Generic.HashSet[string]' "
                  "([StringComparer]::OrdinalIgnoreCase)"),
            2u);
  EXPECT_EQ(count(section,
                  "'System.Collections.Generic.Dictionary[string, object]' "
                  "([StringComparer]::OrdinalIgnoreCase)"),
            1u);
  EXPECT_EQ(count(section,
                  "if ($path.IndexOf('%') -ge 0 -or $path.StartsWith('\"')) "
                  "{ $path = Expand-RegisteredPath $path }"),
            2u);
  EXPECT_EQ(count(section, "Expand-RegisteredPath"), 2u);
  for (const char* absent : {"Where-Object", "ForEach-Object", "Test-ProductImage", " | "}) {
    EXPECT_EQ(count(section, absent), 0u) << absent;
  }
  // Every function the section could call per rule is gone.
  for (const char* gone : {"function Get-RuleSnapshot", "function Get-ProductRuleNames"}) {
    EXPECT_EQ(count(program::cleanupScript(), gone), 0u) << gone;
  }
}

}  // namespace
