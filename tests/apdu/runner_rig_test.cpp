// The APDU command against the virtual tag: single APDUs on the status line,
// batches traced in a headless console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/corvane_dlg.h"
#include "base/message_box.h"
#include "res/templates.h"
#include "tests/support/headless_window.h"
#include "tests/support/vtag_client.h"
#include "ui/console_host.h"

using namespace res;
namespace fs = std::filesystem;

namespace {

// A console whose user presses a key whenever one is waited for.
class KeyPressingHost : public ui::ConsoleHost {
 public:
  // Queued records are handed out first; once there are none, a space key press is made up and
  // counted. A wait for a key therefore ends at once, and keyWaits tells how many waits needed
  // such a key.
  bool ReadInput(ui::InputRecord* rec) override {
    if (ConsoleHost::ReadInput(rec)) return true;
    ++keyWaits;
    *rec = ui::InputRecord::Key(true, ' ');
    return true;
  }
  // The screen as text, one row per line, trailing blanks cut, up to the
  // last row that holds anything.
  std::string Screen() const {
    std::string s;
    // Stays -1 on a blank screen, so the loop below adds nothing and the result is "".
    int last = -1;
    for (int y = 0; y < kRows; ++y)
      if (!RowText(y).empty()) last = y;
    // Breaks go between rows, not after the last. Blank rows above the last filled one are kept,
    // which is why the expected screens begin with a line break for their empty row 0.
    for (int y = 0; y <= last; ++y) s += (y ? "\n" : "") + RowText(y);
    return s;
  }
  int keyWaits = 0;
};

// Members are destroyed in reverse order, so the dialog goes before the window it refers to, and
// both go before the tag and the console.
class RunnerRig : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = ui::SetProcessConsole(&console);
    // Answers message boxes in code, so that none waits for a user.
    ui::SetAppMessageBoxSink([](const char*, const char*, unsigned) { return 1; });
    dlg = std::make_unique<CCorvaneDlg>(wnd);
    wnd.SetEvents(dlg.get());
    // The window counts as settled only when the dialog has no card work under way; checks made
    // after Settle() then see the finished command.
    wnd.SetSettled([this] { return !dlg->CardBusy(); });
    dlg->OnInitDialog();
    // Start-up work must be over before the test itself calls Connect on the dialog's card
    // manager. A failed ASSERT in SetUp also keeps the test body from running.
    ASSERT_TRUE(wnd.Settle());
    ASSERT_EQ(dlg->m_cardmgr.Connect(0), 1) << dlg->m_cardmgr.m_szError;
    // The process id keeps test processes running side by side out of each other's scripts.
    dir = fs::temp_directory_path() / ("corvane-runner-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    ui::SetProcessConsole(previous);
    ui::SetAppMessageBoxSink(nullptr);
    fs::remove_all(dir);
  }
  // Types the text, gives the APDU command and waits for its end. The ASSERT leaves only this
  // helper: the calling test goes on after a failure.
  void Run(const std::string& text) {
    wnd.SetItemText(IDC_APDU_TEXT, text);
    dlg->OnApdu();
    ASSERT_TRUE(wnd.Settle());
  }
  std::string Status() { return wnd.At(IDC_STATUS).text; }
  std::string Script(const std::string& content) {
    fs::path p = dir / "script.apdu";
    // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
    // statement, so the content is on disk before the path is used. A second call in one test
    // overwrites the first script.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  KeyPressingHost console;
  ui::ConsoleHost* previous = nullptr;
  VTag tag;
  ui::HeadlessWindow wnd;
  std::unique_ptr<CCorvaneDlg> dlg;
  fs::path dir;
};

TEST_F(RunnerRig, SingleApduGoesToTheStatusLine) {
  // The cases share one tag and run in order: the fourth reads back the four bytes that the third
  // wrote. A 9000 answer is shown without words, others with the meaning of their status word.
  struct Case {
    std::string text, status;
  } cases[] = {
      {"FFCA000000", "04123456789ABC(9000)"},
      {"ff ca 00 00 00", "04123456789ABC(9000)"},
      {"FFD6000404A1B2C3D4", "(9000)"},
      {"FFB0000404", "A1B2C3D4(9000)"},
      {"00A4040000", "(6E00) Class not supported."},
      {"FFD6000104A1B2C3D4", "(6300) Operation failed."},  // pages 0 and 1: refused by the tag
  };
  for (const Case& c : cases) {
    Run(c.text);
    EXPECT_EQ(Status(), c.status) << c.text;
    // The text is remembered as typed, spaces and lower case included, not as the parsed APDU.
    EXPECT_EQ(wnd.Profile()["Apdu-File/URL"], c.text);
  }
  EXPECT_FALSE(console.IsOpen());
  EXPECT_EQ(console.keyWaits, 0);
}

TEST_F(RunnerRig, TextsThatSendNothing) {
  Run("");
  EXPECT_EQ(Status(), "Please Input Apdu.");
  EXPECT_EQ(wnd.Focus(), IDC_APDU_TEXT);
  EXPECT_EQ(wnd.Profile().count("Apdu-File/URL"), 0u);

  // Text without hex digits parses but leaves no APDU, which brings up the box. The missing file
  // below fails to parse and is told on the status line instead.
  Run("zz");
  ASSERT_EQ(wnd.Boxes().size(), 1u);
  EXPECT_EQ(wnd.Boxes()[0].text, "Your APDU is error!     ");
  EXPECT_EQ(wnd.Boxes()[0].caption, "Error");
  EXPECT_EQ(wnd.Boxes()[0].type, 0x10u);
  EXPECT_EQ(wnd.Profile()["Apdu-File/URL"], "zz");

  const std::string missing = (dir / "missing.apdu").string();
  Run(missing);
  EXPECT_EQ(Status(), "Your Apdu is invalid.");
  EXPECT_EQ(wnd.Profile()["Apdu-File/URL"], missing);

  // Longer than the box holds: refused whole rather than sent cut.
  long before = tag.Count(0);
  Run(std::string(1030, '0'));
  EXPECT_EQ(Status(), "Your Apdu is invalid.");
  // An unchanged count shows that no part of the long text reached the tag.
  EXPECT_EQ(tag.Count(0), before);
}

TEST_F(RunnerRig, SingleApduAfterTheTagLeft) {
  tag.Lift(0);
  Run("FFCA000000");
  const std::string s = Status();
  // Only the leading digits of the error code are compared, so the test does not depend on which
  // PC/SC error a lifted tag gives.
  EXPECT_EQ(s.rfind("\n SCardTransmit.Error(0x8010", 0), 0u) << s;
  EXPECT_EQ(s.substr(s.size() - 16), ": FFCA000000 << ");
}

TEST_F(RunnerRig, ScriptBatchIsTracedInTheConsole) {
  // Expected responses pair with APDUs by order, so the only one here belongs to the first APDU
  // and the other two show "(none)". Its lower-case hex comes out in upper case.
  Run(Script("FFCA000000\n# exp: 04123456789abc9000\nFFD6000404a1b2c3d4\nFFB0000404\n"));
  EXPECT_EQ(console.Screen(),
            "\n"
            "\n --> FFCA000000."
            "\n <-- 04123456789ABC(9000)."
            "\n #-- 04123456789ABC9000."
            "\n"
            "\n --> FFD6000404A1B2C3D4."
            "\n <-- (9000)."
            "\n #-- (none)."
            "\n"
            "\n --> FFB0000404."
            "\n <-- A1B2C3D4(9000)."
            "\n #-- (none)."
            "\n"
            "\nPress any key to continue...");
  // Without step mode, the closing prompt is the only wait.
  EXPECT_EQ(console.keyWaits, 1);
  EXPECT_FALSE(console.IsOpen());  // the console it opened is gone
  EXPECT_EQ(console.Title(), "Dbg Console - Corvane (Advanced)");
}

// Comments stay off the card, what is not sent is named first, and a reset
// line resets the tag (a halted one wakes) and shows its ATR.
TEST_F(RunnerRig, ScriptCommentsDroppedPiecesAndResets) {
  tag.Cmd("reader 0 acr122u");
  Run(
      Script("# read UID and first user page\n"
             "FFCA000000 // get uid\n"
             "FFB000FF04\n"
             "FFB0000404\n"
             "reset\n"
             "FFB0000404\n"
             "FFB00\n"));
  EXPECT_EQ(console.Screen(),
            "\n !-- line 7: \"FFB00\" was not sent: it has an odd number of hex digits (5)."
            "\n"
            "\n --> FFCA000000."
            "\n <-- 04123456789ABC(9000)."
            "\n #-- (none)."
            "\n"
            "\n --> FFB000FF04."
            "\n <-- (6300)."
            "\n #-- (none)."
            "\n"
            "\n --> FFB0000404."
            "\n <-- (6300)."
            "\n #-- (none)."
            "\n"
            "\n --> reset."
            "\n <-- ATR 3B8F8001804F0CA0000003060300030000000068."
            "\n"
            "\n --> FFB0000404."
            "\n <-- 00000000(9000)."
            "\n #-- (none)."
            "\n"
            "\nPress any key to continue...");
}

TEST_F(RunnerRig, ListRunsAsABatch) {
  Run("FFCA000000;FFB0000001");
  EXPECT_EQ(console.Screen(),
            "\n\n --> FFCA000000.\n <-- 04123456789ABC(9000).\n #-- (none)."
            "\n\n --> FFB0000001.\n <-- 04(9000).\n #-- (none)."
            "\n\nPress any key to continue...");
}

TEST_F(RunnerRig, BatchStopsAtTheFirstFailedSend) {
  tag.Cmd("drop 0 1");  // one answer, then the tag leaves mid-exchange
  Run("FFCA000000;FFB0000404;FFB0000804");
  std::string screen = console.Screen();
  const std::string head =
      "\n\n --> FFCA000000.\n <-- 04123456789ABC(9000).\n #-- (none)."
      "\n\n --> FFB0000404.\n ";
  EXPECT_EQ(screen.substr(0, head.size()), head) << screen;
  // Sent, and no answer came: the words say so, as corvane-cli's do.
  EXPECT_NE(
      screen.find(" The card gave no answer to FFB0000404. <<\n\nPress any key to continue..."),
      std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("FFB0000804"), std::string::npos);
  EXPECT_EQ(console.keyWaits, 1);

  // The next send, with the tag gone, fails in the daemon's words.
  Run("FFCA000000;FFB0000404");
  screen = console.Screen();
  EXPECT_NE(screen.find(" --> FFCA000000.\n SCardTransmit.Error(0x8010"), std::string::npos)
      << screen;
}

TEST_F(RunnerRig, StepModeWaitsAfterEachApdu) {
  wnd.At(IDC_STEP_MODE).check = ui::BST_CHECKED;
  Run("FFCA000000;FFCA000000;FFCA000000;");
  // The ';' at the end adds no fourth APDU, so the sum is 3 + 1.
  EXPECT_EQ(console.keyWaits, 4);  // three steps and the final prompt
}

TEST_F(RunnerRig, ExistingConsoleIsUsedAndKept) {
  // Opened before the run, so the command finds a console in place. It must then neither retitle
  // nor close it, and the test frees it itself.
  ASSERT_TRUE(console.Allocate());
  console.SetTitle("already here");
  Run("FFCA000000;FFCA000000");
  EXPECT_TRUE(console.IsOpen());
  EXPECT_EQ(console.Title(), "already here");
  console.Free();
}

}  // namespace
