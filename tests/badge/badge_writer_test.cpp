// The badge writer and reader on a scripted tag: which commands go out, where
// a write stops and what it reports, with no reader in the way.
#include "badge/badge_writer.h"

#include <gtest/gtest.h>

#include <map>

#include "badge/badge_reader.h"
#include "badge/line_check.h"
#include "base/ansi.h"
#include "scard/pcsc.h"

namespace {

using badge::BadgeWriter;
using badge::Reply;
using badge::Result;

// Two digits make a byte, so a single digit left at the end is dropped. Text that is not hex makes
// std::stoi throw, which fails the test.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> b(hex.size() / 2);
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
  return b;
}

// A Type 2 tag of 4-byte pages: takes UPDATE BINARY, answers READ BINARY of
// 4 or 16 bytes. `refuse` pages answer with that status word, the `silent`
// page never answers, the `corrupt` page reads back zeros, the `stubborn`
// page stores what comes and answers 6981 all the same.
struct ScriptedTag {
  // The memory is kept as hex text, so page p begins at character p * 8 and tests can compare it
  // with the digits of a command. There are 64 pages, all zeros at first.
  std::string mem = std::string(64 * 8, '0');
  // Looked up by the page a command starts at, for reads and writes alike. A read from page 2
  // still returns a refused page 4, while one that starts at page 4 is refused.
  std::map<int, int> refuse;
  // -1 switches each of these off, as no command addresses that page.
  int silent = -1, corrupt = -1, stubborn = -1;
  bool onePagePerRead = false;  // a reader that gives 4 bytes whatever is asked
  int maxLe = 16;               // longer reads get 6Cxx
  std::vector<std::string> sent;
  // `held` is the number of holds open now and should be back at 0 after a run; `holds` and
  // `resets` just count up.
  int held = 0, holds = 0, resets = 0;

  // Page 3 is the capability container. Its third byte gives the data area in units of 8 bytes: 12
  // hex is 18, so 144 bytes or 36 pages, 4 to 39. The last byte 00 allows writing.
  ScriptedTag() { SetPage(3, "E1101200"); }
  // Needs exactly 8 digits: another length would shift every page behind this one.
  void SetPage(int p, const std::string& hex) { mem.replace(p * 8, 8, hex); }
  // Plays the reader and the tag for one command. The order of the checks matters: silence comes
  // before a refusal, and both come before the memory is touched, so such a page keeps its old
  // content.
  Reply Send(const std::string& apdu) {
    sent.push_back(apdu);
    // In "FFD6000404..." the digits at 6 and 7 are the page. std::stoi takes the lower-case digits
    // of pages above 9 as well.
    int page = std::stoi(apdu.substr(6, 2), nullptr, 16);
    // -2146435050 is 0x80100016 as a signed number, the code that the failure text shows.
    if (page == silent) return Reply{false, 0, {}, -2146435050, "SCardTransmit.Error(0x80100016)"};
    if (refuse.count(page)) return Reply{true, refuse[page], {}, 0, ""};
    if (apdu.rfind("FFD6", 0) == 0) {
      // The data follows the five bytes of header and length, so it begins at digit 10. It is
      // stored before the answer is chosen, which is how a stubborn page can hold the new bytes
      // and still report 6981.
      SetPage(page, apdu.substr(10));
      return Reply{true, page == stubborn ? 0x6981 : 0x9000, {}, 0, ""};
    }
    int bytes = onePagePerRead ? 4 : std::stoi(apdu.substr(8, 2), nullptr, 16);
    // 6C08 means that 8 bytes are available: the caller is expected to ask again with that length.
    if (bytes > maxLe) return Reply{true, 0x6C00 | maxLe, {}, 0, ""};
    // substr throws if the read starts past the end, so a test that uses higher pages has to
    // enlarge `mem` first.
    std::string data = mem.substr(page * 8, bytes * 2);
    // Alters the reply and leaves `mem` as it is. With page 6 corrupt, a 16-byte read from page 4
    // has its third group of 8 digits zeroed, at offset (6 - 4) * 8 = 16.
    if (corrupt >= page && corrupt < page + bytes / 4)
      data.replace((corrupt - page) * 8, 8, "00000000");
    return Reply{true, 0x9000, Bytes(data), 0, ""};
  }
  // The functions hold a pointer to this tag, so it must outlive the link. Reads and writes go
  // through the same Send, which makes `sent` one log in the true order.
  badge::Link Link() {
    badge::Link l;
    l.writePage = [this](const badge::Apdu& a) { return Send(scard::Hex(a)); };
    l.read = [this](const badge::Apdu& a) { return Send(scard::Hex(a)); };
    // The comma operator counts the hold in both counters and then returns 0, which stands for
    // success.
    l.begin = [this] { return ++held, ++holds, 0; };
    l.end = [this] { --held; };
    l.reset = [this] { return ++resets, 0; };
    return l;
  }
};

