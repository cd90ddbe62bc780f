// The badge desk's window, offscreen, on the rig: what the desk does shows
// in its widgets, and its keys and buttons reach the desk. The desk's rules
// are the controller's, tested without a window (desk_controller_test and
// desk_controller_rig_test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <cmath>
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
    journal = base + "-log-journal.csv";
    failed = base + "-failed.csv";
    for (const std::string& f : {log, journal}) remove(f.c_str());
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
    for (const std::string& f : {list, log, failed, journal, journal + ".lock"}) remove(f.c_str());
  }
  void Open(bool wipe = false) {
    desk::ListOptions read;
    read.columns = {"First", "Last", "Role"};
    Open(read, wipe);
  }
  // The list `text` instead, read with `read`.
  void OpenOn(const std::string& text, const desk::ListOptions& read) {
    std::ofstream(list, std::ios::binary) << text;
    Open(read);
  }
  void Open(const desk::ListOptions& read, bool wipe = false) {
    window = std::make_unique<desk::DeskWindow>();
    desk::DeskOptions o;
    o.list = list;
    o.read = read;
    o.wipe = wipe;
    std::string why;
    ASSERT_TRUE(window->Open(o, &why)) << why;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Listing(); }, 15000));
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
  std::vector<uint8_t> Mem(int page, size_t n) { return tag.Pages(0, page, n); }
  void Swap(const std::string& uid, bool fill = true) { tag.Swap(0, uid, !fill); }
  static std::string Cell(QTableView* table, int row, int column) {
    return table->model()->index(row, column).data().toString().toStdString();
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  VTag tag;
  std::string list, log, failed, journal;
  std::unique_ptr<desk::DeskWindow> window;
};

TEST_F(DeskRig, WhatTheDeskDoesShowsAndItsKeysAndButtonsReachIt) {
  Open();
  EXPECT_EQ(window->LogPath(), log);
  auto* table = window->findChild<QTableView*>();
  ASSERT_NE(table, nullptr);
  const std::string name = list.substr(list.rfind('/') + 1);
  // The tag lying there when the desk opens may hold anything: left alone
  // until Enter.
  QTest::qWait(400);
  EXPECT_EQ(Mem(4, 4), Bytes("AAAAAAAA"));
  Key(Qt::Key_Return);
  ASSERT_TRUE(Until([&] { return State(0) == RowState::kWritten; })) << window->StatusText();
  EXPECT_EQ(Mem(4, 16), Bytes("2C5A6F652C4C6F647A2C53746166662C"));  // ",Zoe,Lodz,Staff,"
  EXPECT_EQ(Cell(table, 0, 5), "written and verified (04000000000001)");
  // Beside the name in the list, the name as it went onto the tag.
  EXPECT_EQ(Cell(table, 0, 4), "Zoe  \xC2\xB7  Lodz  \xC2\xB7  Staff");
  EXPECT_EQ(Cell(table, 2, 4), "");  // goes on as it is
  const std::string marked = Cell(table, 3, 5);
  EXPECT_EQ(marked.rfind("cannot be written: ", 0), 0u) << marked;
  EXPECT_EQ(Cell(table, 2, 0), "4 \u25B6");  // the next badge
  EXPECT_EQ(window->windowTitle().toStdString(), "Badge desk - " + name + " - 1 of 3 written");
  EXPECT_EQ(window->StatusText(),
            "Line 2 (Zo\xC3\xAB  \xC2\xB7  \xC5\x81\xC3\xB3\x64\xC5\xBA  \xC2\xB7  Staff) "
            "written and verified on tag 04000000000001. Next: line 4, lay a new tag.");

  Swap("04000000000002");
  ASSERT_TRUE(Until([&] { return State(2) == RowState::kWritten; })) << window->StatusText();
  EXPECT_EQ(Mem(4, 14), Bytes("2C4C65652C4B696D2C437265772C"));  // ",Lee,Kim,Crew,"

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
  EXPECT_EQ(window->windowTitle().toStdString(), "Badge desk - " + name + " - 3 of 3 written");
  EXPECT_FALSE(Button("&Write now")->isEnabled());
  EXPECT_FALSE(Button("&Skip")->isEnabled());
  EXPECT_TRUE(Button("E&xport failed...")->isEnabled());  // the row that cannot be written
  std::string why;
  ASSERT_TRUE(window->ExportFailed(failed, &why)) << why;
  // For a spreadsheet, and a list again: the desk reads it back as it was.
  EXPECT_EQ(
      Slurp(failed),
      "\xEF\xBB\xBFRole,Last,First,Reason\r\nCrew,\"Kim, Jr\",Al,\"cannot be written: Column 2 "
      "holds a comma, and on the tag a comma separates the badge's lines: it would read as "
      "another line. Nothing was written.\"\r\n");
  desk::DeskModel again;
  desk::ListOptions read;
  read.columns = {"First", "Last", "Role"};
  ASSERT_TRUE(again.Load(failed, read, &why)) << why;
  ASSERT_EQ(again.rows().size(), 1u);
  EXPECT_EQ(
      again.rows()[0].lines[0] + "|" + again.rows()[0].lines[1] + "|" + again.rows()[0].lines[2],
      "Al|Kim, Jr|Crew");
}

