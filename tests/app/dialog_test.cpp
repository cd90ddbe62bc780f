// The main dialog's logic through the headless window layer, over the fake
// PC/SC library (listing failures and odd results on demand).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/corvane_dlg.h"
#include "base/ansi.h"
#include "base/message_box.h"
#include "res/templates.h"
#include "tests/support/drive_write.h"
#include "tests/support/fake_pcsc.h"
#include "tests/support/headless_window.h"

using namespace res;
namespace fs = std::filesystem;

namespace {

// Texts of the boxes raised through the application-wide sink, oldest first. The list sits outside
// the fixture because RecordBox is a free function, so SetUp has to empty it before each test.
std::vector<std::string> g_appBoxes;
// Answers as if OK had been pressed, so the code under test goes on at once and no test waits for
// a user.
int RecordBox(const char* text, const char*, unsigned) {
  g_appBoxes.push_back(text);
  return ui::IDOK;
}

// Holds one dialog on a headless window over the fake library. A test sets up the fake's answers
// first, calls Start, acts through wnd, and then reads the items and the fake's counters.
class DialogTest : public ::testing::Test {
 protected:
  // The fake and the box list outlive a single fixture, so a failing `list` or `disconnect` set by
  // one test would reach the next without this.
  void SetUp() override {
    FakePcsc::Reset();
    g_appBoxes.clear();
    ui::SetAppMessageBoxSink(RecordBox);
  }
  // gtest calls this before the fixture's members are destroyed, so the recorder is already out
  // when dlg goes.
  void TearDown() override { ui::SetAppMessageBoxSink(nullptr); }

  // Builds the dialog and runs its initialisation, as the window layer does.
  void Start() {
    dlg = std::make_unique<CCorvaneDlg>(wnd);
    dlg->m_bFollowReaders = false;  // one thread on the fake library
    wnd.SetEvents(dlg.get());
    // The predicate reads dlg when it is called, so it must not run between dlg.reset() and the
    // next Start, while dlg is null.
    wnd.SetSettled([this] { return !dlg->CardBusy(); });
    // A failed ASSERT in a helper leaves the helper alone: the calling test goes on, with the
    // failure recorded.
    ASSERT_EQ(dlg->OnInitDialog(), 1);
    // Lets the card work begun by the initialisation finish, so that tests look at a state that
    // has come to rest.
    ASSERT_TRUE(wnd.Settle());
  }
  std::vector<std::string> Entries() { return wnd.At(IDC_READERS).entries; }
  // Enable states of Write, Close, Reset, APDU and the APDU text.
  std::string Enables() {
    // One digit per item in the order above. "10000" is the idle set with a usable reader, "01111"
    // the set with a card connected, "00000" the set without a usable listing.
    std::string s;
    for (int id : {IDC_WRITE, IDC_CLOSE, IDC_RESET, IDC_APDU, IDC_APDU_TEXT})
      s += wnd.IsItemEnabled(id) ? '1' : '0';
    return s;
  }
  // A Write through to its end, so that the card stays connected.
  void WriteBadge() {
    // Needs the idle set, since Write is off while a card is connected. The click starts the write
    // and DriveWrite carries it to its end, after which Enables() gives "01111".
    wnd.Type(IDC_LINE1, "A");
    ASSERT_TRUE(wnd.Click(IDC_WRITE));
    ASSERT_TRUE(DriveWrite(wnd, *dlg));
  }