TEST(BadgeWriter, HoldsChecksWritesFromTheStartPageAndReadsBack) {
  auto pages = badge::BadgePages("Anna", "Team", "");
  // ",Anna,Team,," is 12 bytes, which fills pages 4 to 6 exactly and leaves no room for an end
  // marker.
  ASSERT_EQ(pages.size(), 3u);
  ScriptedTag tag;
  BadgeWriter w(pages, {});
  const badge::Outcome& o = w.Run(tag.Link());
  EXPECT_EQ(o.result, Result::kWritten);
  EXPECT_TRUE(o.verified);
  EXPECT_EQ(o.pagesWritten, 3);
  EXPECT_EQ(badge::FailureText(o), "");
  // The check reads pages 2 to 5; page 6, the last, is read once to know the
  // reader reaches it; one read gives all three pages back.
  std::vector<std::string> want = {"FFB0000210", "FFB0000610"};
  want.insert(want.end(), pages.begin(), pages.end());
  want.push_back("FFB0000410");
  EXPECT_EQ(tag.sent, want);
  // 2C416E6E is ",Ann", the first four bytes of the badge.
  EXPECT_EQ(tag.mem.substr(4 * 8, 8), "2C416E6E");
  EXPECT_EQ(tag.holds, 1);
  EXPECT_EQ(tag.held, 0) << "the tag is let go at the end";
  EXPECT_EQ(tag.resets, 0) << "no refusal, no reset";
}

TEST(BadgeWriter, RefusesOrStopsAndSaysWhatIsOnTheTag) {
  const std::string lines[3] = {"Anna", "Team", ""};  // 3 pages: 4, 5, 6
  // `page` is the page the outcome names and `written` counts those that took the new bytes. The
  // lock cases use the third byte of page 2, one bit per page: 20 hex is bit 5 and locks page 5,
  // 80 is bit 7 and locks page 7, which this badge does not reach. In the container, a size byte
  // of 01 leaves 8 bytes, so 2 pages, and a last byte of 0F denies writing.
  struct Case {
    const char* name;
    std::function<void(ScriptedTag&)> setup;
    Result result;
    int page, written;
    std::string text;
  } cases[] = {
      {"too small", [](ScriptedTag& t) { t.SetPage(3, "E1100100"); }, Result::kNoRoom, 4, 0,
       "The badge needs 3 pages from page 4; this tag holds 2. Nothing was written."},
      {"container denies writing", [](ScriptedTag& t) { t.SetPage(3, "E110120F"); },
       Result::kWriteDenied, 3, 0,
       "The tag is locked: its capability container denies writing. Nothing was written."},
      {"page 5 locked", [](ScriptedTag& t) { t.SetPage(2, "00002000"); }, Result::kPageLocked, 5, 0,
       "Page 5 is locked on this tag, and the badge needs it. Nothing was written."},
      {"page 7 locked: not needed", [](ScriptedTag& t) { t.SetPage(2, "00008000"); },
       Result::kWritten, 6, 3, ""},
      {"no container: the tag decides", [](ScriptedTag& t) { t.SetPage(3, "00000000"); },
       Result::kWritten, 6, 3, ""},
      {"refused at the first page", [](ScriptedTag& t) { t.refuse[4] = 0x6300; },
       Result::kPageRefused, 4, 0,
       "Page 4 was not written: the tag answered 6300. What page 4 holds now is unknown. Nothing "
       "was written."},
      {"refused later, the page readable",
       [](ScriptedTag& t) {
         // Three different values keep the wording honest: the old 0000AAAA, the new bytes that
         // the tag stores, and the zeros it reads back. The report has to give what was read.
         t.SetPage(6, "0000AAAA");
         t.stubborn = 6;
         t.corrupt = 6;
       },
       Result::kPageRefused, 6, 2,
       "Page 6 was not written: the tag answered 6981. Page 6 now holds 00000000. Later pages "
       "were not sent: 2 of the badge's 3 pages went onto the tag (pages 4 to 5), so the tag now "
       "holds part of the new badge and part of the old."},
      {"refused, yet stored", [](ScriptedTag& t) { t.stubborn = 4; }, Result::kPageRefused, 4, 1,
       "Page 4 was not written: the tag answered 6981. The tag stored it all the same. Later "
       "pages were not sent: 1 of the badge's 3 pages went onto the tag (pages 4 to 4), so the "
       "tag now holds part of the new badge and part of the old."},
      {"the tag left", [](ScriptedTag& t) { t.silent = 5; }, Result::kTagLeft, 5, 1,
       "The tag left the reader (or was reset) at page 5 (0x80100016), and the Write was not "
       "resumed. Later pages were not sent: 1 of the badge's 3 pages went onto the tag (pages 4 "
       "to 4), so the tag now holds part of the new badge and part of the old."},
      {"last page out of the reader's reach", [](ScriptedTag& t) { t.refuse[6] = 0x6A82; },
       Result::kUnreachable, 6, 0,
       "This reader cannot reach page 6 of the tag (6A82); the badge needs pages 4 to 6. Nothing "
       "was written."},
      {"reads back wrong", [](ScriptedTag& t) { t.corrupt = 6; }, Result::kReadBackDiffers, 6, 3,
       "Page 6 reads back 00000000, not 616D2C2C: the badge on the tag is not the one written."},
  };
  for (const Case& c : cases) {
    ScriptedTag tag;
    c.setup(tag);
    // Pages 4 to 6 as the setup left them, taken before the writer runs.
    std::string before = tag.mem.substr(4 * 8, 3 * 8);
    BadgeWriter w(badge::BadgePages(lines[0], lines[1], lines[2]), {});
    const badge::Outcome& o = w.Run(tag.Link());
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(o.page, c.page) << c.name;
    EXPECT_EQ(o.pagesWritten, c.written) << c.name;
    EXPECT_EQ(badge::FailureText(o), c.text) << c.name;
    // A count of 0 is a promise to the user that nothing was written, so the memory itself is
    // compared and not just the text.
    if (c.written == 0) {
      EXPECT_EQ(tag.mem.substr(4 * 8, 3 * 8), before) << c.name;
    }
    EXPECT_EQ(tag.held, 0) << c.name;
    size_t sent = tag.sent.size();
    // A finished writer must refuse a further step, or a late call would send pages to a tag that
    // has been let go.
    EXPECT_FALSE(w.Step(tag.Link())) << c.name;
    EXPECT_EQ(tag.sent.size(), sent) << c.name << ": nothing goes out after the end";
  }
}

