// Every reader class the virtual tag plays, with every tag type: a badge is
// written and read back byte for byte, or refused with its reason and the
// tag's memory as it was; either way the tag is left awake for the next
// program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "badge/badge.h"
#include "badge/badge_reader.h"
#include "badge/badge_writer.h"
#include "badge/card_link.h"
#include "scard/sc_cardmgr.h"
#include "tests/support/vtag_client.h"

namespace {

const char* const kReaders[] = {"standard", "acr122u", "utrust", "omnikey", "pr533"};
const char* const kTags[] = {"ntag213",    "ntag215",     "ntag216",
                             "ultralight", "ultralightc", "ultralightev1"};

struct Badge {
  std::string lines[3];
};
const Badge kShort = {{"Anna", "Team", ""}};  // pages 4 to 6
const Badge kLong = {{std::string(17, 'a'), std::string(22, 'b'), std::string(22, 'c')}};  // 4-20

// What a badge comes to on a reader class and tag type.
badge::Result Expected(const std::string& reader, const std::string& tag, const Badge& b) {
  if (&b == &kShort) return badge::Result::kWritten;
  if (tag == "ultralight" || tag == "ultralightev1") return badge::Result::kNoRoom;  // 12 pages
  if (reader == "omnikey") return badge::Result::kUnreachable;  // page 20 is past 0x0F
  return badge::Result::kWritten;
}

class ProfilesRig : public ::testing::Test {
 protected:
  void SetUp() override {
    m.m_bTraceStates = false;
    ASSERT_TRUE(m.ListReaders(false));
    ASSERT_TRUE(m.Connect(0));
  }
  void Use(const std::string& reader, const std::string& tagType) {
    tag.Cmd("reader 0 " + reader);
    tag.Cmd("tag 0 " + tagType);
    tag.Cmd("fill 0 AA");
  }
  badge::Outcome Write(const Badge& b) {
    badge::BadgeWriter w(badge::BadgePages(b.lines[0], b.lines[1], b.lines[2]), {});
    return w.Run(badge::CardLink(m));
  }

  VTag tag;
  CSCardmgr m;
};

TEST_F(ProfilesRig, EveryReaderAndTagWritesReadsOrRefusesCleanly) {
  for (const char* reader : kReaders) {
    for (const char* type : kTags) {
      for (const Badge* b : {&kLong, &kShort}) {
        SCOPED_TRACE(std::string(reader) + " / " + type + (b == &kLong ? " / long" : " / short"));
        Use(reader, type);
        const std::vector<uint8_t> before = tag.Dump(0);
        badge::Outcome o = Write(*b);
        const badge::Result want = Expected(reader, type, *b);
        EXPECT_EQ(o.result, want) << badge::FailureText(o);
        EXPECT_EQ(tag.Cmd("halted 0"), "0") << "the tag is left awake";
        if (want != badge::Result::kWritten) {
          EXPECT_EQ(tag.Dump(0), before) << "a refusal leaves the memory as it was";
          EXPECT_FALSE(badge::FailureText(o).empty());
          continue;
        }
        EXPECT_TRUE(o.verified);
        // Byte for byte from page 4, and the rest of the tag untouched.
        std::string hex;
        for (const std::string& p : badge::BadgePages(b->lines[0], b->lines[1], b->lines[2]))
          hex += p.substr(10);
        const std::vector<uint8_t> bytes = Bytes(hex);
        std::vector<uint8_t> mem = tag.Dump(0);
        EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 16, mem.begin() + 16 + bytes.size()), bytes);
        EXPECT_EQ(std::vector<uint8_t>(mem.begin(), mem.begin() + 16),
                  std::vector<uint8_t>(before.begin(), before.begin() + 16));
        // Read back as `read` and the dialog's Read do it.
        badge::ReadOutcome r = badge::ReadBadge(badge::CardLink(m));
        ASSERT_EQ(r.result, badge::ReadOutcome::Result::kRead) << badge::ReadFailureText(r);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.lines[i], b->lines[i]);
      }
    }
  }
}

