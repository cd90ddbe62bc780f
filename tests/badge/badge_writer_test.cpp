// The badge writer on a scripted tag: which pages go out, where it stops and
// what it reports, with no reader in the way.
#include "badge/badge_writer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using badge::BadgeWriter;
using badge::Reply;
using badge::Result;

// A tag of 4-byte pages that takes UPDATE BINARY and answers READ BINARY;
// `refuse` pages answer with that status word, `silent` pages never answer.
struct ScriptedTag {
  std::map<int, std::string> pages;
  std::map<int, int> refuse;
  int silent = -1;
  int corrupt = -1;  // a page that reads back other than written
  std::vector<std::string> sent;

  Reply operator()(const std::string& apdu) {
    sent.push_back(apdu);
    int page = std::stoi(apdu.substr(6, 2), nullptr, 16);
    if (page == silent)
      return Reply{false, 0, "", static_cast<int32_t>(0x80100016u),
                   "SCardTransmit.Error(0x80100016)"};
    if (refuse.count(page)) return Reply{true, refuse[page], "", 0, ""};
    if (apdu.rfind("FFD6", 0) == 0) {
      pages[page] = apdu.substr(10);
      return Reply{true, 0x9000, "", 0, ""};
    }
    std::string data = pages[page];
    if (page == corrupt) data = "00000000";
    return Reply{true, 0x9000, data, 0, ""};
  }
};

TEST(BadgeWriter, WritesEveryPageFromTheStartPageAndReadsBack) {
  auto pages = badge::BadgePages("Anna", "Team", "");
  ASSERT_EQ(pages.size(), 3u);
  ScriptedTag tag;
  BadgeWriter w(pages, {.verify = true});
  const badge::Outcome& o = w.Run(std::ref(tag));
  EXPECT_EQ(o.result, Result::kWritten);
  EXPECT_TRUE(o.verified);
  EXPECT_EQ(o.pagesWritten, 3);
  EXPECT_EQ(badge::FailureText(o), "");
  std::vector<std::string> want = pages;
  for (int p = badge::kStartPage; p < badge::kStartPage + 3; ++p)
    want.push_back("FFB0000" + std::to_string(p) + "04");
  EXPECT_EQ(tag.sent, want);
  EXPECT_EQ(tag.pages[4], "2C416E6E");
}

TEST(BadgeWriter, StopsAtTheFirstPageNotTaken) {
  struct Case {
    const char* name;
    int refusePage, refuseSw, silentPage, corruptPage;
    Result result;
    int page, written;
    size_t sent;
    std::string text;
  } cases[] = {
      {"refused", 5, 0x6300, -1, -1, Result::kPageRefused, 5, 1, 2,
       "Page 5 was not written: the tag answered 6300. Later pages were not sent."},
      {"no answer", -1, 0, 4, -1, Result::kPageNotSent, 4, 0, 1,
       "Page 4 was not written: SCardTransmit.Error(0x80100016). Later pages were not sent."},
      {"reads back wrong", -1, 0, -1, 6, Result::kReadBackDiffers, 6, 3, 6,
       "Page 6 reads back 00000000, not 616D2C2C."},
  };
  for (const Case& c : cases) {
    ScriptedTag tag;
    if (c.refusePage >= 0) tag.refuse[c.refusePage] = c.refuseSw;
    tag.silent = c.silentPage;
    tag.corrupt = c.corruptPage;
    BadgeWriter w(badge::BadgePages("Anna", "Team", ""), {.verify = true});
    const badge::Outcome& o = w.Run(std::ref(tag));
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(o.page, c.page) << c.name;
    EXPECT_EQ(o.pagesWritten, c.written) << c.name;
    EXPECT_EQ(tag.sent.size(), c.sent) << c.name;
    EXPECT_EQ(badge::FailureText(o), c.text) << c.name;
    EXPECT_FALSE(w.Step(std::ref(tag))) << c.name << ": nothing goes out after the end";
  }
}

}  // namespace
