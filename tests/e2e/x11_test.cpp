// Corvane as a person meets it: the real binary on the rig, a real X server
// with a window manager, and nothing but X input. Results are read from the
// virtual tag, the settings file, the clipboard and screenshots.
//
// Where to click comes from a twin of the dialog built in this process on the
// same display (never shown), so positions follow the font as the real one's do.
#include <gtest/gtest.h>
#include <unistd.h>
#include <winscard.h>

#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/corvane_dlg.h"
#include "base/message_box.h"
#include "res/templates.h"
#include "tests/e2e/x11_session.h"
#include "tests/support/vtag_client.h"
#include "ui/qt_console.h"
#include "ui/qt_window.h"

using namespace res;
using namespace e2e;

namespace {

const char kConsole[] = "Dbg Console - Corvane (Advanced)";

// The test process's own Qt (the dialog's twin) on the suite's X server.
void StartQt(const XServer& server) {
  if (!server.Ok() || QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "corvane-e2e";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  new QApplication(argc, argv);
  ui::InitQtResources();
}

class X11 : public ::testing::Test {
 protected:
  // One X server for the process: the twin's QApplication stays on it.
  static void SetUpTestSuite() {
    static XServer server;
    x = &server;
    StartQt(*x);
  }
  void SetUp() override {
    ASSERT_TRUE(x->Ok()) << "Xvfb or its window manager is not running";
    twinWnd = std::make_unique<ui::QtDialogWindow>(res::MainDialog());
    twin = std::make_unique<CCorvaneDlg>(*twinWnd);
    twinWnd->SetEvents(twin.get());
    twin->OnInitDialog();

    tag.Cmd("fill 0 AA");
    tag.Cmd("fill 1 AA");
    home = std::string(CORVANE_TEST_OUT) + "/e2e-home-" + std::to_string(getpid());
    Sh("rm -rf " + Quote(home));
    app = std::make_unique<App>(home);
    ASSERT_FALSE(app->Window().empty()) << "the dialog never showed";
    w = app->Window();
  }
  void TearDown() override {
    if (HasFailure() && !w.empty()) Screenshot("root", Out("failed"));
    app.reset();
    twinWnd->SetEvents(nullptr);
    twin.reset();
    twinWnd.reset();
    Sh("rm -rf " + Quote(home));
  }
  static std::string Out(const std::string& what) {
    return std::string(CORVANE_TEST_OUT) + "/e2e_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + what + ".png";
  }
  // The centre of an item of the main dialog, in its client coordinates.
  QPoint At(int id) { return twinWnd->Widget(id)->geometry().center(); }
  void Click(int id) { ClickAt(w, At(id)); }
  void Advanced() {
    Keys("ctrl+shift+a");
    twin->ToggleAdvanced();
    Click(IDC_CONNECT);
  }
  // The status line's text, copied the way a user would copy it.
  std::string Status() {
    SetClipboard("");
    Click(IDC_STATUS);
    Keys("ctrl+a ctrl+c");
    return Clipboard();
  }
  bool StatusHas(const std::string& text, int ms = 10000) {
    std::string last;
    bool ok = WaitFor(
        [&] {
          last = Status();
          return last.find(text) != std::string::npos;
        },
        ms);
    EXPECT_TRUE(ok) << "status: " << last;
    return ok;
  }
  void RunApduText(const std::string& text) {
    ClickAt(w, At(IDC_APDU_TEXT));
    Keys("ctrl+a BackSpace");
    TypeAscii(text);
    Click(IDC_APDU);
  }
  // Runs a script by its path; waits until `apdus` reached the tag and
  // returns the console, focused ("" if none came).
  std::string RunScriptInConsole(const std::string& script, long apdus) {
    const long before = tag.Count(0);
    RunApduText(script);
    const std::string console = FindWindow(kConsole);
    if (console.empty()) return "";
    EXPECT_TRUE(WaitFor([&] { return tag.Count(0) - before == apdus; }, 3000));
    Activate(console);
    return console;
  }
  // Lays a badge (",Jürgen,Straße 5,x,") onto the tag without the dialog.
  void LayBadge() {
    tag.Cmd("page 0 4 2C4AC3BC");
    tag.Cmd("page 0 5 7267656E");
    tag.Cmd("page 0 6 2C537472");
    tag.Cmd("page 0 7 61C39F65");
    tag.Cmd("page 0 8 20352C78");
    tag.Cmd("page 0 9 2CFE0000");
  }
  // Three APDUs in step mode; returns the console, focused ("" if none came).
  std::string StartStepBatch() {
    Advanced();
    Click(IDC_STEP_MODE);
    RunApduText("FFCA000000;FFCA000000;FFCA000000");
    std::string console = FindWindow(kConsole);
    if (!console.empty()) Activate(console);
    return console;
  }
  // Clicks the close box the window manager draws on the frame's top right.
  // Clicks the close box of the window manager's frame. Under load the frame
  // may come a moment after the window: wait for it, and click again if the
  // first click came too early.
  void CloseBox(const std::string& window) {
    WaitFor(
        [&] {
          return Sh("xprop -id " + window + " _NET_FRAME_EXTENTS").find("=") != std::string::npos;
        },
        3000);
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string g = Sh("xwininfo -id " + window + " 2>/dev/null");
      if (g.empty()) return;  // gone
      auto value = [&](const std::string& key) {
        size_t at = g.find(key + ":");
        return at == std::string::npos ? 0 : std::stoi(g.substr(at + key.size() + 1));
      };
      int right = value("Absolute upper-left X") + value("Width");
      int top = value("Absolute upper-left Y");
      Sh("xdotool mousemove " + std::to_string(right - 8) + " " + std::to_string(top - 10) +
         " click 1");
      if (WaitFor(
              [&] {
                return Sh("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") ==
                       std::string::npos;
              },
              1500))
        return;
    }
  }
  // A console cell's centre; the console's font is the same on both sides.
  QPoint Cell(int col, int row) {
    ui::QtConsoleHost host;
    ui::ConsoleView view(host, nullptr);
    QSize c = view.CellSize();
    return {col * c.width() + c.width() / 2, row * c.height() + c.height() / 2};
  }

  static XServer* x;
  VTag tag;
  std::unique_ptr<ui::QtDialogWindow> twinWnd;
  std::unique_ptr<CCorvaneDlg> twin;
  std::string home, w;
  std::unique_ptr<App> app;
};

XServer* X11::x = nullptr;

TEST_F(X11, TypesGermanLinesAndWritesThemOntoTheTag) {
  // Capital umlauts can't be typed by xdotool: they come through the clipboard.
  SetClipboard(
      "J\xC3\xB6rg \xC3\x84"
      "b\xC3\x9F");
  Click(IDC_LINE1);
  Keys("ctrl+v");
  Click(IDC_LINE2);
  TypeAscii("Team Blue");
  Click(IDC_WRITE);
  EXPECT_TRUE(StatusHas("Badge written and verified: 6 page(s) from page 4."));
  // ",Jörg Äbß,Team Blue,," with ö, Ä and ß as two UTF-8 bytes each.
  std::vector<uint8_t> want = Bytes("2C4AC3B6726720C38462C39F2C5465616D20426C75652C2C");
  auto mem = tag.Dump(0);
  EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 16, mem.begin() + 16 + want.size()), want);
  Screenshot(w, Out("written"));
  // The profile on disk holds the last page command, and OK ends the program.
  Click(ui::IDOK);
  int status = -1;
  ASSERT_TRUE(app->Exited(&status, 5000));
  EXPECT_EQ(status, 0);
  EXPECT_NE(Sh("cat " + Quote(app->SettingsFile())).find("URL=FFD6000"), std::string::npos);
}