  // Members are destroyed in reverse order, so dlg goes before wnd, the window it was built on.
  FakePcsc& fake = FakePcsc::Get();
  ui::HeadlessWindow wnd;
  std::unique_ptr<CCorvaneDlg> dlg;
};

TEST_F(DialogTest, StartWithReaders) {
  Start();
  // "A" and "B" are what the fake lists after a Reset, and the first of them is preselected.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(wnd.At(IDC_READERS).cursel, 0);
  EXPECT_EQ(Enables(), "10000");
  EXPECT_EQ(wnd.Focus(), IDC_LINE1);
  EXPECT_TRUE(g_appBoxes.empty());
  // The three limits add up to 17 + 22 + 22 = 61 characters. With the four commas of the badge
  // text that is 65 bytes, or 17 tag pages, when each character takes one byte.
  EXPECT_EQ(wnd.At(IDC_LINE1).limit, 17);
  EXPECT_EQ(wnd.At(IDC_LINE2).limit, 22);
  EXPECT_EQ(wnd.At(IDC_LINE3).limit, 22);
  EXPECT_EQ(wnd.TimerPeriod(CCorvaneDlg::kTimerId), 2000);
  ASSERT_FALSE(wnd.SystemMenu().empty());
  // About is the last entry, and its id 16 is the lowest that SysCommand answers with the About
  // box.
  EXPECT_EQ(wnd.SystemMenu().back(), (std::pair<unsigned, std::string>{16, "&About Mirelle..."}));
  EXPECT_EQ(wnd.Icon(), IDR_MAINFRAME);
  // Hidden and disabled are separate states: Enables() reads these two items whether or not they
  // are shown.
  EXPECT_FALSE(wnd.IsItemVisible(IDC_APDU));
  EXPECT_FALSE(wnd.IsItemVisible(IDC_APDU_TEXT));
}

// At start a missing reader or service is said with the next step, without
// a box; an explicit Refresh keeps its box.
TEST_F(DialogTest, StartWithoutReadersOrServiceNamesTheNextStep) {
  fake.list = SCARD_E_NO_READERS_AVAILABLE;
  Start();
  EXPECT_TRUE(g_appBoxes.empty());
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(Enables(), "00000");
  EXPECT_EQ(wnd.At(IDC_STATUS).text, scard::NoReaderText());
  // The text has to name the kernel driver, as that is what the user can act on.
  EXPECT_NE(scard::NoReaderText().find("pn533_usb"), std::string::npos);
  ASSERT_TRUE(wnd.Click(IDC_REFRESH));
  // Start raised no box, so this single one comes from the click. 8010002e is the code of
  // SCARD_E_NO_READERS_AVAILABLE.
  EXPECT_EQ(g_appBoxes, std::vector<std::string>{"No reader available. (8010002e)"});

  // The first dialog goes before Start builds another on the same window. `list` still fails here,
  // so the service text below also shows that the failed context is reported ahead of the missing
  // reader.
  dlg.reset();
  g_appBoxes.clear();
  fake.establish = SCARD_E_NO_SERVICE;
  Start();
  EXPECT_TRUE(g_appBoxes.empty());
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(Enables(), "00000");
  EXPECT_EQ(wnd.At(IDC_STATUS).text, scard::NoServiceText());
  EXPECT_NE(scard::NoServiceText().find("pcscd.socket"), std::string::npos);
}

TEST_F(DialogTest, FailedRefreshKeepsTheListAndDisablesWrite) {
  Start();
  // Index 1 differs from the default 0, so a kept selection can be told from a fresh one.
  wnd.Select(IDC_READERS, 1);
  fake.list = SCARD_E_NO_READERS_AVAILABLE;
  ASSERT_TRUE(wnd.Click(IDC_REFRESH));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(wnd.At(IDC_READERS).cursel, 1);
  EXPECT_EQ(Enables(), "00000");

  // A later listing that works brings Write back and reselects the first.
  fake.list = SCARD_S_SUCCESS;
  // The explicit length keeps the embedded NULs that separate the names; without it the string
  // would end after "A".
  fake.readers = std::string("A\0B\0C\0", 6);
  ASSERT_TRUE(wnd.Click(IDC_REFRESH));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(wnd.At(IDC_READERS).cursel, 0);
  EXPECT_EQ(Enables(), "10000");
}

TEST_F(DialogTest, RefreshLeavesTheCardOfAWriteAsItIs) {
  Start();
  WriteBadge();
  EXPECT_EQ(Enables(), "01111");
  EXPECT_EQ(fake.cardsOpen, 1);
  // Counted after the write, so the difference below belongs to the Refresh alone.
  size_t left = fake.leftCards.size();
  ASSERT_TRUE(wnd.Click(IDC_REFRESH));
  // The old context goes back to the daemon with its handle, which leaves the
  // card untouched (no reset, no power-down); only Write can follow and it
  // connects anew.
  EXPECT_EQ(fake.leftCards.size(), left + 1);
  EXPECT_EQ(fake.cardsOpen, 0);
  // One context and not two: the new one replaced the old one.
  EXPECT_EQ(fake.contextsOpen, 1);
  EXPECT_EQ(Enables(), "10000");
}

TEST_F(DialogTest, CloseEndsInTheIdleSetEitherWay) {
  Start();
  WriteBadge();
  ASSERT_TRUE(wnd.Click(IDC_CLOSE));
  EXPECT_EQ(fake.cardsOpen, 0);
  EXPECT_NE(wnd.At(IDC_STATUS).text, "Reader Close failed.");
  EXPECT_EQ(Enables(), "10000");

  // The first Close dropped the card, so a second write is needed to have one that can fail to
  // close.
  WriteBadge();
  fake.disconnect = SCARD_E_INVALID_HANDLE;
  ASSERT_TRUE(wnd.Click(IDC_CLOSE));
  EXPECT_EQ(wnd.At(IDC_STATUS).text, "Reader Close failed.");
  EXPECT_EQ(Enables(), "10000");
}

TEST_F(DialogTest, DroppedFilesFillTheApduText) {
  // The process id keeps test runs that share the temporary directory apart.
  fs::path dir = fs::temp_directory_path() / ("corvane-drop-" + std::to_string(getpid()));
  fs::create_directories(dir / "folder");
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before anything is dropped.
  std::ofstream(dir / "one.apdu") << "00A4040000\n";
  std::ofstream(dir / "two.apdu") << "00B0000000\n";
  // gone.apdu is named but not created, which gives the unreadable case.
  const std::string folder = (dir / "folder").string(), one = (dir / "one.apdu").string(),
                    two = (dir / "two.apdu").string(), gone = (dir / "gone.apdu").string();
  struct Case {
    std::vector<std::string> drop;
    std::string expect;  // item 1002 afterwards, starting from "before"
  } cases[] = {
      {{folder, one}, one}, {{folder}, "before"},
      {{two, one}, two},    {{gone, one}, one},  // unreadable names count as folders
      {{}, "before"},
  };
  Start();
  // The first dropped name that is a readable file wins, in drop order and not by name: {two, one}
  // gives two, while {folder, one} passes over the folder and gives one.
  for (const Case& c : cases) {
    // Put back for each case, so that a drop which changes nothing cannot pass on the text of the
    // case before.
    wnd.SetItemText(IDC_APDU_TEXT, "before");
    wnd.Drop(c.drop);
    EXPECT_EQ(wnd.At(IDC_APDU_TEXT).text, c.expect) << c.drop.size();
  }
  fs::remove_all(dir);
}

// Names are tested as the file system spells them (UTF-8); the APDU text gets
// the Windows-1252 form, which runs as the same file.
TEST_F(DialogTest, DroppedNonAsciiNamesAreTakenOrRefusedInWords) {
  fs::path dir = fs::temp_directory_path() / ("corvane-drop-\xC3\xBC-" + std::to_string(getpid()));
  fs::create_directories(dir / "J\xC3\xBCrgen");
  const std::string folder = (dir / "J\xC3\xBCrgen").string();
  const std::string script = folder + "/\xC3\xA4.apdu";
  // The literal is split because a hex escape takes in all hex digits that follow: "\xB3d" would
  // be read as one escape, not as a byte and the letter d.
  const std::string polish = (dir /
                              "\xC5\x81\xC3\xB3"
                              "d\xC5\xBA.apdu")
                                 .string();
  std::ofstream(script) << "FFCA000000\n";
  std::ofstream(polish) << "FFCA000000\n";
  std::string ansi;
  ASSERT_TRUE(base::Utf8ToAnsi(script, &ansi));
  Start();
  // The APDU button needs a connected card, and the strip it sits on stays hidden until the
  // Advanced command shows it.
  WriteBadge();
  wnd.SysCommand(CCorvaneDlg::kAdvancedCommand);

  wnd.SetItemText(IDC_APDU_TEXT, "before");
  wnd.Drop({folder, script});
  EXPECT_EQ(wnd.At(IDC_APDU_TEXT).text, ansi);
  // The last two bytes are the status word, which the status line puts in brackets after the data.
  fake.response = {0x04, 0x11, 0x90, 0x00};
  ASSERT_TRUE(wnd.Click(IDC_APDU));
  EXPECT_EQ(wnd.At(IDC_STATUS).text, "0411(9000)");
  // These are the bytes of the script's line, so the Windows-1252 text did lead back to the file
  // with the UTF-8 name.
  EXPECT_EQ(fake.lastCommand, (std::vector<uint8_t>{0xFF, 0xCA, 0, 0, 0}));

  wnd.SetItemText(IDC_APDU_TEXT, "before");
  // A name that cannot be shown ends the drop: the usable script behind it is not taken in its
  // place.
  wnd.Drop({polish, script});
  EXPECT_EQ(wnd.At(IDC_APDU_TEXT).text, "before");
  // U+00F3 is also in the name but has a Windows-1252 code, so it is not listed.
  EXPECT_EQ(wnd.At(IDC_STATUS).text,
            "The dropped file's name holds characters that Windows-1252 cannot show (U+0141 "
            "U+017A), so it cannot go into the APDU text. Rename the file to use it here.");

  // Typed, the same name loses its Polish letters: refused, nothing sent.
  fake.lastCommand.clear();
  ASSERT_TRUE(wnd.TypeUnicode(IDC_APDU_TEXT, U"/tmp/\u0141\u00F3d\u017A.apdu"));
  ASSERT_TRUE(wnd.Click(IDC_APDU));
  EXPECT_EQ(wnd.At(IDC_STATUS).text,
            "The APDU text holds characters that Windows-1252 cannot show (U+0141 U+017A): "
            "nothing was sent.");
  // Cleared before the click, so still being empty means that no command reached the fake.
  EXPECT_TRUE(fake.lastCommand.empty());
  fs::remove_all(dir);
}

TEST_F(DialogTest, SystemCommandsOpenTheAboutBoxFor16To31) {
  // The expected split is that of (id & 0xFFF0) == 0x10. 31 gives 0x10, and so does 0x10010, whose
  // higher bits drop out; 15 gives 0 and 32 gives 0x20.
  struct Case {
    unsigned id;
    bool about;
  } cases[] = {{16, true},  {31, true},  {0x10010, true}, {0x1F, true},
               {15, false}, {32, false}, {0xF060, false}, {0xF020, false}};
  Start();
  for (const Case& c : cases) {
    // The window's count runs on over the cases, so each one is judged by its difference.
    int before = wnd.AboutBoxes();
    wnd.SysCommand(c.id);
    EXPECT_EQ(wnd.AboutBoxes() - before, c.about ? 1 : 0) << std::hex << c.id;
  }
}

TEST_F(DialogTest, LinesTakeAtMostTheirLimit) {
  Start();
  // Thirty is above both limits. The round brackets matter: braces would make a string of two
  // characters.
  const std::string long30(30, 'x');
  for (int id : {IDC_LINE1, IDC_LINE2, IDC_LINE3}) wnd.Type(id, long30);
  EXPECT_EQ(wnd.At(IDC_LINE1).text.size(), 17u);
  EXPECT_EQ(wnd.At(IDC_LINE2).text.size(), 22u);
  EXPECT_EQ(wnd.At(IDC_LINE3).text.size(), 22u);
}

TEST_F(DialogTest, TimerTicksChangeNothing) {
  Start();
  wnd.Type(IDC_LINE1, "Anna");
  // Puts all that a tick could disturb into one string. The count of establish calls would show a
  // context reopened without a visible change.
  auto snapshot = [&] {
    std::string s = Enables() + "|" + wnd.At(IDC_STATUS).text + "|" + wnd.At(IDC_LINE1).text;
    for (const auto& e : Entries()) s += "|" + e;
    return s + std::to_string(fake.establishCalls) + std::to_string(fake.cardsOpen);
  };
  std::string before = snapshot();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(wnd.FireTimer(CCorvaneDlg::kTimerId));
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(wnd.TimerRunning(CCorvaneDlg::kTimerId));
}

TEST_F(DialogTest, EnterEndsAsOkAndEscAsCancel) {
  Start();
  EXPECT_TRUE(wnd.PressEnter());
  EXPECT_EQ(wnd.EndResult(), ui::IDOK);

  // The first dialog has ended with OK, so Esc gets a window of its own. d is declared after it
  // and is therefore destroyed first.
  ui::HeadlessWindow other;
  CCorvaneDlg d(other);
  other.SetEvents(&d);
  d.OnInitDialog();
  EXPECT_TRUE(other.PressEsc());
  EXPECT_EQ(other.EndResult(), ui::IDCANCEL);
}

TEST_F(DialogTest, LeavingDoesNotDisconnectAnOpenCard) {
  Start();
  WriteBadge();
  ASSERT_TRUE(wnd.PressEsc());
  // Counted after Esc and before the dialog is destroyed, so the one card left below is left by
  // the destruction.
  int before = static_cast<int>(fake.leftCards.size());
  dlg.reset();
  // The handle goes back to the daemon, the card itself is left as it is.
  EXPECT_EQ(fake.cardsOpen, 0);
  EXPECT_EQ(static_cast<int>(fake.leftCards.size()), before + 1);
  EXPECT_EQ(fake.contextsOpen, 0);
}

TEST_F(DialogTest, AdvancedModeShowsTheApduStripAndConnects) {
  Start();
  ui::Rect client = wnd.GetClientRect();
  // The size is unsigned, so with fewer entries the subtraction below would wrap round to a huge
  // index.
  ASSERT_GE(wnd.SystemMenu().size(), 3u);
  EXPECT_EQ(wnd.SystemMenu()[wnd.SystemMenu().size() - 3].first, CCorvaneDlg::kAdvancedCommand);
  // The badge desk opens from the same menu, on the reader chosen here.
  EXPECT_EQ(wnd.SystemMenu()[wnd.SystemMenu().size() - 2].first, CCorvaneDlg::kDeskCommand);
  // Neither a list index nor the -1 of an empty selection, so a callback that did not run shows
  // up.
  int deskReader = -2;
  dlg->m_openDesk = [&](int reader) { deskReader = reader; };
  wnd.SysCommand(CCorvaneDlg::kDeskCommand);
  EXPECT_EQ(deskReader, wnd.ComboGetCurSel(IDC_READERS));
  EXPECT_FALSE(wnd.IsItemVisible(IDC_CONNECT));
  EXPECT_FALSE(wnd.IsItemVisible(IDC_STEP_MODE));

  wnd.SysCommand(CCorvaneDlg::kAdvancedCommand);
  // The Advanced and desk commands lie outside the ids that open the About box.
  EXPECT_EQ(wnd.AboutBoxes(), 0);
  for (int id : {IDC_APDU_TEXT, IDC_APDU, IDC_CONNECT, IDC_STEP_MODE})
    EXPECT_TRUE(wnd.IsItemVisible(id)) << id;
  EXPECT_GT(wnd.GetClientRect().Height(), client.Height());
  EXPECT_GT(wnd.At(IDC_APDU_TEXT).rect.top, wnd.At(IDC_STATUS).rect.bottom);
  EXPECT_EQ(Enables(), "10000");  // the rules are untouched

  fake.connect = SCARD_E_NO_SMARTCARD;
  ASSERT_TRUE(wnd.Click(IDC_CONNECT));
  // The click starts the connect and the result comes back through posted messages, so the status
  // is not final until the card is no longer busy.
  ASSERT_TRUE(wnd.RunPostedUntil([&] { return !dlg->CardBusy(); }));
  EXPECT_EQ(wnd.At(IDC_STATUS).text,
            "The operation requires a smart card but no smart card is currently in the device.");
  EXPECT_EQ(Enables(), "10000");
  fake.connect = SCARD_S_SUCCESS;
  ASSERT_TRUE(wnd.Click(IDC_CONNECT));
  ASSERT_TRUE(wnd.RunPostedUntil([&] { return !dlg->CardBusy(); }));
  EXPECT_EQ(wnd.At(IDC_STATUS).text, "Connected to A.");
  EXPECT_EQ(Enables(), "01111");
  // With no selection Connect still takes the click and answers in words.
  wnd.Select(IDC_READERS, -1);
  ASSERT_TRUE(wnd.Click(IDC_CONNECT));
  ASSERT_TRUE(wnd.RunPostedUntil([&] { return !dlg->CardBusy(); }));
  EXPECT_EQ(wnd.At(IDC_STATUS).text, "Pick a reader first.");

  // Taken while the strip is shown, to compare with the place the button returns to.
  ui::Rect before = wnd.At(IDC_APDU).rect;
  wnd.SysCommand(CCorvaneDlg::kAdvancedCommand);
  EXPECT_EQ(wnd.GetClientRect(), client);
  EXPECT_FALSE(wnd.IsItemVisible(IDC_APDU_TEXT));
  EXPECT_NE(wnd.At(IDC_APDU).rect, before);  // back where the template put it
}

TEST_F(DialogTest, LargestResponseAndLongestFailureAreShownWhole) {
  Start();
  WriteBadge();
  // 1022 data bytes and the two of the status word make a reply of 1024 bytes, shown as 2044 hex
  // digits followed by "(9000)".
  fake.response.assign(1022, 0xAB);
  fake.response.push_back(0x90);
  fake.response.push_back(0x00);
  wnd.SetItemText(IDC_APDU_TEXT, "FFB0000000");
  // Called directly because the strip is hidden in this test.
  dlg->OnApdu();
  ASSERT_TRUE(wnd.Settle());
  std::string data;
  for (int i = 0; i < 1022; ++i) data += "AB";
  EXPECT_EQ(wnd.At(IDC_STATUS).text, data + "(9000)");

  // A failure quoting a long command fills the card manager's whole text.
  fake.transmit = SCARD_E_NOT_TRANSACTED;
  const std::string longApdu(1022, 'A');
  wnd.SetItemText(IDC_APDU_TEXT, longApdu);
  dlg->OnApdu();
  ASSERT_TRUE(wnd.Settle());
  const std::string& s = wnd.At(IDC_STATUS).text;
  // Two characters stand before the error text and the four of " << " after it. Measuring against
  // the manager's own buffer shows that nothing is cut on the way to the status line.
  EXPECT_EQ(s.size(), 2 + strlen(dlg->m_cardmgr.m_szError) + 4);
  EXPECT_EQ(s.substr(s.size() - 4), " << ");
}

TEST_F(DialogTest, RememberedApduTextIsLoadedAtStart) {
  // Has to be in the profile before Start, since the text is loaded during initialisation.
  wnd.Profile()["Apdu-File/URL"] = "FFCA000000";
  Start();
  EXPECT_EQ(wnd.At(IDC_APDU_TEXT).text, "FFCA000000");
}

}  // namespace
