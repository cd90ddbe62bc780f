// The one rule for which reader a user means.
#include "scard/reader_choice.h"

#include <gtest/gtest.h>

namespace {

using scard::ReaderPick;

// ChooseReader turns what a user typed into an index: empty text takes the first reader, digits
// are an index, and other text is compared without regard to case. When none or several readers
// fit, the index is -1 and the pick gives the reason, which ReaderChoiceText puts into words.
TEST(ReaderChoice, IndexNameOrUniquePartNeverAnotherReader) {
  const std::vector<std::string> names = {"ACS ACR122U PICC Interface 00 00",
                                          "Corvane Virtual PCD 00 00", "Corvane Virtual PCD 00 01"};
  struct Case {
    std::string wanted;
    ReaderPick pick;
    int index;
  } cases[] = {
      {"", ReaderPick::kFound, 0},
      {"2", ReaderPick::kFound, 2},
      {"3", ReaderPick::kNoSuchIndex, -1},
      {"0000000000000001", ReaderPick::kNoSuchIndex, -1},
      {"acr122", ReaderPick::kFound, 0},     // case does not matter
      {"pcd 00 01", ReaderPick::kFound, 2},  // a part
      {"corvane virtual", ReaderPick::kAmbiguous, -1},
      {"Corvane Virtual PCD 00 0", ReaderPick::kAmbiguous, -1},
      {"omnikey", ReaderPick::kNoMatch, -1},
  };
  for (const Case& c : cases) {
    const scard::ReaderChoice got = scard::ChooseReader(names, c.wanted);
    EXPECT_EQ(got.pick, c.pick) << c.wanted;
    EXPECT_EQ(got.index, c.index) << c.wanted;
  }
  // A whole name wins over being a part of another.
  const std::vector<std::string> nested = {"Reader 1", "Reader 10"};
  // "reader 1" is also part of "Reader 10", and would be ambiguous if whole names were not tried
  // first.
  EXPECT_EQ(scard::ChooseReader(nested, "reader 1").index, 0);
  // Empty text means the first reader, but here there is none to take.
  EXPECT_EQ(scard::ChooseReader({}, "").pick, ReaderPick::kNoMatch);
  EXPECT_EQ(scard::ReaderChoiceText(ReaderPick::kNoSuchIndex, "5", 2),
            "there is no reader 5; 2 readers are attached.");
  EXPECT_EQ(scard::ReaderChoiceText(ReaderPick::kAmbiguous, "pcd", 2),
            "more than one reader name holds \"pcd\".");
}

}  // namespace
