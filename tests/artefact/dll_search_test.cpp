// Confining the DLL search on the loaders of every supported Windows, modelled: Windows 8 and
// later, Windows 7 with its loader update, and Windows 7 without it (no SetDefaultDllDirectories,
// search flags refused with ERROR_INVALID_PARAMETER).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/dll_search.h"
#include "platform/errors.h"

namespace {

constexpr std::uint32_t errorModNotFound = 126;
constexpr std::uintptr_t systemBcrypt = 0x1000;
constexpr std::uintptr_t plantedBcrypt = 0x2000;

// A loader whose default search starts in the program's folder, where a bcrypt.dll is planted.
struct ModelLoader final : platform::DllLoader {
  bool exportsSetDefault = true;
  bool acceptsSearchFlags = true;
  bool systemDirectoryFails = false;
  std::uint32_t defaultFlags = 0;
  std::vector<std::string> loads;

  bool hasSetDefaultDllDirectories() override { return exportsSetDefault; }
  base::Error setDefaultDllDirectories(std::uint32_t flags) override {
    if (!acceptsSearchFlags) return platform::windowsError(platform::errorInvalidParameter);
    defaultFlags = flags;
    return {};
  }
  base::Result<std::uintptr_t> loadLibrary(std::string_view file, std::uint32_t flags) override {
    loads.push_back(std::string(file) + " " + std::to_string(flags));
    if ((flags & platform::loadLibrarySearchSystem32) != 0 && !acceptsSearchFlags) {
      return platform::windowsError(platform::errorInvalidParameter);
    }
    const bool confined = ((flags | defaultFlags) & platform::loadLibrarySearchSystem32) != 0;
    if (file == "bcrypt.dll") return confined ? systemBcrypt : plantedBcrypt;
    if (file == "C:\\Windows\\system32\\bcrypt.dll") return systemBcrypt;
    return platform::windowsError(errorModNotFound);
  }
  base::Result<std::string> systemDirectory() override {
    if (systemDirectoryFails) return platform::windowsError(platform::errorNotEnoughMemory);
    return std::string("C:\\Windows\\system32");
  }
};

struct LoaderCase {
  const char* windows;
  bool exportsSetDefault;
  bool acceptsSearchFlags;
  platform::DllSearch search;
  std::uint32_t defaultFlags;
  std::vector<std::string> loads;
};

TEST(DllSearch, SystemLibrariesComeFromTheSystemDirectoryOnEveryLoader) {
  const std::vector<LoaderCase> cases = {
      {"Windows 8 and later, Windows 7 with the loader update",
       true,
       true,
       platform::DllSearch::systemDirectory,
       platform::loadLibrarySearchSystem32,
       {"bcrypt.dll 2048"}},
      {"Windows 7 without the loader update",
       false,
       false,
       platform::DllSearch::fullPaths,
       0,
       {"bcrypt.dll 2048", "C:\\Windows\\system32\\bcrypt.dll 8"}},
      {"a loader exporting the call but refusing the flag",
       true,
       false,
       platform::DllSearch::fullPaths,
       0,
       {"bcrypt.dll 2048", "C:\\Windows\\system32\\bcrypt.dll 8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    ModelLoader loader;
    loader.exportsSetDefault = c.exportsSetDefault;
    loader.acceptsSearchFlags = c.acceptsSearchFlags;
    EXPECT_EQ(platform::confineDllSearch(loader), c.search);
    EXPECT_EQ(loader.defaultFlags, c.defaultFlags);
    auto module = platform::loadSystemLibrary(loader, "bcrypt.dll");
    ASSERT_TRUE(module) << module.error().text();
    EXPECT_EQ(*module, systemBcrypt);
    EXPECT_EQ(loader.loads, c.loads);
  }
}

TEST(DllSearch, FailuresNameTheLibraryAndKeepTheWindowsCode) {
  ModelLoader missing;
  auto absent = platform::loadSystemLibrary(missing, "winhttp.dll");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.error().text().find("winhttp.dll"), std::string::npos);
  EXPECT_TRUE(base::hasWindowsCode(absent.error(), errorModNotFound));
  // Only a refused flag leads to the load by full path.
  EXPECT_EQ(missing.loads, std::vector<std::string>{"winhttp.dll 2048"});

  ModelLoader oldLoader;
  oldLoader.acceptsSearchFlags = false;
  oldLoader.systemDirectoryFails = true;
  auto noFolder = platform::loadSystemLibrary(oldLoader, "bcrypt.dll");
  ASSERT_FALSE(noFolder);
  EXPECT_NE(noFolder.error().text().find("bcrypt.dll"), std::string::npos);
  EXPECT_TRUE(base::hasWindowsCode(noFolder.error(), platform::errorNotEnoughMemory));
  EXPECT_EQ(oldLoader.loads, std::vector<std::string>{"bcrypt.dll 2048"});

  oldLoader.systemDirectoryFails = false;
  auto notThere = platform::loadSystemLibrary(oldLoader, "winhttp.dll");
  ASSERT_FALSE(notThere);
  EXPECT_NE(notThere.error().text().find("C:\\Windows\\system32\\winhttp.dll"), std::string::npos);
  EXPECT_TRUE(base::hasWindowsCode(notThere.error(), errorModNotFound));
}

}  // namespace