// A tag that leaves at any APDU of the read is a failed read at that page,
// never the end of the badge's data.
TEST_F(ProfilesRig, TagLeavingMidReadIsAFailedReadOnEveryReader) {
  struct Case {
    const char* reader;
    int checkReads;    // reads of pages 2 and 3 before the data
    int pagesPerRead;  // of the data
  } cases[] = {{"standard", 1, 4}, {"acr122u", 1, 4}, {"utrust", 2, 1}, {"pr533", 1, 4}};
  for (const Case& c : cases) {
    Use(c.reader, "ntag213");
    ASSERT_EQ(Write(kLong).result, badge::Result::kWritten) << c.reader;
    const long before = tag.Count(0);
    ASSERT_EQ(badge::ReadBadge(badge::CardLink(m)).result, badge::ReadOutcome::Result::kRead);
    const int reads = static_cast<int>(tag.Count(0) - before);
    for (int answered = 0; answered < reads; ++answered) {
      SCOPED_TRACE(std::string(c.reader) + ", answers " + std::to_string(answered));
      tag.Cmd("drop 0 " + std::to_string(answered));
      badge::ReadOutcome r = badge::ReadBadge(badge::CardLink(m));
      const int page = badge::kStartPage + std::max(0, answered - c.checkReads) * c.pagesPerRead;
      EXPECT_EQ(r.result, badge::ReadOutcome::Result::kNotRead) << badge::ReadFailureText(r);
      EXPECT_EQ(r.page, page);
      EXPECT_FALSE(r.reply.answered);
      EXPECT_EQ(badge::ReadFailureText(r).rfind(
                    "Page " + std::to_string(page) + " could not be read: ", 0),
                0u)
          << badge::ReadFailureText(r);
      ASSERT_TRUE(VTag::WaitPresent(0, false));
      tag.Place(0);
      ASSERT_TRUE(m.Connect(0));
    }
  }
}

// The words of each refusal name the reason.
TEST_F(ProfilesRig, RefusalsSayWhy) {
  Use("omnikey", "ntag215");
  EXPECT_EQ(badge::FailureText(Write(kLong)),
            "This reader cannot reach page 20 of the tag (6A82); the badge needs pages 4 to 20. "
            "Nothing was written.");
  Use("utrust", "ultralight");
  EXPECT_EQ(badge::FailureText(Write(kLong)),
            "The badge needs 17 pages from page 4; this tag holds 12. Nothing was written.");
  Use("utrust", "ntag213");
  tag.Cmd("page 0 2 00004000");  // page 6 locked
  EXPECT_EQ(badge::FailureText(Write(kLong)),
            "Page 6 is locked on this tag, and the badge needs it. Nothing was written.");
}

// Dynamic lock bits over pages 20 and 21 refuse the long badge before its
// first page; on a halting reader the next, shorter badge still goes on.
TEST_F(ProfilesRig, DynamicLocksAreCheckedAndAHaltingReaderIsResetAfterARefusal) {
  for (const char* reader : kReaders) {
    SCOPED_TRACE(reader);
    Use(reader, "ntag213");
    tag.Cmd("page 0 40 04000000");
    const std::vector<uint8_t> before = tag.Dump(0);
    badge::Outcome o = Write(kLong);
    if (std::string(reader) == "omnikey") {
      // Page 40 is out of its reach: the locks cannot be read, and page 20 neither.
      EXPECT_EQ(o.result, badge::Result::kUnreachable);
    } else {
      EXPECT_EQ(o.result, badge::Result::kPageLocked) << badge::FailureText(o);
      EXPECT_EQ(o.page, 20);
    }
    EXPECT_EQ(tag.Dump(0), before);
    EXPECT_EQ(Write(kShort).result, badge::Result::kWritten);
  }
  // A tag that refuses a page mid-write on the halting reader: the page is
  // read back after a reset, and the tag is awake afterwards.
  Use("acr122u", "ntag213");
  tag.Cmd("limit 0 8");
  badge::Outcome o = Write(kLong);
  EXPECT_EQ(o.result, badge::Result::kPageRefused);
  EXPECT_EQ(badge::FailureText(o).rfind("Page 8 was not written: the tag answered 6300. Page 8 "
                                        "now holds AAAAAAAA. Later pages were not sent: 4 of",
                                        0),
            0u)
      << badge::FailureText(o);
  EXPECT_EQ(tag.Cmd("halted 0"), "0");

  // No container to tell the room: the tag itself refuses the last page, which
  // halts it on this reader. It is reset on the way out.
  Use("acr122u", "ultralight");
  tag.Cmd("page 0 3 00000000");
  const std::vector<uint8_t> before = tag.Dump(0);
  o = Write(kLong);
  EXPECT_EQ(o.result, badge::Result::kUnreachable);
  EXPECT_EQ(o.page, 20);
  EXPECT_EQ(tag.Dump(0), before);
  EXPECT_EQ(tag.Cmd("halted 0"), "0");
  EXPECT_EQ(Write(kShort).result, badge::Result::kWritten);
}

}  // namespace
