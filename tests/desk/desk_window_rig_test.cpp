// The badge desk's window, offscreen, on the rig: each new tag gets the next
// row's badge, a tag that stays is never written twice, and the log brings
// a reopened desk back to where it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWindow>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "desk/desk_window.h"
#include "tests/support/vtag_client.h"

namespace {

using desk::RowState;

class DeskRig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "corvane-desk-test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    const std::string base = "/tmp/corvane-desk-" + std::to_string(getpid());
    list = base + ".csv";
    log = base + "-log.csv";
    failed = base + "-failed.csv";
    remove(log.c_str());
    std::ofstream(list, std::ios::binary) << "\xEF\xBB\xBFRole;Last;First\r\n"
                                             "Staff;\xC5\x81\xC3\xB3\x64\xC5\xBA;Zo\xC3\xAB\r\n"
                                             ";;\r\n"
                                             "Crew;Kim;Lee\r\n"
                                             "Crew;Kim, Jr;Al\r\n"
                                             "Guest;Ode;Bo\r\n";
    tag.Cmd("uid 0 04000000000001");
    tag.Cmd("fill 0 AA");
  }
  void TearDown() override {
    window.reset();
    for (const std::string& f : {list, log, failed}) remove(f.c_str());
  }
  void Open(bool wipe = false) {
    window = std::make_unique<desk::DeskWindow>();
    desk::DeskOptions o;
    o.list = list;
    o.read.columns = {"First", "Last", "Role"};
    o.wipe = wipe;
    std::string why;
    ASSERT_TRUE(window->Open(o, &why)) << why;
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  static bool Until(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; !done(); waited += 20) {
      if (waited > ms) return false;
      QTest::qWait(20);
    }
    return true;
  }
  // A key as the user presses it: through the window, shortcuts and all.
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(window->windowHandle(), key, mods);
  }
  QPushButton* Button(const QString& text) {
    for (auto* b : window->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
  }
  RowState State(int row) { return window->model().rows()[row].state; }
  std::vector<uint8_t> Mem(int page, size_t n) {
    auto m = tag.Dump(0);
    return std::vector<uint8_t>(m.begin() + page * 4, m.begin() + page * 4 + n);
  }
  void Swap(const std::string& uid, bool fill = true) {
    tag.Lift(0);
    tag.Cmd("uid 0 " + uid);
    if (fill) tag.Cmd("fill 0 AA");
    tag.Place(0);
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  VTag tag;
  std::string list, log, failed;
  std::unique_ptr<desk::DeskWindow> window;
};

// A tag is known by its UID: one refused GET UID is asked again, and a tag
// that gives none is left as it is, never written as "no UID" (the next tag
// would then take another row's badge over it).
TEST_F(DeskRig, ATagWithoutAUidIsNeverWritten) {
  tag.Cmd("uidsw 0 6A81");
  Open();
  ASSERT_TRUE(Until([&] {
    return window->StatusText().find("gives no UID (it answered 6A81): it is not written") !=
           std::string::npos;
  })) << window->StatusText();
  QTest::qWait(300);
  EXPECT_EQ(State(0), RowState::kWaiting);
  EXPECT_EQ(Mem(4, 4), Bytes("AAAAAAAA"));
  // The next tag answers once with a refusal, then with its UID: written
  // once, and logged with that UID.
  tag.Cmd("uidsw 0 9000");
  tag.Lift(0);
  tag.Cmd("uid 0 04000000000002");
  tag.Place(0);
  tag.Cmd("fail 0 6A81");
  ASSERT_TRUE(Until([&] { return State(0) == RowState::kWritten; })) << window->StatusText();
  EXPECT_EQ(Mem(4, 4), Bytes("2C5A6F65"));
  ASSERT_TRUE(Until([&] { return Slurp(log).find("04000000000002") != std::string::npos; }));
  EXPECT_EQ(State(2), RowState::kWaiting);
}

// A --reader the rule does not take (no match, two matches, no such index)
// starts no wait on another reader: the tag lying there stays as it was.
TEST_F(DeskRig, AReaderNotFoundIsNeverReplacedByAnother) {
  struct Case {
    std::string reader, says;
  } cases[] = {
      {"Omnikey", "no reader name holds \"Omnikey\"."},
      {"virtual pcd", "more than one reader name holds \"virtual pcd\"."},
      {"7", "there is no reader 7; 2 readers are attached."},
  };
  for (const Case& c : cases) {
    window = std::make_unique<desk::DeskWindow>();
    desk::DeskOptions o;
    o.list = list;
    o.read.columns = {"First", "Last", "Role"};
    o.reader = c.reader;
    std::string why;
    ASSERT_TRUE(window->Open(o, &why)) << why;
    window->show();
    QTest::qWait(700);
    EXPECT_EQ(window->StatusText(), "No reader taken: " + c.says + " Pick the reader in the list.")
        << c.reader;
    EXPECT_EQ(State(0), RowState::kWaiting) << c.reader;
    EXPECT_EQ(Mem(4, 4), Bytes("AAAAAAAA")) << c.reader;
  }
  // A part of one name, in another case, is that reader.
  window = std::make_unique<desk::DeskWindow>();
  desk::DeskOptions o;
  o.list = list;
  o.read.columns = {"First", "Last", "Role"};
  o.reader = "pcd 00 00";
  std::string why;
  ASSERT_TRUE(window->Open(o, &why)) << why;
  window->show();
  ASSERT_TRUE(Until([&] { return State(0) == RowState::kWritten; })) << window->StatusText();
}

TEST_F(DeskRig, EachNewTagGetsTheNextRowAndAStayingTagIsNeverWrittenTwice) {
  Open();
  EXPECT_EQ(window->LogPath(), log);
  // The tag lying there when the desk opens takes the first row at once.
  ASSERT_TRUE(Until([&] { return State(0) == RowState::kWritten; })) << window->StatusText();
  EXPECT_EQ(Mem(4, 16), Bytes("2C5A6F652C4C6F647A2C53746166662C"));  // ",Zoe,Lodz,Staff,"
  EXPECT_EQ(State(3), RowState::kCannot);  // the comma, marked before the start
  // The tag stays: the next row waits for another.
  QTest::qWait(700);
  EXPECT_EQ(State(2), RowState::kWaiting);
  EXPECT_EQ(Mem(4, 4), Bytes("2C5A6F65"));

  Swap("04000000000002");
  ASSERT_TRUE(Until([&] { return State(2) == RowState::kWritten; })) << window->StatusText();
  EXPECT_EQ(Mem(4, 14), Bytes("2C4C65652C4B696D2C437265772C"));  // ",Lee,Kim,Crew,"

  // The first attendee's tag, laid again, keeps its badge.
  Swap("04000000000001", false);
  ASSERT_TRUE(Until([&] {
    return window->StatusText().find("holds a badge of this list already (line 2)") !=
           std::string::npos;
  })) << window->StatusText();
  EXPECT_EQ(State(4), RowState::kWaiting);
  EXPECT_EQ(Mem(4, 14), Bytes("2C4C65652C4B696D2C437265772C"));  // as it was

  // Esc stops the wait and leaves the desk open. (Skip's and Back's keys are
  // pressed on a real X server, in the end-to-end test.)
  Key(Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  EXPECT_NE(window->StatusText().find("Not waiting"), std::string::npos);
  Button("&Skip")->click();
  EXPECT_EQ(State(4), RowState::kSkipped);
  Button("&Back")->click();
  EXPECT_EQ(window->model().current(), 4);

  Swap("04000000000003");
  QTest::qWait(500);
  EXPECT_EQ(State(4), RowState::kWaiting);  // stopped: nothing is written
  // Enter writes the current row onto the tag lying there.
  Key(Qt::Key_Return);
  ASSERT_TRUE(Until([&] { return State(4) == RowState::kWritten; })) << window->StatusText();
  EXPECT_EQ(Mem(4, 14), Bytes("2C426F2C4F64652C47756573742C"));  // ",Bo,Ode,Guest,"

  const std::string logged = Slurp(log);
  // The log names each character written in its closest form.
  EXPECT_NE(
      logged.find(",04000000000001,Zo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA,Staff,\"written and "
                  "verified (column 1: \xC3\xAB as e. column 2: \xC5\x81 as L, \xC3\xB3 as o, "
                  "\xC5\xBA as z.)\"\n"),
      std::string::npos)
      << logged;
  EXPECT_NE(logged.find(",04000000000003,Bo,Ode,Guest,written and verified\n"), std::string::npos)
      << logged;
  std::string why;
  ASSERT_TRUE(window->ExportFailed(failed, &why)) << why;
  EXPECT_EQ(Slurp(failed), "Role,Last,First\nCrew,\"Kim, Jr\",Al\n");

  // Reopened, the desk shows what the log says was written and waits for the
  // rest; an edit makes the marked row writable.
  window.reset();
  Swap("04000000000004");
  Open();
  EXPECT_EQ(State(0), RowState::kWritten);
  EXPECT_EQ(State(2), RowState::kWritten);
  EXPECT_EQ(State(4), RowState::kWritten);
  EXPECT_EQ(window->model().current(), -1);
  QTest::qWait(500);
  EXPECT_EQ(Mem(4, 4), Bytes("AAAAAAAA"));  // nothing left to write: the tag is left alone
}

// A row marked before the start is edited from the keyboard (F2, the text,
// Enter) and becomes the next badge; a written row cannot be edited.
TEST_F(DeskRig, AnEditMakesAMarkedRowWritable) {
  tag.Lift(0);
  Open();
  auto* table = window->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(State(3), RowState::kCannot);
  table->setFocus();
  table->setCurrentCell(3, 2);  // Line 2 of "Al;Kim, Jr"
  QTest::keyClick(table, Qt::Key_F2);
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, table);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, "Kim Jr");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(Until([&] { return State(3) == RowState::kWaiting; })) << window->StatusText();
  EXPECT_EQ(window->model().rows()[3].lines[1], "Kim Jr");
  // The desk is on row 0 still; the edited row comes in its turn.
  EXPECT_EQ(window->model().current(), 0);
  EXPECT_TRUE(table->item(0, 2)->flags() & Qt::ItemIsEditable);
  tag.Place(0);
  ASSERT_TRUE(Until([&] { return State(0) == RowState::kWritten; })) << window->StatusText();
  EXPECT_FALSE(table->item(0, 2)->flags() & Qt::ItemIsEditable);
}

TEST_F(DeskRig, TheDeskClearsWhatAnEarlierBadgeLeftWhenAsked) {
  tag.Cmd("fill 0 41");
  Open(true);
  ASSERT_TRUE(Until([&] { return State(0) == RowState::kWritten; })) << window->StatusText();
  // The badge (four pages), then zeroes to the end of the data area.
  EXPECT_EQ(Mem(4, 16), Bytes("2C5A6F652C4C6F647A2C53746166662C"));
  for (int page = 8; page < 40; ++page) EXPECT_EQ(Mem(page, 4), Bytes("00000000")) << page;
}

}  // namespace