// A window closed while its desk writes the tag lying there: the runner is
// joined before the window goes, what it posted is dropped, and a badge that
// went onto the tag is in the log all the same.
TEST_F(DeskRig, AWindowClosedAsItsDeskWritesLeavesNothingBehind) {
  for (int wait : {0, 10, 40, 120}) {
    SCOPED_TRACE(wait);
    for (const std::string& f : {log, journal}) remove(f.c_str());
    tag.Cmd("fill 0 AA");
    Open();
    Key(Qt::Key_Return);
    QTest::qWait(wait);
    window.reset();
    QTest::qWait(50);  // anything still queued for the window
    const bool written = Mem(4, 4) != Bytes("AAAAAAAA");
    EXPECT_EQ(written, Slurp(log).find(",04000000000001,") != std::string::npos) << Slurp(log);
  }
}

// A row marked before the start is edited from the keyboard (F2, the text,
// Enter) and becomes the next badge; a written row cannot be edited.
TEST_F(DeskRig, AnEditMakesAMarkedRowWritable) {
  tag.Lift(0);
  Open();
  auto* table = window->findChild<QTableView*>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(State(3), RowState::kCannot);
  table->setFocus();
  table->setCurrentIndex(table->model()->index(3, 2));  // Line 2 of "Al;Kim, Jr"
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
  EXPECT_TRUE(table->model()->index(0, 2).flags() & Qt::ItemIsEditable);
  tag.Place(0);
  ASSERT_TRUE(Until([&] { return State(0) == RowState::kWritten; })) << window->StatusText();
  EXPECT_FALSE(table->model()->index(0, 2).flags() & Qt::ItemIsEditable);
}

// Text from the list is shown as it is, never as markup.
TEST_F(DeskRig, CellsAndNamesArePlainText) {
  tag.Lift(0);
  desk::ListOptions read;
  read.header = true;
  OpenOn("First,Last,Role\n<h1>MALLORY</h1>,<b>Bo</b>,<i>x</i>\n", read);
  auto* table = window->findChild<QTableView*>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Cell(table, 0, 1), "<h1>MALLORY</h1>");
  int showing = 0;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->text().contains("<h1>MALLORY</h1>")) continue;
    ++showing;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  EXPECT_GE(showing, 2);  // the next badge and the status line
}