TEST_F(X11, ApduListRunsInTheConsoleWhereTextIsMarkedAndAKeyCloses) {
  Advanced();
  SetClipboard("nothing yet");
  RunApduText("FFCA000000;FFB0000404");
  std::string console = FindWindow(kConsole);
  ASSERT_FALSE(console.empty()) << "no console window";
  Activate(console);
  // Mark "FFCA000000" on the first --> line (row 2, columns 5 to 14).
  Drag(console, Cell(5, 2), Cell(14, 2));
  EXPECT_TRUE(WaitFor([] { return Clipboard() == "FFCA000000\r\n"; }, 3000)) << Clipboard();
  Screenshot(console, Out("console"));
  Keys("space");
  EXPECT_TRUE(WindowGone(kConsole));
  // The dialog takes input again: one APDU answers on the status line.
  RunApduText("FFCA000000");
  EXPECT_TRUE(StatusHas("04123456789ABC(9000)"));
}

TEST_F(X11, ScriptPathTypedRunsInTheConsoleAndAnOversizedOneIsRefused) {
  const std::string script = home + "/read.apdu";
  const std::string big = home + "/big.apdu";
  Sh("mkdir -p " + Quote(home) + " && printf 'FFCA000000\\n# exp: 9000\\nFFB0000404\\n' > " +
     Quote(script) + " && printf 'FFCA000000\\n' > " + Quote(big) + " && truncate -s 16777217 " +
     Quote(big));
  Advanced();
  const std::string console = RunScriptInConsole(script, 2);
  ASSERT_FALSE(console.empty()) << "no console window";
  Keys("space");
  EXPECT_TRUE(WindowGone(kConsole));
  // Over the limit: refused before it is read, nothing sent.
  const long before = tag.Count(0);
  RunApduText(big);
  EXPECT_TRUE(StatusHas("Your Apdu is invalid."));
  EXPECT_EQ(tag.Count(0), before);
}

