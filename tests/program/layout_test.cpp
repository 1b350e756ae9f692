// The planned images' index answers exactly as comparing the path with each image does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/layout.h"

namespace {

TEST(LayoutImages, TheIndexAnswersAsTheComparisonWithEachImage) {
  program::Layout layout;
  layout.images = {"C:\\Program Files\\Velmorant\\Velmorant.exe",
                   "C:\\Users\\J\xC3\xBCrgen\\AppData\\Local\\ostrel-dizuza-davev-1\\"
                   "Velmorant-DizuzaDavev.exe",
                   "C:\\Users\\bad\xFF\\v.exe"};
  const std::vector<std::string> paths = {
      "C:\\Program Files\\Velmorant\\Velmorant.exe",
      "c:\\PROGRAM FILES\\velmorant\\VELMORANT.EXE",
      "C:\\Program Files\\Velmorant\\.\\x\\..\\Velmorant.exe",
      "C:\\Program Files\\Velmorant\\Velmorant.ex",
      "C:\\Program Files\\Velmorant\\Velmorant.exe\\",
      "C:\\USERS\\J\xC3\x9CRGEN\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe",
      "C:\\Users\\Jurgen\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe",
      "C:\\Users\\BAD\xFF\\V.EXE",
      "C:\\Users\\bad\xFE\\v.exe",
      "",
  };
  std::vector<bool> compared;
  for (const auto& path : paths) compared.push_back(layout.ownsImage(path));
  layout.indexImages();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(layout.ownsImage(paths[i]), compared[i]) << paths[i];
  }
  EXPECT_TRUE(compared[1]);
  EXPECT_TRUE(compared[5]);
  EXPECT_FALSE(compared[6]);

  // An image added after the index is still found.
  layout.images.push_back("C:\\Tools\\added.exe");
  EXPECT_TRUE(layout.ownsImage("C:\\TOOLS\\ADDED.EXE"));
}

}  // namespace