// The longest badge (pages 4 to 20) on readers that give less than asked.
TEST(BadgeWriter, ChecksWorkWithWhatEveryReaderGives) {
  const auto pages =
      badge::BadgePages(std::string(17, 'x'), std::string(22, 'y'), std::string(22, 'z'));
  // 61 characters and 4 commas are 65 bytes; with the end marker they need 17 pages, 4 to 20.
  ASSERT_EQ(pages.size(), 17u);
  // Page 40 lies right behind the 36 data pages and holds the lock bits for pages from 16 on, one
  // bit for two pages here: 04 is bit 2, so pages 20 and 21, and 08 is bit 3, so pages 22 and 23.
  // The badge ends on page 20, so the first stops it and the second does not.
  struct Case {
    const char* name;
    std::function<void(ScriptedTag&)> setup;
    Result result;
    int page;
  } cases[] = {
      {"one page a read", [](ScriptedTag& t) { t.onePagePerRead = true; }, Result::kWritten, 20},
      {"one page a read, too small",
       [](ScriptedTag& t) {
         t.onePagePerRead = true;
         t.SetPage(3, "E1100600");  // 12 pages: an Ultralight
       },
       Result::kNoRoom, 4},
      {"one page a read, page 6 locked",
       [](ScriptedTag& t) {
         // Pages 2 and 3 come in separate reads here, so the lock bits and the container must both
         // be found without one long read.
         t.onePagePerRead = true;
         t.SetPage(2, "00004000");
       },
       Result::kPageLocked, 6},
      {"Le of 8 named by 6C08", [](ScriptedTag& t) { t.maxLe = 8; }, Result::kWritten, 20},
      {"dynamic lock over pages 20 and 21", [](ScriptedTag& t) { t.SetPage(40, "04000000"); },
       Result::kPageLocked, 20},
      {"dynamic lock over pages 22 and 23: not needed",
       [](ScriptedTag& t) { t.SetPage(40, "08000000"); }, Result::kWritten, 20},
      {"NTAG215: one bit for pages 16 to 31",
       [](ScriptedTag& t) {
         // Page 130 is past the 64 pages a new tag has, so the memory grows first.
         t.mem.resize(135 * 8, '0');
         t.SetPage(3, "E1103E00");
         // Bit 0 covers 16 pages on this larger tag, and page 16 is the first of them that the
         // badge needs.
         t.SetPage(130, "01000000");
       },
       Result::kPageLocked, 16},
  };
  for (const Case& c : cases) {
    ScriptedTag tag;
    c.setup(tag);
    BadgeWriter w(pages, {});
    const badge::Outcome& o = w.Run(tag.Link());
    EXPECT_EQ(o.result, c.result) << c.name << ": " << badge::FailureText(o);
    EXPECT_EQ(o.page, c.page) << c.name;
    if (c.result != Result::kWritten) {
      // Page 4 is the first to be written, so zeros there show that the checks stopped the run
      // before any write.
      EXPECT_EQ(tag.mem.substr(4 * 8, 8), "00000000") << c.name << ": nothing written";
    }
    EXPECT_EQ(tag.held, 0) << c.name;
  }
}