// A script with comments: only its APDUs go to the card, and the console
// names the piece it did not send, where it can be marked and copied.
TEST_F(X11, CommentedScriptRunsInTheConsole) {
  const std::string script = home + "/commented.apdu";
  Sh("mkdir -p " + Quote(home) +
     " && printf '# read the UID; then page 4\\nFFCA000000 // uid; a face\\nFFCA0\\nFFB0000404\\n' "
     "> " +
     Quote(script));
  Advanced();
  SetClipboard("nothing yet");
  const long before = tag.Count(0);
  const std::string console = RunScriptInConsole(script, 2);
  ASSERT_FALSE(console.empty()) << "no console window";
  // Row 1: " !-- line 3: "FFCA0" was not sent: ..."; mark "line 3".
  Drag(console, Cell(5, 1), Cell(10, 1));
  EXPECT_TRUE(WaitFor([] { return Clipboard() == "line 3\r\n"; }, 3000)) << Clipboard();
  Keys("space");
  EXPECT_TRUE(WindowGone(kConsole));
  // The comments' words, ';' and all, never reach the card.
  EXPECT_EQ(tag.Count(0) - before, 2);
}

TEST_F(X11, ReadFillsTheLinesFromTheTag) {
  // A badge already on the tag, written by another program.
  LayBadge();
  Advanced();
  Click(IDC_READ);
  EXPECT_TRUE(StatusHas("Badge read from "));
  // What the lines hold, copied as a user would.
  const std::pair<int, std::string> lines[] = {{IDC_LINE1, "J\xC3\xBCrgen"},
                                               {IDC_LINE2,
                                                "Stra\xC3\x9F"
                                                "e 5"},
                                               {IDC_LINE3, "x"}};
  for (const auto& [id, text] : lines) {
    SetClipboard("");
    Click(id);
    Keys("ctrl+a ctrl+c");
    EXPECT_EQ(Clipboard(), text) << id;
  }
}

TEST_F(X11, StepModeTakesOneKeyPerApdu) {
  long before = tag.Count(0);
  std::string console = StartStepBatch();
  ASSERT_FALSE(console.empty());
  for (int sent = 1; sent <= 3; ++sent) {
    EXPECT_TRUE(WaitFor([&] { return tag.Count(0) - before == sent; }, 3000)) << sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(tag.Count(0) - before, sent);  // nothing more without a key
    Keys("Return");
  }
  Keys("Return");  // "Press any key to continue..."
  EXPECT_TRUE(WindowGone(kConsole));
}

TEST_F(X11, ClosingTheConsoleMidBatchEndsIt) {
  long before = tag.Count(0);
  std::string console = StartStepBatch();
  ASSERT_FALSE(console.empty());
  ASSERT_TRUE(WaitFor([&] { return tag.Count(0) - before == 1; }, 3000));
  CloseBox(console);
  EXPECT_TRUE(WindowGone(kConsole));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tag.Count(0) - before, 1);
  RunApduText("FFCA000000");
  EXPECT_TRUE(StatusHas("04123456789ABC(9000)"));
}

TEST_F(X11, AboutClosesWithOkAndWithEnter) {
  ui::QtDialogWindow aboutTwin(res::AboutDialog());
  const QPoint ok = aboutTwin.Widget(ui::IDOK)->geometry().center();
  Keys("F1");
  std::string about = FindWindow("About NFC Mirelle Demo");
  ASSERT_FALSE(about.empty());
  Screenshot(about, Out("about"));
  ClickAt(about, ok);
  EXPECT_TRUE(WindowGone("About NFC Mirelle Demo"));
  Activate(w);
  Keys("F1");
  about = FindWindow("About NFC Mirelle Demo");
  ASSERT_FALSE(about.empty());
  Activate(about);
  Keys("Return");
  EXPECT_TRUE(WindowGone("About NFC Mirelle Demo"));
}

