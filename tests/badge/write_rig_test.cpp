// The Write from the dialog to the tag: a private pcscd, the virtual tag,
// the headless window, and the tag's memory read back afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/corvane_dlg.h"
#include "badge/badge.h"
#include "base/message_box.h"
#include "res/templates.h"
#include "tests/support/drive_write.h"
#include "tests/support/headless_window.h"
#include "tests/support/vtag_client.h"

using namespace res;

namespace {

// Parentheses matter here: with braces the vector could be read as a list of two elements instead
// of n copies of b.
std::vector<uint8_t> Repeat(uint8_t b, size_t n) { return std::vector<uint8_t>(n, b); }

// Each test gets its own tag, window and dialog. Slot 0 starts with a tag on it and slot 1 without
// one, so choosing reader 1 is how a test makes a Write wait. A fatal check inside a helper such
// as Drive ends only that helper: the test body goes on, and its later checks then report on a
// Write that may not have finished.
class WriteRig : public ::testing::Test {
 protected:
  void SetUp() override {
    // A message box is answered with 1 at once, so none can hold up a test with no user in front
    // of it.
    ui::SetAppMessageBoxSink([](const char*, const char*, unsigned) { return 1; });
    // AA is the mark of untouched memory. Tests compare against it to prove that a page was not
    // written, so it has to be laid down before the dialog can write anything.
    tag.Cmd("fill 0 AA");
    tag.Cmd("fill 1 AA");
    dlg = std::make_unique<CCorvaneDlg>(wnd);
    wnd.SetEvents(dlg.get());
    // The window counts as settled once the dialog has no card work left. The lambda reads dlg
    // when it is called, so the dialog must exist before Settle runs.
    wnd.SetSettled([this] { return !dlg->CardBusy(); });
    dlg->OnInitDialog();
    ASSERT_TRUE(wnd.Settle());
    // Both slots must be listed, since the tests select readers by index: 0 for the first slot, 1
    // for the second.
    ASSERT_EQ(wnd.At(IDC_READERS).entries.size(), 2u);
  }
  // The sink is set through a free function, not on an object of the fixture, so it would stay in
  // place for later tests if it were not taken out here.
  void TearDown() override { ui::SetAppMessageBoxSink(nullptr); }