// The one line check the dialog, the desk and the command line share.
TEST(LineCheck, FindsEachLinesFirstFault) {
  using badge::LineFault;
  struct Case {
    std::string lines[3];
    bool drop;
    std::vector<std::pair<LineFault, int>> faults;  // fault and line
    std::string ansi1;
  } cases[] = {
      {{"Anna", "Team", ""}, false, {}, "Anna"},
      {{"a", "ACME, Inc.", "c"}, false, {{LineFault::kComma, 2}}, "a"},
      {{std::string(18, 'x'), "b", "c"}, false, {{LineFault::kTooLong, 1}}, std::string(18, 'x')},
      // A close form longer than its character may not fit.
      {{std::string(16, 'x') + "æ", "", ""}, false, {{LineFault::kTooLong, 1}}, ""},
      {{"Zoë", "\xF0\x9F\x98\x80", ""}, false, {{LineFault::kNoCode, 2}}, "Zoe"},
      {{"Zoë", "\xF0\x9F\x98\x80", ""}, true, {}, "Zoe"},
      {{"a\xFF", "b,", std::string(23, 'y')},
       false,
       {{LineFault::kNotUtf8, 1}, {LineFault::kComma, 2}, {LineFault::kTooLong, 3}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0] + "|" + c.lines[1] + "|" + c.lines[2]);
    const badge::CheckedLines got = badge::CheckUtf8Lines(c.lines, c.drop);
    std::vector<std::pair<LineFault, int>> faults;
    for (const badge::LineProblem& p : got.problems) faults.push_back({p.fault, p.line});
    // The order counts too: faults are expected by rising line number.
    EXPECT_EQ(faults, c.faults);
    if (!c.ansi1.empty()) {
      EXPECT_EQ(got.ansi[0], c.ansi1);
    }
  }
  // 17 characters as typed, which would fit, but the close form "ae" makes them 18.
  const std::string longer[3] = {std::string(16, 'x') + "æ", "", ""};
  // at() throws if no problem was found, where an index would read past the end.
  const badge::LineProblem p = badge::CheckUtf8Lines(longer, false).problems.at(0);
  EXPECT_EQ(p.length, 18u);
  EXPECT_EQ(p.limit, 17);
  EXPECT_NE(p.replaced.find("as ae"), std::string::npos) << p.replaced;
  EXPECT_NE(badge::CommaText(2).find("Line 2 holds a comma"), std::string::npos);
}