TEST_F(X11, CancelStopsTheWaitForATagAndTheDialogStays) {
  Click(IDC_READERS);
  Keys("Down");  // the second reader, which has no tag (Return here would be OK)
  Click(IDC_LINE1);
  TypeAscii("Wait");
  Click(IDC_WRITE);
  EXPECT_TRUE(StatusHas("Waiting for a tag on " + VTag::ReaderName(1)));
  Click(ui::IDCANCEL);
  EXPECT_TRUE(StatusHas("Write cancelled: nothing more was written."));
  EXPECT_FALSE(FindWindow("NFC Mirelle Demo", 500).empty());
  tag.Place(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(tag.Page(1, 4), Bytes("AAAAAAAA"));  // nothing was written after the cancel
}

// A reader that gives one page a read, and one that cannot address pages from
// 16 on: the window writes what the reader allows, and says what it cannot.
TEST_F(X11, WritesOnReadersThatGiveLessThanAsked) {
  tag.Cmd("reader 0 utrust");
  Click(IDC_LINE1);
  TypeAscii(std::string(17, 'u'));
  Click(IDC_LINE2);
  TypeAscii(std::string(22, 'v'));
  Click(IDC_LINE3);
  TypeAscii(std::string(22, 'w'));
  Click(IDC_WRITE);
  EXPECT_TRUE(StatusHas("Badge written and verified: 17 page(s) from page 4."));
  EXPECT_EQ(tag.Page(0, 20), Bytes("2CFE0000"));  // the last page: the comma and the end marker

  Click(IDC_CLOSE);
  tag.Cmd("reader 0 omnikey");
  tag.Cmd("fill 0 AA");
  Click(IDC_WRITE);
  EXPECT_TRUE(
      StatusHas("This reader cannot reach page 20 of the tag (6A82); the badge needs "
                "pages 4 to 20. Nothing was written."));
  EXPECT_EQ(tag.Page(0, 4), Bytes("AAAAAAAA"));
  // A badge within its reach goes on.
  Click(IDC_CLOSE);
  for (int id : {IDC_LINE2, IDC_LINE3}) {
    Click(id);
    Keys("ctrl+a BackSpace");
  }
  Click(IDC_WRITE);
  EXPECT_TRUE(StatusHas("Badge written and verified: 6 page(s) from page 4."));
}

// Another program holds the tag in a transaction: the Write waits and says
// so, and the window answers keys all the while.
TEST_F(X11, WindowAnswersWhileAnotherProgramHoldsTheTag) {
  OtherProgram other(0, SCARD_SHARE_SHARED, true);
  Click(IDC_LINE1);
  TypeAscii("Held");
  Click(IDC_WRITE);
  EXPECT_TRUE(StatusHas("held by another program, waiting"));
  auto asked = std::chrono::steady_clock::now();
  Activate(w);
  Keys("F1");
  std::string about = FindWindow("About NFC Mirelle Demo", 3000);
  EXPECT_FALSE(about.empty()) << "About did not open while the tag was held";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2000));
  if (!about.empty()) {
    Activate(about);
    Keys("Return");
    EXPECT_TRUE(WindowGone("About NFC Mirelle Demo"));
  }
  Activate(w);
  Keys("Escape");
  EXPECT_TRUE(StatusHas("Write cancelled: nothing more was written.", 3000));
  other.Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tag.Page(0, 4), Bytes("AAAAAAAA"));
  // Once the tag is free, a Write goes through.
  Click(IDC_WRITE);
  EXPECT_TRUE(StatusHas("Badge written and verified"));
  EXPECT_EQ(tag.Page(0, 4), Bytes("2C48656C"));  // ",Hel"
}

// The service stops and starts under the open dialog: the status line says
// so, the dialog sets itself up again, and the next Write writes.
TEST_F(X11, ServiceStopAndStartUnderTheOpenDialog) {
  VTag::HoldService(true);
  EXPECT_TRUE(StatusHas("The PC/SC service is not running", 5000));
  VTag::HoldService(false);
  ASSERT_TRUE(VTag::WaitPresent(0, true, 10000));
  EXPECT_TRUE(StatusHas("readers attached", 5000));
  Click(IDC_LINE1);
  TypeAscii("Back");
  Click(IDC_WRITE);
  EXPECT_TRUE(StatusHas("Badge written and verified"));
  EXPECT_EQ(tag.Page(0, 4), Bytes("2C426163"));  // ",Bac"
}

// A reader that comes with a restart of the service under a new reader
// configuration is listed without Refresh.
TEST_F(X11, AReaderAppearingAfterARestartIsListedWithoutRefresh) {
  const std::string dir = getenv("CORVANE_RIG_DIR");
  const std::string conf = dir + "/conf/second";
  Sh("sed -e 's/Corvane Virtual PCD/Corvane Second PCD/' -e 's/35963/35973/' " +
     Quote(dir + "/conf/vpcd") + " > " + Quote(conf));
  VTag::HoldService(true);
  EXPECT_TRUE(StatusHas("The PC/SC service is not running", 5000));
  VTag::HoldService(false);
  EXPECT_TRUE(StatusHas("4 readers attached", 10000));
  // The third entry is the new one: a Write there waits on it.
  Click(IDC_READERS);
  Keys("Down Down");
  Click(IDC_LINE1);
  TypeAscii("New");
  Click(IDC_WRITE);
  EXPECT_TRUE(StatusHas("Waiting for a tag on Corvane Second PCD 00 00"));
  Activate(w);
  Keys("Escape");
  EXPECT_TRUE(StatusHas("Write cancelled"));
  Sh("rm -f " + Quote(conf));
}

}  // namespace