  void Lines(const std::string& a, const std::string& b, const std::string& c) {
    wnd.Type(IDC_LINE1, a);
    wnd.Type(IDC_LINE2, b);
    wnd.Type(IDC_LINE3, c);
  }
  // Runs the window's side of the Write until it ends.
  void Drive() { ASSERT_TRUE(DriveWrite(wnd, *dlg)); }
  std::string Status() { return wnd.At(IDC_STATUS).text; }
  // Bytes from page `from` on, as many as n.
  std::vector<uint8_t> Memory(int slot, int from, size_t n) { return tag.Pages(slot, from, n); }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // dialog goes before the window it was built on, and the tag goes last.
  VTag tag;
  ui::HeadlessWindow wnd;
  std::unique_ptr<CCorvaneDlg> dlg;
};

TEST_F(WriteRig, BadgeLandsOnTheTagByteForByte) {
  Lines("Anna", "Team", "");
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  Drive();
  // The bytes are ",Anna,Team,,": a comma before the first line and one after each line. That
  // makes 12 bytes, exactly three pages, so no end byte FE and no padding follow.
  EXPECT_EQ(Memory(0, 4, 12), Bytes("2C416E6E612C5465616D2C2C"));
  EXPECT_EQ(Memory(0, 7, 8), Repeat(0xAA, 8));  // later pages keep what they held
  // rfind with position 0 can match only at the very start, so this checks the beginning of the
  // status and leaves the rest open.
  EXPECT_EQ(Status().rfind("Badge written and verified: 3 page(s) from page 4.", 0), 0u)
      << Status();
  // The remembered APDU text is the last page's command.
  EXPECT_EQ(wnd.Profile()["Apdu-File/URL"], "FFD6000604616D2C2C");
  // FFD600 is followed by the page (06), the length (04) and the four data bytes, here "am,,".
  EXPECT_EQ(wnd.At(IDC_APDU_TEXT).text, "FFD6000604616D2C2C");
  // Connected set: Write stays disabled until Close.
  EXPECT_FALSE(wnd.IsItemEnabled(IDC_WRITE));
  EXPECT_TRUE(wnd.IsItemEnabled(IDC_CLOSE));
  EXPECT_EQ(wnd.At(IDC_WRITE).text, "&Write");
  ASSERT_TRUE(wnd.Click(IDC_CLOSE));
  EXPECT_TRUE(wnd.IsItemEnabled(IDC_WRITE));
}

TEST_F(WriteRig, PagesZeroToThreeAreNeverTouched) {
  auto before = Memory(0, 0, 16);
  Lines("x", "", "");
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  Drive();
  EXPECT_EQ(Memory(0, 0, 16), before);
  // ",x,,," is 5 bytes. FE closes the text and zeros fill it up to 8, two whole pages.
  EXPECT_EQ(Memory(0, 4, 8), Bytes("2C782C2C2CFE0000"));
}

TEST_F(WriteRig, LongestBadges) {
  struct Case {
    std::string l1, l2, l3;
    // Lines of 17, 22 and 22 characters with four commas make 65 bytes; FE and two zeros bring
    // that to 68, or 17 pages. The second case has the same lengths in letters that take two bytes
    // each: 122 + 4 = 126 bytes, and FE and one zero make 128, or 32 pages. In the third the grave
    // accent drops out, leaving ",ab,,," in two pages.
    int pages;
    std::string lastPage;
  } cases[] = {
      {std::string(17, 'a'), std::string(22, 'b'), std::string(22, 'c'), 17, "2CFE0000"},
      {std::string(17, '\xE4'), std::string(22, '\xF6'), std::string(22, '\xDF'), 32, "9F2CFE00"},
      {"a`b", "", "", 2, "2C2CFE00"},  // the grave accent has no code
  };
  for (const Case& c : cases) {
    // The cases share one tag, so the longer badge before would otherwise still lie behind a
    // shorter one and the check of the page after the end would fail.
    tag.Cmd("fill 0 AA");
    Lines(c.l1, c.l2, c.l3);
    ASSERT_TRUE(wnd.Click(IDC_WRITE));
    Drive();
    std::string data = badge::EncodeBadgeText(badge::ComposeBadgeText(c.l1, c.l2, c.l3));
    auto want = Bytes(data);
    EXPECT_EQ(Memory(0, 4, want.size()), want);
    EXPECT_EQ(Memory(0, 4 + c.pages - 1, 4), Bytes(c.lastPage));
    EXPECT_EQ(Memory(0, 4 + c.pages, 4), Repeat(0xAA, 4));
    wnd.Click(IDC_CLOSE);
  }
}

TEST_F(WriteRig, WritesToTheSelectedReaderOnly) {
  tag.Place(1);
  wnd.Select(IDC_READERS, 1);
  Lines("Bo", "", "");
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  Drive();
  EXPECT_EQ(Memory(1, 4, 8), Bytes("2C426F2C2C2CFE00"));
  // Slot 0 holds a tag as well, so a Write that ignored the selection would show up here.
  EXPECT_EQ(Memory(0, 4, 8), Repeat(0xAA, 8));
}

TEST_F(WriteRig, TagLaidOnLateIsWritten) {
  wnd.Select(IDC_READERS, 1);
  Lines("Late", "", "");
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  EXPECT_TRUE(dlg->WriteInProgress());
  EXPECT_EQ(Status(),
            "Waiting for a tag on Corvane Virtual PCD 00 01... (Esc or Cancel stops the Write)");
  EXPECT_EQ(wnd.At(IDC_WRITE).text, "Cancel");
  EXPECT_TRUE(wnd.IsItemEnabled(IDC_WRITE));
  EXPECT_FALSE(wnd.IsItemEnabled(IDC_LINE1));
  EXPECT_FALSE(wnd.IsItemEnabled(IDC_REFRESH));
  // Half a second of messages with no tag must leave the Write waiting.
  wnd.RunPostedFor(500);
  EXPECT_TRUE(dlg->WriteInProgress());
  tag.Place(1);
  Drive();
  EXPECT_FALSE(dlg->WriteInProgress());
  // ",Late,,," fills its 8 bytes exactly, so again no FE follows.
  EXPECT_EQ(Memory(1, 4, 8), Bytes("2C4C6174652C2C2C"));
  EXPECT_EQ(Memory(0, 4, 4), Repeat(0xAA, 4));
  EXPECT_TRUE(wnd.IsItemEnabled(IDC_LINE1));
  EXPECT_EQ(wnd.At(IDC_WRITE).text, "&Write");
}

TEST_F(WriteRig, WaitEndsAtItsLimit) {
  // The default limit of 30 seconds is checked before it is shortened for the test.
  EXPECT_EQ(dlg->m_writeWaitLimitMs, 30000);
  dlg->m_writeWaitLimitMs = 1500;
  wnd.Select(IDC_READERS, 1);
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  // 1200 ms is still inside the limit of 1500, so the Write must not have given up yet.
  wnd.RunPostedFor(1200);
  EXPECT_TRUE(dlg->WriteInProgress());
  Drive();
  EXPECT_EQ(Status(),
            "No tag came on Corvane Virtual PCD 00 01 within 1.5 seconds: nothing was written.");
  EXPECT_EQ(Memory(1, 4, 4), Repeat(0xAA, 4));
  EXPECT_TRUE(wnd.IsItemEnabled(IDC_WRITE));  // idle set after the failed connect
}

TEST_F(WriteRig, CancelWhileWaiting) {
  wnd.Select(IDC_READERS, 1);
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  wnd.RunPostedFor(300);
  ASSERT_TRUE(wnd.Click(IDC_WRITE));  // now "Cancel"
  EXPECT_FALSE(dlg->WriteInProgress());
  EXPECT_EQ(Status(), "Write cancelled: nothing more was written.");
  // A tag that arrives after the cancel must find nobody waiting: neither the status nor the
  // memory may change.
  tag.Place(1);
  wnd.RunPostedFor(500);
  EXPECT_EQ(Status(), "Write cancelled: nothing more was written.");
  EXPECT_EQ(Memory(1, 4, 4), Repeat(0xAA, 4));

  // Esc and the Cancel button cancel a Write without ending the dialog.
  tag.Lift(1);
  // The tag has been lifted again, so this Write waits and can be cancelled; with the tag in place
  // it would go ahead.
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  EXPECT_FALSE(wnd.PressEsc());
  EXPECT_FALSE(dlg->WriteInProgress());
  EXPECT_EQ(Status(), "Write cancelled: nothing more was written.");
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  ASSERT_TRUE(wnd.Click(ui::IDCANCEL));
  EXPECT_FALSE(dlg->WriteInProgress());
  EXPECT_FALSE(wnd.Ended());
  EXPECT_EQ(Status(), "Write cancelled: nothing more was written.");
  EXPECT_EQ(wnd.ProfileWrites(), 0);  // no page went out
}

TEST_F(WriteRig, LeftOutCharactersAreNamedAndTheProfileIsWrittenOnce) {
  wnd.Profile()["Apdu-File/URL"] = "FFCA000000";
  Lines("", "Team", "");
  wnd.TypeUnicode(IDC_LINE1, U"Zo\u00EB \u0141uk \U0001F600");
  wnd.TypeUnicode(IDC_LINE3, U"\u0395\u03BB\u03AD\u03BD\u03B7");  // Ελένη
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  Drive();
  // ë and Ł take their closest forms, the Greek name its Latin letters; the
  // emoji has none and is left out.
  EXPECT_EQ(Status().rfind("Badge written and verified with \xEB as e, U+0141 as L, Greek text as "
                           "Eleni without what has no badge code (U+1F600): 6 page(s) from page 4. "
                           "Last page: ",
                           0),
            0u)
      << Status();
  // ",Zoe Luk ,Team,Eleni,"
  EXPECT_EQ(Memory(0, 4, 21), Bytes("2C5A6F65204C756B202C5465616D2C456C656E692C"));
  // One save, at the end, of the last page command.
  EXPECT_EQ(wnd.ProfileWrites(), 1);
  EXPECT_EQ(wnd.Profile()["Apdu-File/URL"], wnd.At(IDC_APDU_TEXT).text);
  // The text is 21 bytes, counting the space left in front of the missing emoji. Filled up it is
  // 24 bytes, pages 4 to 9, so the last command names page 09.
  EXPECT_EQ(wnd.At(IDC_APDU_TEXT).text.substr(0, 8), "FFD60009");
}

TEST_F(WriteRig, TagLiftedMidWriteNamesThePageAndWhatWentOnTheTag) {
  // A badge of 6 pages (4..9). The tag leaves after the check (pages 2 to 5,
  // then the last page) and k - 4 pages.
  for (int k = 4; k <= 9; ++k) {
    SCOPED_TRACE(k);
    tag.Cmd("fill 0 AA");
    // The tag answers this many APDUs and then leaves. For k = 6 that is 4: two for the check,
    // then pages 4 and 5, so page 6 is the first to fail and the status counts 2 of 6 pages.
    tag.Cmd("drop 0 " + std::to_string(2 + k - 4));
    Lines(std::string(17, 'a'), "", "");
    ASSERT_TRUE(wnd.Click(IDC_WRITE));
    Drive();
    EXPECT_EQ(Status().rfind("The tag left the reader (or was reset) at page " + std::to_string(k) +
                                 ", and the Write was not resumed.",
                             0),
              0u)
        << Status();
    if (k == 4)
      EXPECT_NE(Status().find("Nothing was written."), std::string::npos) << Status();
    else
      EXPECT_NE(Status().find("Later pages were not sent: " + std::to_string(k - 4) +
                              " of the badge's 6 pages went onto the tag (pages 4 to " +
                              std::to_string(k - 1) + ")"),
                std::string::npos)
          << Status();
    // The page that failed still holds the fill, which is why the fill is renewed on each pass.
    EXPECT_EQ(Memory(0, k, 4), Repeat(0xAA, 4));
    // The tag comes back (once the daemon has seen it go): after Close the
    // next Write goes through.
    EXPECT_TRUE(VTag::WaitPresent(0, false));
    tag.Place(0);
    ASSERT_TRUE(VTag::WaitPresent(0, true));
    ASSERT_TRUE(wnd.Click(IDC_CLOSE));
  }
  EXPECT_EQ(Memory(0, 4, 8), Bytes("2C61616161616161"));
  Lines("ok", "", "");
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  Drive();
  EXPECT_EQ(Status().rfind("Badge written and verified: 2 page(s)", 0), 0u) << Status();
  EXPECT_EQ(Memory(0, 4, 8), Bytes("2C6F6B2C2C2CFE00"));
}

TEST_F(WriteRig, TagRefusingAPageStopsThere) {
  tag.Cmd("limit 0 16");  // pages from 16 on answer 6300
  Lines(std::string(17, 'a'), std::string(22, 'b'), std::string(22, 'c'));
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  Drive();
  EXPECT_EQ(Status(),
            "Page 16 was not written: the tag answered 6300. Page 16 now holds AAAAAAAA. Later "
            "pages were not sent: 12 of the "
            "badge's 17 pages went onto the tag (pages 4 to 15), so the tag now holds part of the "
            "new badge and part of the old.");
  EXPECT_EQ(Memory(0, 15, 4).size(), 4u);
  EXPECT_NE(Memory(0, 15, 4), Repeat(0xAA, 4));
  // 20 bytes are pages 16 to 20, the whole part of the badge that did not go out.
  EXPECT_EQ(Memory(0, 16, 20), Repeat(0xAA, 20));
}

TEST_F(WriteRig, NothingSelectedDoesNothing) {
  wnd.Select(IDC_READERS, -1);
  long before = tag.Count(0);
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  EXPECT_FALSE(dlg->WriteInProgress());
  EXPECT_EQ(Status(), "");
  // An unchanged count shows that no APDU reached the tag in slot 0.
  EXPECT_EQ(tag.Count(0), before);
}

TEST_F(WriteRig, RefusalsBeforeTheFirstPageWriteNothing) {
  struct Case {
    const char* name;
    // These commands run on top of the reset state. In page 3 the third byte is the size in units
    // of 8 bytes: 03 is 24 bytes or 6 pages, 12 is 144 bytes or 36. A last byte of 0F denies
    // writing. In page 2 the last two bytes are lock bits, and 01 in the final byte locks page 8.
    std::vector<std::string> setup;
    std::string status;
  } cases[] = {
      {"too small",
       {"page 0 3 E1100300"},
       "The badge needs 17 pages from page 4; this tag holds 6. Nothing was written."},
      {"container denies writing",
       {"page 0 3 E110120F"},
       "The tag is locked: its capability container denies writing. Nothing was written."},
      {"page 8 locked",
       {"page 0 2 00000001"},
       "Page 8 is locked on this tag, and the badge needs it. Nothing was written."},
      {"read-only without saying so",
       {"readonly 0 1"},
       "Page 4 was not written: the tag answered 6300. Page 4 now holds AAAAAAAA. Nothing was "
       "written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an unlocked, writable tag of full size, or the settings of the case
    // before would decide the result.
    tag.Cmd("page 0 2 00000000");
    tag.Cmd("page 0 3 E1101200");
    tag.Cmd("readonly 0 0");
    for (const std::string& cmd : c.setup) tag.Cmd(cmd);
    // The dump is taken after the setup commands, so that only changes made by the Write count as
    // a difference.
    auto before = tag.Dump(0);
    Lines(std::string(17, 'a'), std::string(22, 'b'), std::string(22, 'c'));
    ASSERT_TRUE(wnd.Click(IDC_WRITE));
    Drive();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(tag.Dump(0), before);
    EXPECT_TRUE(wnd.IsItemEnabled(IDC_LINE1));
    ASSERT_TRUE(wnd.Click(IDC_CLOSE));  // as a user would, before the next Write
  }
}

TEST_F(WriteRig, CommaInALineIsRefusedBeforeAnything) {
  long count = tag.Count(0);
  Lines("ACME, Inc.", "", "");
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  EXPECT_FALSE(dlg->WriteInProgress());
  EXPECT_EQ(Status().rfind("Line 1 holds a comma", 0), 0u) << Status();
  EXPECT_EQ(tag.Count(0), count);
  EXPECT_EQ(Memory(0, 4, 8), Repeat(0xAA, 8));
}

TEST_F(WriteRig, TagHeldByAnotherProgramIsNamed) {
  // The exclusive connection lasts until the end of the test, so the Write can never get the tag
  // and ends only through its limit, shortened to 2 seconds below.
  OtherProgram other(0, SCARD_SHARE_EXCLUSIVE);
  Lines("Anna", "", "");
  dlg->m_writeWaitLimitMs = 2000;
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  // Said while waiting, not only at the end.
  wnd.RunPostedUntil([&] { return Status().find("held by another program") != std::string::npos; });
  EXPECT_NE(Status().find("The reader cannot be used now (0x8010000B: The card cannot be accessed "
                          "because of other connections outstanding.)"),
            std::string::npos)
      << Status();
  Drive();
  EXPECT_EQ(Status().rfind("The tag on " + VTag::ReaderName(0) +
                               " is held by another program (0x8010000B: The card cannot be "
                               "accessed because of other connections outstanding.)",
                           0),
            0u)
      << Status();
  EXPECT_EQ(Memory(0, 4, 8), Repeat(0xAA, 8));
}

TEST_F(WriteRig, ReadFillsTheLinesWithWhatWasWritten) {
  Lines("J\xF6rg",
        "Stra\xDF"
        "e 5",
        "Team");
  ASSERT_TRUE(wnd.Click(IDC_WRITE));
  Drive();
  // The lines are emptied so that the text found afterwards can only have come from the tag.
  Lines("", "", "");
  dlg->ToggleAdvanced();  // Read lives in the advanced strip
  ASSERT_TRUE(wnd.Click(IDC_READ));
  ASSERT_TRUE(wnd.RunPostedUntil([&] { return !dlg->CardBusy(); }));
  EXPECT_EQ(wnd.At(IDC_LINE1).text, "J\xF6rg");
  EXPECT_EQ(wnd.At(IDC_LINE2).text,
            "Stra\xDF"
            "e 5");
  EXPECT_EQ(wnd.At(IDC_LINE3).text, "Team");
  EXPECT_EQ(Status(), "Badge read from " + VTag::ReaderName(0) + " into lines 1 to 3.");

  // A tag lifted after pages 2 and 4 is a failed read: the lines stay.
  Lines("", "", "");
  // Each read brings 16 bytes, four pages. The badge is 22 bytes, pages 4 to 9, so after the check
  // at page 2 and the read at page 4 it needs a third read, at page 8, and that one gets no
  // answer.
  tag.Cmd("drop 0 2");
  ASSERT_TRUE(wnd.Click(IDC_READ));
  ASSERT_TRUE(wnd.RunPostedUntil([&] { return !dlg->CardBusy(); }));
  EXPECT_EQ(Status(), "Page 8 could not be read: The card gave no answer to FFB0000810.");
  EXPECT_EQ(wnd.At(IDC_LINE1).text, "");
  ASSERT_TRUE(VTag::WaitPresent(0, false));
  tag.Place(0);
  Lines("", "", "Team");

  // A tag without a badge leaves the lines as they are; no tag says so.
  tag.Cmd("fill 0 00");
  ASSERT_TRUE(wnd.Click(IDC_READ));
  ASSERT_TRUE(wnd.RunPostedUntil([&] { return !dlg->CardBusy(); }));
  EXPECT_EQ(Status(), "The tag holds no badge: it does not begin with a comma.");
  EXPECT_EQ(wnd.At(IDC_LINE3).text, "Team");
  wnd.ComboSetCurSel(IDC_READERS, 1);
  ASSERT_TRUE(wnd.Click(IDC_READ));
  ASSERT_TRUE(wnd.RunPostedUntil([&] { return !dlg->CardBusy(); }));
  EXPECT_EQ(Status().rfind("No tag to read on " + VTag::ReaderName(1) + ": ", 0), 0u) << Status();
}

}  // namespace
