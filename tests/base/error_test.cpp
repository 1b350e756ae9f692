#include <gtest/gtest.h>

#include "base/error.h"
#include "base/format.h"
#include "base/result.h"

namespace {

using base::Error;
using base::errorf;

TEST(ErrorTest, NoErrorIsFalseAndEmpty) {
  Error none;
  EXPECT_FALSE(none.failed());
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.text(), "");
  EXPECT_FALSE(base::findWindowsCode(none));
}

TEST(ErrorTest, WindowsErrorKeepsCodeAndSystemText) {
  auto error = Error::windows(5, "Zugriff verweigert.");
  EXPECT_TRUE(error.failed());
  EXPECT_EQ(error.text(), "Zugriff verweigert.");
  EXPECT_EQ(error.ownWindowsCode(), 5u);
}

TEST(ErrorTest, WrappedErrorPrintsFormattedTextAndKeepsInnerCode) {
  auto inner = Error::windows(32, "sharing violation");
  auto outer =
      errorf("Windows-Update-Richtliniensicherung bleibt zur Prüfung erhalten: %w", {inner});
  EXPECT_EQ(outer.text(),
            "Windows-Update-Richtliniensicherung bleibt zur Prüfung erhalten: sharing violation");
  EXPECT_EQ(outer.kind(), Error::Kind::wrapped);
  EXPECT_FALSE(outer.ownWindowsCode());
  EXPECT_TRUE(base::hasWindowsCode(outer, 32));
  EXPECT_FALSE(base::hasWindowsCode(outer, 5));
  // Wrapping twice still reaches the code.
  auto twice = errorf("Stufe: %w", {outer});
  EXPECT_EQ(base::findWindowsCode(twice), 32u);
}

TEST(ErrorTest, JoinDropsEmptyEntriesAndPrintsOneLinePerFailure) {
  auto joined = Error::join({Error(), Error::message("a"), Error(), Error::windows(2, "b")});
  EXPECT_EQ(joined.kind(), Error::Kind::joined);
  EXPECT_EQ(joined.text(), "a\nb");
  EXPECT_EQ(joined.children().size(), 2u);
  EXPECT_TRUE(base::isFileNotFound(joined));
}

TEST(ErrorTest, JoinOfNothingOrOnlyEmptiesIsNoError) {
  EXPECT_FALSE(Error::join({}).failed());
  EXPECT_FALSE(Error::join({Error(), Error()}).failed());
}

TEST(ErrorTest, NestedJoinsAreFlattened) {
  auto inner = Error::join({Error::message("b"), Error::message("c")});
  auto outer = Error::join({Error::message("a"), inner, Error::join({Error::message("d")})});
  EXPECT_EQ(outer.text(), "a\nb\nc\nd");
  ASSERT_EQ(outer.children().size(), 4u);
  for (const auto& child : outer.children()) EXPECT_NE(child.kind(), Error::Kind::joined);
}

TEST(ErrorTest, JoinedErrorInsideWrapKeepsItsLines) {
  auto joined = Error::join({Error::message("x"), Error::windows(3, "y")});
  auto wrapped = errorf("Fehler: %w", {joined});
  EXPECT_EQ(wrapped.text(), "Fehler: x\ny");
  EXPECT_TRUE(base::hasWindowsCode(wrapped, 3));
}

TEST(ErrorTest, NotFoundRules) {
  struct Case {
    std::uint32_t code;
    bool file;
    bool registry;
  };
  for (auto c : {Case{2, true, true}, Case{3, true, false}, Case{53, true, false},
                 Case{5, false, false}, Case{1060, false, false}}) {
    auto error = errorf("umhüllt: %w", {Error::windows(c.code, "text")});
    EXPECT_EQ(base::isFileNotFound(error), c.file) << c.code;
    EXPECT_EQ(base::isRegistryNotFound(error), c.registry) << c.code;
  }
  EXPECT_FALSE(base::isFileNotFound(Error::message("Datei fehlt")));
}

TEST(FormatTest, Verbs) {
  std::vector<std::string> names{"VelmorantMonitor", "Ostrel Dizuza Davev"};
  EXPECT_EQ(
      base::format("Dienst noch vorhanden oder zur Löschung vorgemerkt: %v", {names}),
      "Dienst noch vorhanden oder zur Löschung vorgemerkt: [VelmorantMonitor Ostrel Dizuza Davev]");
  EXPECT_EQ(base::format("%v", {std::vector<std::string>{}}), "[]");
  EXPECT_EQ(base::format("Dienst %s: Programmpfad nicht bestätigt", {"Velmorant"}),
            "Dienst Velmorant: Programmpfad nicht bestätigt");
  EXPECT_EQ(base::format("100%% %s", {"x"}), "100% x");
  EXPECT_EQ(base::format("%s und %s", {"a"}), "a und %!s(MISSING)");
  EXPECT_EQ(base::format("%s", {"a", "b"}), "a%!(EXTRA)");
}

TEST(FormatTest, ErrorfWithoutWrapIsPlainMessage) {
  auto error = errorf("noch vorhanden: %s", {"C:\\x"});
  EXPECT_EQ(error.kind(), Error::Kind::message);
  EXPECT_EQ(error.text(), "noch vorhanden: C:\\x");
}

TEST(ResultTest, HoldsValueOrError) {
  base::Result<int> good = 7;
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(good.error().failed());
  base::Result<int> bad = Error::windows(5, "denied");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().ownWindowsCode(), 5u);
  // An empty error never turns into a success.
  base::Result<int> empty = Error();
  EXPECT_FALSE(empty);
  EXPECT_TRUE(empty.error().failed());
}

}  // namespace