namespace {

// A file dragged from another program onto Line 1 is taken as a dropped
// file: its path goes to the APDU text, and Line 1 stays as it was.
TEST_F(X11, AFileDroppedOnLine1GoesToTheApduText) {
  const std::string script = home + "/dropped.apdu";
  Sh("printf 'FFCA000000\\n' > " + Quote(script));
  Advanced();
  ClickAt(w, At(IDC_LINE1));
  TypeAscii("Ann");
  pid_t source = Start({DRAG_SOURCE_BIN, script});
  const std::string from = FindWindow("Corvane drag source");
  ASSERT_FALSE(from.empty()) << "the drag source never showed";
  Activate(w);
  const QPoint to = At(IDC_LINE1);
  std::string moves = "xdotool mousemove --window " + from + " 80 50 sleep 0.2 mousedown 1";
  for (int step = 1; step <= 6; ++step)
    moves += " sleep 0.1 mousemove --window " + w + " " + std::to_string(to.x() - 60 + step * 10) +
             " " + std::to_string(to.y());
  Sh(moves + " sleep 0.3 mouseup 1");
  bool dropped = WaitFor([&] {
    SetClipboard("");
    ClickAt(w, At(IDC_APDU_TEXT));
    Keys("ctrl+a ctrl+c");
    return Clipboard() == script;
  });
  StopProgram(source);
  EXPECT_TRUE(dropped) << Clipboard();
  SetClipboard("");
  ClickAt(w, At(IDC_LINE1));
  Keys("ctrl+a ctrl+c");
  EXPECT_EQ(Clipboard(), "Ann");
}

// The badge desk from the main window's menu: a list picked in the file
// dialog, its header said, and Enter writes the first row onto the tag.
TEST_F(X11, TheBadgeDeskOpensFromTheMenu) {
  const std::string list = home + "/menu-list.csv";
  Sh("printf 'First,Last,Role\\nAnn,Lee,Crew\\nBo,Ode,Guest\\n' > " + Quote(list));
  Keys("ctrl+shift+d");
  const std::string open = FindWindow("Open a list of badges");
  ASSERT_FALSE(open.empty()) << "no file dialog";
  Activate(open);
  TypeAscii(list);
  Keys("Return");
  const std::string question = FindWindow("Badge desk");
  ASSERT_FALSE(question.empty()) << "no question on the header";
  Activate(question);
  Keys("Return");  // yes, the first row names the columns
  const std::string desk = FindWindowStarting("Badge desk - menu-list.csv");
  ASSERT_FALSE(desk.empty()) << "the desk never showed";
  Activate(desk);
  Keys("Return");  // the tag lying there is written on Enter only
  EXPECT_TRUE(WaitFor([&] {
    const std::vector<uint8_t> m = tag.Dump(0);
    return std::string(m.begin() + 16, m.begin() + 30) == ",Ann,Lee,Crew,";
  }));
  EXPECT_TRUE(WaitFor([&] { return WindowName(desk).find("1 of 2 written") != std::string::npos; }))
      << WindowName(desk);
}

// The badge desk as a desk meets it: `corvane --batch` on a spreadsheet's
// export, tags of different UIDs laid one after another, keys alone.
class X11Desk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static XServer server;
    x = &server;
  }
  void SetUp() override {
    ASSERT_TRUE(x->Ok()) << "Xvfb or its window manager is not running";
    home = std::string(CORVANE_TEST_OUT) + "/e2e-desk-" + std::to_string(getpid());
    Sh("rm -rf " + Quote(home) + " && mkdir -p " + Quote(home));
    list = home + "/attendees.csv";
    log = home + "/audit.csv";
    // A BOM, ';', CRLF, the columns in another order than the badge's, a
    // blank row, a row that cannot be written and names that need their
    // closest forms.
    Sh("printf '\\357\\273\\277Role;Last;First\\r\\nStaff;\\305\\201\\303\\263d\\305\\272;"
       "Zo\\303\\253\\r\\n;;\\r\\nCrew;Kim;Lee\\r\\nCrew;Kim, Jr;Al\\r\\n\\r\\nGuest;Ode;Bo\\r\\n"
       "Host;Dee;Cy\\r\\n' > " +
       Quote(list));
    tag.Cmd("uid 0 04000000000001");
    tag.Cmd("fill 0 AA");
  }
  void TearDown() override {
    if (HasFailure())
      Screenshot("root", std::string(CORVANE_TEST_OUT) + "/e2e_desk_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             "_failed.png");
    app.reset();
    Sh("rm -rf " + Quote(home));
  }
  void Open() {
    app = std::make_unique<App>(
        home,
        std::vector<std::string>{"--batch", list, "--columns", "First,Last,Role", "--log", log},
        "Badge desk");
    ASSERT_FALSE(app->Window().empty()) << "the desk never showed";
    Activate(app->Window());
  }
  // Keys to the desk, made the active window first: under load the window
  // manager may take it over only after it showed.
  void Press(const std::string& keys) {
    Activate(app->Window());
    Keys(keys);
  }
  bool TitleSays(const std::string& text) {
    std::string last;
    const bool ok = WaitFor([&] {
      last = WindowName(app->Window());
      return last.find(text) != std::string::npos;
    });
    EXPECT_TRUE(ok) << "title: " << last;
    return ok;
  }
  std::string Mem(size_t n) {
    const std::vector<uint8_t> m = tag.Dump(0);
    return std::string(m.begin() + 16, m.begin() + 16 + n);
  }
  bool Holds(const std::string& badge) {
    const bool ok = WaitFor([&] { return Mem(badge.size()) == badge; });
    EXPECT_TRUE(ok) << "tag: " << Mem(badge.size()) << " not " << badge;
    return ok;
  }
  // The badge's first bytes are there before the desk has read it back and
  // cleared the rest: a tag is taken away only once its row counts as written.
  void Written(const std::string& badge, int n) {
    Holds(badge);
    TitleSays(std::to_string(n) + " of 4 written");
  }
  void Swap(const std::string& uid) { tag.Swap(0, uid); }
  int LogRows(const std::string& text) {
    const std::string logged = CliText(log);
    int n = 0;
    for (size_t at = 0; (at = logged.find(text, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  static std::string CliText(const std::string& path) { return Sh("cat " + Quote(path)); }

  static XServer* x;
  VTag tag;
  std::string home, list, log;
  std::unique_ptr<App> app;
};

XServer* X11Desk::x = nullptr;

TEST_F(X11Desk, EachTagLaidGetsItsRowAndTheLogAndTheFailedFileAreRight) {
  Open();
  // The tag lying there when the desk opens may hold anything: Enter writes it.
  Press("Return");
  Written(",Zoe,Lodz,Staff,", 1);
  Swap("04000000000002");
  Written(",Lee,Kim,Crew,", 2);
  // The picture of the desk in the README.
  Screenshot(app->Window(), std::string(CORVANE_TEST_OUT) + "/e2e_desk.png");
  Swap("04000000000003");
  Written(",Bo,Ode,Guest,", 3);
  Swap("04000000000004");
  Written(",Cy,Dee,Host,", 4);
  // Esc never closes the desk.
  Press("Escape");
  EXPECT_FALSE(FindWindowStarting("Badge desk", 1000).empty());

  EXPECT_EQ(LogRows("written and verified"), 4) << CliText(log);
  EXPECT_EQ(LogRows(",04000000000001,Zo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA,Staff,\"written and "
                    "verified (column 1: \xC3\xAB as e."),
            1)
      << CliText(log);
  EXPECT_EQ(LogRows(",04000000000004,Cy,Dee,Host,written and verified"), 1) << CliText(log);

  // The rows to do again, with the header, where the export suggests.
  Press("alt+x");
  const std::string save = FindWindow("Export the rows to do again");
  ASSERT_FALSE(save.empty());
  Activate(save);
  Keys("Return");
  const std::string failed = home + "/attendees-failed.csv";
  // For a spreadsheet: a BOM, CRLF and why in a last column.
  EXPECT_TRUE(WaitFor([&] {
    return CliText(failed).rfind(
               "\xEF\xBB\xBFRole,Last,First,Reason\r\nCrew,\"Kim, Jr\",Al,\"cannot be written: "
               "Column 2 holds a comma",
               0) == 0;
  })) << CliText(failed);
}

TEST_F(X11Desk, AReopenAfterThreeRowsGoesOnWhereItStopped) {
  Open();
  Press("Return");
  Written(",Zoe,Lodz,Staff,", 1);
  Swap("04000000000002");
  Written(",Lee,Kim,Crew,", 2);
  Swap("04000000000003");
  Written(",Bo,Ode,Guest,", 3);
  // Enter on the tag just written asks first; Enter again keeps the badge.
  Press("Return");
  const std::string question = FindWindow("Write over a badge");
  ASSERT_FALSE(question.empty()) << "no question before writing over a badge";
  Activate(question);
  Keys("Return");
  EXPECT_TRUE(WindowGone("Write over a badge", 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Mem(14), ",Bo,Ode,Guest,");
  TitleSays("3 of 4 written");
  Press("alt+o");
  int status = -1;
  ASSERT_TRUE(app->Exited(&status, 10000));
  EXPECT_EQ(status, 0);

  // The last tag stays on the reader: reopened, the desk leaves it alone.
  Open();
  TitleSays("3 of 4 written");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(Mem(14), ",Bo,Ode,Guest,");
  // Skip passes the last row over, Back brings it again; the next tag takes it.
  Press("alt+s");
  Press("alt+b");
  Swap("04000000000004");
  Written(",Cy,Dee,Host,", 4);
  EXPECT_EQ(LogRows("written and verified"), 4) << CliText(log);
  EXPECT_EQ(LogRows(",Bo,Ode,Guest,"), 1) << CliText(log);
}

// People come in any order: typing in the table finds a row, Enter in the
// find box makes it the next badge, and the desk then goes back to list
// order.
TEST_F(X11Desk, AFoundRowTakesTheNextTag) {
  Open();
  Press("ctrl+f");
  Keys("o d e Return");
  Swap("04000000000002");
  Written(",Bo,Ode,Guest,", 1);
  // Typed at the table, the next name is a find of its own.
  Keys("l e e Return");
  Swap("04000000000003");
  Written(",Lee,Kim,Crew,", 2);
  Swap("04000000000004");
  Written(",Zoe,Lodz,Staff,", 3);
  EXPECT_EQ(LogRows("written and verified"), 3) << CliText(log);
}

// An edit made at the desk is kept across a reopen, and a second desk
// opened on the same list only shows it: a new tag gets one badge, once.
TEST_F(X11Desk, AnEditOutlivesAReopenAndASecondDeskWritesNothing) {
  Open();
  Press("ctrl+f");
  Keys("j r Return");  // the row "Al;Kim, Jr", which cannot be written with its comma
  Keys("Right Right F2 ctrl+a K i m space J r Return");
  TitleSays("0 of 5 written");  // it can be written now
  Press("alt+o");
  int status = -1;
  ASSERT_TRUE(app->Exited(&status, 10000));

  Open();
  TitleSays("0 of 5 written");
  App second(home, {"--batch", list, "--columns", "First,Last,Role", "--log", log}, "Badge desk");
  Press("ctrl+f");
  Keys("j r Return");
  Swap("04000000000009");
  Holds(",Al,Kim Jr,Crew,");
  TitleSays("1 of 5 written");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(LogRows(",04000000000009,"), 1) << CliText(log);
  EXPECT_EQ(LogRows(",Al,Kim Jr,Crew,written and verified"), 1) << CliText(log);
}

// A spreadsheet's export of five columns, opened without --columns: the
// first three make the badge, one tag after another.
TEST_F(X11Desk, AFiveColumnExportOpensOnItsFirstThreeColumns) {
  const std::string wide = home + "/export.csv";
  Sh("printf 'First,Last,Company,Mail,Phone\\r\\nAnn,Lee,ACME,ann@x.org,123\\r\\n"
     "Bo,Ode,Orbit,bo@x.org,456\\r\\n' > " +
     Quote(wide));
  app = std::make_unique<App>(home, std::vector<std::string>{"--batch", wide, "--header"},
                              "Badge desk");
  ASSERT_FALSE(app->Window().empty()) << "the desk never showed";
  Press("Return");  // the tag lying there
  Holds(",Ann,Lee,ACME,");
  TitleSays("1 of 2 written");
  Swap("04000000000002");
  Holds(",Bo,Ode,Orbit,");
  TitleSays("2 of 2 written");
}

// A list that is not UTF-8, from a desk started where no terminal shows:
// the reason and the way out in a box, then exit status 2.
TEST_F(X11Desk, AnUnreadableListIsSaidInABox) {
  const std::string latin = home + "/latin.csv";
  Sh("printf 'a,b,c\\nJ\\366rg,b,c\\n' > " + Quote(latin));
  app = std::make_unique<App>(home, std::vector<std::string>{"--batch", latin}, "Badge desk");
  const std::string box = FindWindow("Badge desk");
  ASSERT_FALSE(box.empty()) << "no box";
  Activate(box);
  // (Its words are the command line's, checked in desk_command_test.)
  Screenshot(box, std::string(CORVANE_TEST_OUT) + "/e2e_desk_unreadable.png");
  Keys("Return");
  int status = -1;
  ASSERT_TRUE(app->Exited(&status, 10000)) << "the box did not close";
  EXPECT_EQ(status, 2);
}

// A laptop's 1280x800 screen at twice the scale: the dialog, in advanced mode
// too, stays on the screen, and the mouse wheel brings the strip into reach.
class X11Laptop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static XServer server("1280x800x24");
    x = &server;
    StartQt(*x);
  }
  void SetUp() override {
    ASSERT_TRUE(x->Ok()) << "Xvfb or its window manager is not running";
    home = std::string(CORVANE_TEST_OUT) + "/e2e-laptop-" + std::to_string(getpid());
    Sh("rm -rf " + Quote(home));
    app = std::make_unique<App>(home, std::vector<std::string>{}, "NFC Mirelle Demo",
                                std::vector<std::string>{"QT_SCALE_FACTOR=2"});
    ASSERT_FALSE(app->Window().empty()) << "the dialog never showed";
    w = app->Window();
  }
  void TearDown() override {
    if (HasFailure() && !w.empty()) Screenshot("root", Out("failed"));
    app.reset();
    Sh("rm -rf " + Quote(home));
  }
  static std::string Out(const std::string& what) {
    return std::string(CORVANE_TEST_OUT) + "/e2e_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + what + ".png";
  }
  // The window and the frame the window manager put around it, in the
  // screen's pixels.
  static QRect Client(const std::string& window) {
    const std::string g = Sh("xwininfo -id " + window + " 2>/dev/null");
    auto value = [&](const std::string& key) {
      size_t at = g.find(key + ":");
      return at == std::string::npos ? 0 : std::stoi(g.substr(at + key.size() + 1));
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                 value("Height"));
  }
  static QRect Frame(const std::string& window) {
    int l = 0, r = 0, t = 0, b = 0;
    const std::string e = Sh("xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null");
    const size_t at = e.find('=');
    if (at != std::string::npos) sscanf(e.c_str() + at + 1, " %d, %d, %d, %d", &l, &r, &t, &b);
    return Client(window).adjusted(-l, -t, r, b);
  }
  static std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
  }
  static XServer* x;
  VTag tag;
  std::string home, w;
  std::unique_ptr<App> app;
};

XServer* X11Laptop::x = nullptr;

TEST_F(X11Laptop, AtTwiceTheScaleTheAdvancedStripStaysOnTheScreenAndScrollsIntoReach) {
  const QRect screen(0, 0, 1280, 800);
  EXPECT_TRUE(WaitFor([&] { return screen.contains(Frame(w)); }, 3000)) << Text(Frame(w));
  // A twin at the normal scale gives the layout in the dialog's own pixels.
  ui::QtDialogWindow twinWnd(res::MainDialog());
  CCorvaneDlg twin(twinWnd);
  twinWnd.SetEvents(&twin);
  twin.OnInitDialog();
  twin.ToggleAdvanced();
  const int client = twinWnd.GetClientRect().Height();
  // Twice that is more than the screen: only scrolling reaches the strip.
  ASSERT_GT(2 * client, screen.height());

  const int before = Client(w).height();
  Keys("ctrl+shift+a");
  WaitFor([&] { return Client(w).height() != before; }, 3000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(screen.contains(Frame(w))) << Text(Frame(w));
  EXPECT_LT(Client(w).height(), 2 * client);

  // The wheel over the dialog's empty left margin scrolls it to its end.
  const QRect c = Client(w);
  Sh("xdotool mousemove --window " + w + " 6 " + std::to_string(c.height() / 2) +
     " click --repeat 20 --delay 30 5");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot(w, Out("scrolled"));
  // From the end of the client area up, which the scale does not change.
  auto shown = [&](int id) {
    const QRect r = twinWnd.Widget(id)->geometry();
    return QPoint(2 * r.center().x(), c.height() - 2 * (client - r.center().y()));
  };
  ClickAt(w, shown(IDC_CONNECT));
  const std::string want = "Connected to " + VTag::ReaderName(0) + ".";
  std::string status;
  EXPECT_TRUE(WaitFor(
      [&] {
        SetClipboard("");
        ClickAt(w, shown(IDC_STATUS));
        Keys("ctrl+a ctrl+c");
        status = Clipboard();
        return status == want;
      },
      5000))
      << status;
  twinWnd.SetEvents(nullptr);
}

// The badge desk on the same screen stays on it, Close and all.
TEST_F(X11Laptop, AtTwiceTheScaleTheDeskStaysOnTheScreen) {
  app.reset();
  const std::string list = home + "/wide.csv";
  Sh("printf 'First name,Last name,Company,Mail,Phone\\nAnn,Lee,ACME,ann@x.org,123\\n' > " +
     Quote(list));
  app = std::make_unique<App>(home, std::vector<std::string>{"--batch", list, "--header"},
                              "Badge desk", std::vector<std::string>{"QT_SCALE_FACTOR=2"});
  w = app->Window();
  ASSERT_FALSE(w.empty()) << "the desk never showed";
  const QRect screen(0, 0, 1280, 800);
  EXPECT_TRUE(WaitFor([&] { return screen.contains(Frame(w)); }, 3000)) << Text(Frame(w));
  Screenshot(w, Out("desk"));
  Keys("alt+o");
  int status = -1;
  ASSERT_TRUE(app->Exited(&status, 10000));
  EXPECT_EQ(status, 0);
}

}  // namespace