// Decomposed accents (macOS, PDFs, web forms) are composed before the code
// table: o and U+0308 is ö, one of the German letters, as typed precomposed.
TEST(LineCheck, ComposesDecomposedAccents) {
  struct Case {
    const char* line;  // UTF-8
    bool drop;
    const char* ansi;  // Windows-1252, as it goes onto the badge
    const char* replaced;
    std::u32string left;  // refused, or left out with `drop`
  } cases[] = {
      {"Scho\u0308n", false, "Sch\xF6n", "", U""},
      {"Sch\u00F6n", false, "Sch\xF6n", "", U""},
      {"A\u0308rger U\u0308", false, "\xC4rger \xDC", "", U""},
      {"Fu\u00DF O\u0308l", false, "Fu\xDF \xD6l", "", U""},
      {"Jose\u0301", false, "Jose", "é as e", U""},
      {"Jos\u00E9", false, "Jose", "é as e", U""},
      // Ł has no decomposed form; the accents beside it have.
      {"\u0141o\u0301dz\u0301", false, "Lodz", "Ł as L, ó as o, ź as z", U""},
      // A mark that composes with nothing is refused, or left out with --drop.
      {"q\u0308", false, "q", "", U"\u0308"},
      {"\u0301Anna", true, "Anna", "", U"\u0301"},
      {"Scho\u0308n Jose\u0301", true, "Sch\xF6n Jose", "é as e", U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string utf8[3] = {c.line, "", ""};
    const badge::CheckedLines got = badge::CheckUtf8Lines(utf8, c.drop);
    EXPECT_EQ(got.ansi[0], c.ansi);
    EXPECT_EQ(badge::ReplacedText(got.text[0]), c.replaced);
    EXPECT_EQ(got.text[0].dropped, c.left);
    EXPECT_EQ(got.Ok(), c.drop || c.left.empty());
    // The dialog's lines come as Unicode: the same check, the same badge.
    std::u32string typed[3];
    ASSERT_TRUE(base::DecodeUtf8(c.line, &typed[0]));
    EXPECT_EQ(badge::CheckLines(typed, c.drop).ansi[0], c.ansi);
  }
  // The limits count the badge's characters, not the marks as typed.
  std::string umlauts[3];
  for (int i = 0; i < 17; ++i) umlauts[0] += "u\u0308";
  const badge::CheckedLines fits = badge::CheckUtf8Lines(umlauts, false);
  EXPECT_TRUE(fits.Ok());
  EXPECT_EQ(fits.ansi[0], std::string(17, '\xFC'));
  umlauts[0] += "u\u0308";
  const badge::CheckedLines over = badge::CheckUtf8Lines(umlauts, false);
  ASSERT_EQ(over.problems.size(), 1u);
  EXPECT_EQ(over.problems[0].fault, badge::LineFault::kTooLong);
  EXPECT_EQ(over.problems[0].length, 18u);
}

TEST(BadgeReader, ReadsBackWhatWasWritten) {
  struct Case {
    std::string l1, l2, l3;
  } cases[] = {
      {"", "", ""},
      {"J\xF6rg M\xFCller",
       "Stra\xDF"
       "e 5",
       "\xC4\xD6\xDC\xE4\xF6\xFC"},
      {"Ab", "cd", "efghijklmnopqrst"},  // ends on a page boundary: no marker
      {std::string(17, 'x'), std::string(22, 'y'), std::string(22, 'z')},
  };
  for (const Case& c : cases) {
    for (bool onePage : {false, true}) {
      ScriptedTag tag;
      tag.onePagePerRead = onePage;
      // Fills the data pages 4 to 39 with AA bytes, so a reader that ran past the badge's end
      // would meet bytes that are not zeros. This matters for the badge of exactly 24 bytes, which
      // fills 6 pages and has no marker: its fourth comma has to end it.
      tag.mem.replace(4 * 8, 36 * 8, std::string(36 * 8, 'A'));  // an old badge's leftovers
      badge::BadgeWriter(badge::BadgePages(c.l1, c.l2, c.l3), {}).Run(tag.Link());
      badge::ReadOutcome r = badge::ReadBadge(tag.Link());
      ASSERT_EQ(r.result, badge::ReadOutcome::Result::kRead) << c.l1 << badge::ReadFailureText(r);
      // The lines are compared in Windows-1252, so this also covers the way back from the two-byte
      // codes on the tag: C3B6 has to become F6 again.
      EXPECT_EQ(r.lines[0], c.l1) << onePage;
      EXPECT_EQ(r.lines[1], c.l2) << onePage;
      EXPECT_EQ(r.lines[2], c.l3) << onePage;
    }
  }
}

TEST(BadgeReader, BytesThatAreNoBadge) {
  struct Case {
    std::string hex, why;
  } cases[] = {
      {"00000000", "it does not begin with a comma"},
      {"2C412C42FE000000", "it ends inside line 2"},
      {"2C41072C2C2C", "byte 2 (07) is no badge character"},
  };
  for (const Case& c : cases) {
    std::string lines[3], why;
    EXPECT_FALSE(badge::DecodeBadge(Bytes(c.hex), lines, &why)) << c.hex;
    EXPECT_EQ(why, c.why) << c.hex;
  }
}

}  // namespace