// Lines 1 to 3 from other columns of a wider list, picked in the window
// until a row is written.
TEST_F(DeskRig, ColumnsArePickedInTheWindowUntilARowIsWritten) {
  tag.Lift(0);
  desk::ListOptions read;
  read.header = true;
  OpenOn("Id,First,Last,Role,Mail\n1,Ann,Lee,Crew,a@x\n2,Bo,Ode,Guest,b@x\n", read);
  std::vector<QComboBox*> columns;
  for (int k = 1; k <= 3; ++k)
    for (QComboBox* box : window->findChildren<QComboBox*>())
      if (box->accessibleName() == QString("Line %1 from column").arg(k)) columns.push_back(box);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0]->count(), 5);
  EXPECT_EQ(columns[2]->currentText().toStdString(), "Last");
  EXPECT_EQ(window->model().rows()[0].lines[0], "1");
  // The keys a user presses on each box: the next column down.
  for (QComboBox* box : columns) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
  }
  EXPECT_EQ(columns[2]->currentText().toStdString(), "Role");
  EXPECT_EQ(window->model().rows()[1].lines[0] + "," + window->model().rows()[1].lines[2],
            "Bo,Guest");
  tag.Place(0);
  ASSERT_TRUE(Until([&] { return State(0) == RowState::kWritten; })) << window->StatusText();
  EXPECT_EQ(Mem(4, 14), Bytes("2C416E6E2C4C65652C437265772C"));  // ",Ann,Lee,Crew,"
  for (QComboBox* box : columns) EXPECT_FALSE(box->isEnabled());
}

// WCAG's contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
  auto lum = [](const QColor& c) {
    auto lin = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  const double x = lum(a), y = lum(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Written, failed and marked rows stay legible on a light and a dark palette,
// and one changed while the desk is open.
TEST_F(DeskRig, RowColoursStayLegibleOnADarkPalette) {
  Open();
  Key(Qt::Key_Return);
  ASSERT_TRUE(Until([&] { return State(0) == RowState::kWritten; })) << window->StatusText();
  auto* table = window->findChild<QTableView*>();
  ASSERT_NE(table, nullptr);
  QPalette dark;
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    dark.setColor(group, QPalette::Base, QColor(30, 30, 30));
    dark.setColor(group, QPalette::Window, QColor(45, 45, 45));
    dark.setColor(group, QPalette::Text, QColor(230, 230, 230));
    dark.setColor(group, QPalette::WindowText, QColor(230, 230, 230));
  }
  QPalette light = dark;
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    light.setColor(group, QPalette::Base, Qt::white);
    light.setColor(group, QPalette::Text, Qt::black);
  }
  for (const QPalette& p : {dark, light}) {
    window->setPalette(p);
    QApplication::processEvents();
    const QColor base = window->palette().color(QPalette::Base);
    for (int r = 0; r < table->model()->rowCount(); ++r) {
      const QColor ink = table->model()->index(r, 1).data(Qt::ForegroundRole).value<QColor>();
      // A blank row is meant to recede, but stays readable.
      EXPECT_GE(Contrast(ink, base), r == 1 ? 3.0 : 4.5)
          << "row " << r << " " << ink.name().toStdString() << " on " << base.name().toStdString();
    }
  }
}

// On a laptop's screen at twice the scale the desk fits its width, and the
// next badge stays in view whatever the window's size.
TEST_F(DeskRig, TheDeskFitsASmallScreenAndKeepsTheNextBadgeInView) {
  tag.Lift(0);
  std::string text = "First,Last,Role\n";
  for (int i = 0; i < 60; ++i) text += "A" + std::to_string(i) + ",\"B, C\",D\n";
  text += "Ann,Lee,Crew\n";
  desk::ListOptions read;
  read.header = true;
  OpenOn(text, read);
  ASSERT_EQ(window->model().current(), 60);
  // 1280x800 at twice the scale, less a window manager's frame.
  window->resize(620, 370);
  QApplication::processEvents();
  EXPECT_LE(window->width(), 620);
  EXPECT_LE(window->height(), 370);
  auto* scroll = window->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "wider than the screen";
  auto* table = window->findChild<QTableView*>();
  ASSERT_NE(table, nullptr);
  auto inView = [&] {
    const QRect row = table->visualRect(table->model()->index(60, 1));
    return row.top() >= 0 && row.bottom() < table->viewport()->height();
  };
  for (QSize size : {QSize(900, 700), QSize(620, 370), QSize(700, 300), QSize(900, 560)}) {
    window->resize(size);
    QApplication::processEvents();
    EXPECT_TRUE(inView()) << size.width() << "x" << size.height();
  }
}

}  // namespace
