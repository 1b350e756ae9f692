#include "base/winpath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace {

namespace winpath = base::winpath;

struct PathCase {
  const char* path;
  const char* want;
};

TEST(WinpathClean, Table) {
  const PathCase cases[] = {
      // Folder paths as they reach the walker: separators of both kinds, doubled, trailing.
      {"c:/Program Files//Velmorant/", R"(c:\Program Files\Velmorant)"},
      {"C:/Program Files/./Velmorant/Velmorant.exe", R"(C:\Program Files\Velmorant\Velmorant.exe)"},
      {R"(C:\Program Files\Velmorant\..\Velmorant\.\Velmorant.exe)",
       R"(C:\Program Files\Velmorant\Velmorant.exe)"},
      {R"(C:\Users\Jürgen\AppData\)", R"(C:\Users\Jürgen\AppData)"},
      {"", "."},
      {".", "."},
      {"./", "."},
      {"abc//def", R"(abc\def)"},
      {"a/./b/.", R"(a\b)"},
      // Roots keep their separator; ".." never climbs above them.
      {"C:", "C:."},
      {R"(C:\)", R"(C:\)"},
      {"C:/", R"(C:\)"},
      {R"(C:\..\..)", R"(C:\)"},
      {R"(C:\a\..\..\b)", R"(C:\b)"},
      {R"(\..\a)", R"(\a)"},
      {"C:x/../..", R"(C:..)"},
      // A relative path keeps its leading "..".
      {R"(a\..\..\b)", R"(..\b)"},
      {R"(..\..\a\..)", R"(..\..)"},
      // Shares and devices: the volume name stays whole.
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(\\server\share\)", R"(\\server\share\)"},
      {"//server/share/x/../..", R"(\\server\share\)"},
      {R"(\\?\C:\x\..\..)", R"(\\?\C:\)"},
      {R"(\\.\C:\)", R"(\\.\C:\)"},
      {"/??", R"(\??)"},
      {R"(\\?\UNC\srv\shr\x\..\..)", R"(\\?\UNC\srv\shr\)"},
      // A ".." inside what would be a share name makes no share: no climbing into another one.
      {R"(\\server\..\other\x)", R"(\other\x)"},
      // Removing elements never creates a drive or an NT device path.
      {"a/../c:", R"(.\c:)"},
      {"a/../c:/x", R"(.\c:\x)"},
      {R"(\a\..\??\c:\x)", R"(\.\??\c:\x)"},
      // A colon elsewhere, or "??" that is no whole element, makes no volume: the detour cleans
      // to what the direct spelling gives.
      {"a/../bc:d", "bc:d"},
      {"a/../\x01/../n:x/y:z", R"(.\n:x\y:z)"},
      {R"(\a\..\??x)", R"(\??x)"},
      {R"(\??\UNC\..)", R"(\.\??)"},
      {R"(\??\UNC\x\..)", R"(\.\??\UNC)"},
      // A drive is any single character of the Basic Multilingual Plane.
      {"é:/x/", R"(é:\x)"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(winpath::clean(c.path), c.want) << c.path;
  }
}

// Paths built from every combination of a few volumes and tricky elements.
std::vector<std::string> generatedPaths() {
  const char* volumes[] = {"", "C:", "C:\\", "c:/", "\\", R"(\\srv\shr\)", R"(\\?\C:\)"};
  const char* elements[] = {"a", "B", "..", ".", "", "ä"};
  const char* separators[] = {"\\", "/"};
  std::vector<std::string> paths;
  for (const char* volume : volumes) {
    for (const char* first : elements) {
      for (const char* second : elements) {
        for (const char* third : elements) {
          for (const char* separator : separators) {
            paths.push_back(std::string(volume) + first + separator + second + separator + third);
          }
        }
      }
    }
  }
  return paths;
}

TEST(WinpathClean, IsIdempotentAndKeepsTheVolume) {
  for (const std::string& path : generatedPaths()) {
    const std::string once = winpath::clean(path);
    EXPECT_EQ(winpath::clean(once), once) << path;
    EXPECT_EQ(winpath::isAbsolute(once), winpath::isAbsolute(path)) << path;
    EXPECT_EQ(winpath::volumeName(once).size(), winpath::volumeName(path).size()) << path;
    EXPECT_EQ(once.find('/'), std::string::npos) << path;
  }
}

TEST(WinpathVolumeName, Table) {
  const PathCase cases[] = {
      {R"(C:\x)", "C:"},
      {"c:x", "c:"},
      {"C:", "C:"},
      {R"(\\server\share\x)", R"(\\server\share)"},
      {"//server/share/x", "//server/share"},
      {R"(\\server)", R"(\\server)"},
      {R"(\\?\C:\x)", R"(\\?\C:)"},
      {R"(\\.\C:\x)", R"(\\.\C:)"},
      {R"(\??\C:\x)", R"(\??\C:)"},
      {R"(\\?\UNC\server\share\x)", R"(\\?\UNC\server\share)"},
      {R"(\\.\unc\server\share)", R"(\\.\unc\server\share)"},
      {R"(\\?)", R"(\\?)"},
      {R"(\\?x\y\z)", R"(\\?x\y)"},
      {R"(\\server\..\x)", ""},
      {R"(\\.\..\x)", ""},
      {R"(\x)", ""},
      {"x", ""},
      {"", ""},
      {"é:x", "é:"},
      // Outside the Basic Multilingual Plane a character takes two UTF-16 units: no drive.
      {"\xF0\x9D\x94\xB8:x", ""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(winpath::volumeName(c.path), c.want) << c.path;
  }
}

TEST(WinpathIsAbsolute, Table) {
  struct Case {
    const char* path;
    bool absolute;
    bool driveAbsolute;
  };
  const Case cases[] = {
      {R"(C:\x)", true, true},
      {"C:/x", true, true},
      {R"(C:\)", true, true},
      {"é:/x", true, true},
      {"C:x", false, false},
      {"C:", false, false},
      {R"(\x)", false, false},
      {R"(Velmorant\x)", false, false},
      {"", false, false},
      {R"(\\server\share\x)", true, false},
      {R"(\\server\share)", true, false},
      {R"(\\?\C:\x)", true, false},
      {R"(\\.\C:\x)", true, false},
      {R"(\??\C:\x)", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(winpath::isAbsolute(c.path), c.absolute) << c.path;
    EXPECT_EQ(winpath::isDriveAbsolute(c.path), c.driveAbsolute) << c.path;
  }
}

TEST(WinpathParent, Table) {
  const PathCase cases[] = {
      {R"(C:\Windows\System32\sc.exe)", R"(C:\Windows\System32)"},
      {R"(C:\x)", R"(C:\)"},
      {R"(C:\)", R"(C:\)"},
      {"C:/a//b", R"(C:\a)"},
      {"a/b/", R"(a\b)"},
      {"C:x", "C:."},
      {"x", "."},
      {"", "."},
      {R"(\\server\share\x)", R"(\\server\share\)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {"//server/share", R"(\\server\share)"},
      {R"(\\?\C:\x)", R"(\\?\C:\)"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(winpath::parent(c.path), c.want) << c.path;
  }
}

TEST(WinpathLastElement, Table) {
  const PathCase cases[] = {
      {R"(C:\Program Files\Velmorant\Velmorant.exe)", "Velmorant.exe"},
      {"C:/a/b//", "b"},
      {"a", "a"},
      {R"(C:\)", R"(\)"},
      {"C:", R"(\)"},
      {R"(\\server\share)", R"(\)"},
      {R"(\\server\share\x)", "x"},
      {"", "."},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(winpath::lastElement(c.path), c.want) << c.path;
  }
}

TEST(WinpathJoin, Table) {
  EXPECT_EQ(winpath::join({R"(C:\ProgramData)", "Velmorant", "Velmorant-Monitor.exe"}),
            R"(C:\ProgramData\Velmorant\Velmorant-Monitor.exe)");
  EXPECT_EQ(winpath::join({R"(C:\Windows\System32\)", "sc.exe"}), R"(C:\Windows\System32\sc.exe)");
  EXPECT_EQ(winpath::join({"", "a", "", "b"}), R"(a\b)");
  EXPECT_EQ(winpath::join({"a", "..", "..", "b"}), R"(..\b)");
  EXPECT_EQ(winpath::join({"", ""}), "");
  // A drive designator alone stays drive-relative; a rooted element makes it absolute.
  EXPECT_EQ(winpath::join({"C:", "x"}), "C:x");
  EXPECT_EQ(winpath::join({"C:", R"(\x)"}), R"(C:\x)");
  // Only a drive designator alone stays drive-relative.
  EXPECT_EQ(winpath::join({R"(a\b:)", "x"}), R"(a\b:\x)");
  EXPECT_EQ(winpath::join({R"(\:)", "x"}), R"(\:\x)");
  EXPECT_EQ(winpath::join({R"(\??\C:)", "x"}), R"(\??\C:\x)");
  EXPECT_EQ(winpath::join({R"(\\?\C:)", "x"}), R"(\\?\C:\x)");
  EXPECT_EQ(winpath::join({R"(\\server\share)", "x"}), R"(\\server\share\x)");
  // Joining never creates a share or an NT device path that the elements did not name.
  EXPECT_EQ(winpath::join({R"(\)", R"(\server)", "share"}), R"(\server\share)");
  EXPECT_EQ(winpath::join({R"(\)", "??", "x"}), R"(\.\??\x)");
}

struct RelativeCase {
  const char* base;
  const char* target;
  std::optional<std::string> want;
};

TEST(WinpathRelative, Table) {
  const RelativeCase cases[] = {
      // Script paths below the machine's data folder.
      {R"(C:\ProgramData)", R"(C:\ProgramData\Velmorant\updates\1.2.3\apply-update.ps1)",
       R"(Velmorant\updates\1.2.3\apply-update.ps1)"},
      {R"(C:\ProgramData)", R"(c:\PROGRAMDATA\Velmorant-Uninstall\x\uninstall.ps1)",
       R"(Velmorant-Uninstall\x\uninstall.ps1)"},
      {R"(C:\ProgramData)", "c:/programdata/./Velmorant/../Velmorant/x.ps1", R"(Velmorant\x.ps1)"},
      {R"(C:\ProgramData)", R"(C:\Other\Velmorant\x.ps1)", R"(..\Other\Velmorant\x.ps1)"},
      {R"(C:\ProgramData)", R"(C:\ProgramData)", "."},
      {R"(C:\a\b)", R"(C:\a)", ".."},
      {R"(C:\a\b\c)", R"(C:\a\x\y)", R"(..\..\x\y)"},
      // Another drive, a relative script path, a rooted one and a drive-relative one fail.
      {R"(C:\ProgramData)", R"(D:\ProgramData\Velmorant\x.ps1)", std::nullopt},
      {R"(C:\ProgramData)", R"(Velmorant\updates\1.2.3\apply-update.ps1)", std::nullopt},
      {R"(C:\ProgramData)", R"(\ProgramData\Velmorant\x.ps1)", std::nullopt},
      {R"(C:\ProgramData)", R"(C:ProgramData\Velmorant\x.ps1)", std::nullopt},
      {R"(Velmorant)", R"(C:\Velmorant)", std::nullopt},
      // Relative paths.
      {"a", ".", ".."},
      // The escape before a name that would read as a drive is no element of its own.
      {"a/../c:", "x", R"(..\x)"},
      {".", "a/../c:/x", R"(.\c:\x)"},
      {".", R"(..\b)", R"(..\b)"},
      {"..", R"(..\b)", "b"},
      {R"(..\a)", "b", std::nullopt},
      // Shares are their own roots, written with or without the separator.
      {R"(\\srv\shr)", R"(\\SRV\shr\x)", "x"},
      {R"(\\srv\shr\x)", R"(\\srv\shr)", ".."},
      {R"(\\srv\shr)", R"(\\srv\other\x)", std::nullopt},
      // Letter case by simple case folding; the target's spelling is kept.
      {R"(C:\Users\ÄRGER)", R"(c:\users\ärger\Datei)", "Datei"},
      {R"(C:\Straße)", R"(C:\STRASSE\x)", R"(..\STRASSE\x)"},
  };
  for (const RelativeCase& c : cases) {
    EXPECT_EQ(winpath::relative(c.base, c.target), c.want) << c.base << " -> " << c.target;
  }
}

TEST(WinpathRelative, JoinedToTheBaseNamesTheTarget) {
  const std::vector<std::string> paths = generatedPaths();
  std::size_t expressible = 0;
  for (std::size_t i = 0; i < paths.size(); i += 13) {
    for (std::size_t j = 0; j < paths.size(); j += 11) {
      const std::optional<std::string> way = winpath::relative(paths[i], paths[j]);
      if (!way) continue;
      ++expressible;
      const std::string joined = winpath::join({paths[i], *way});
      const std::string target = winpath::clean(paths[j]);
      // Joining to a bare share ("\\s\h") writes its root separator.
      EXPECT_TRUE(base::equalFold(joined, target) || base::equalFold(joined, target + "\\"))
          << paths[i] << " -> " << paths[j] << " gave " << *way;
    }
  }
  EXPECT_GT(expressible, 5000u);
}

}  // namespace
