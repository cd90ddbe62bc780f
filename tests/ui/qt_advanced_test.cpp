// Advanced mode of the real Qt dialog, offscreen, on the rig: Connect, a ';'
// list through the APDU button traced in the console, marking and copying
// console text, and step mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/corvane_dlg.h"
#include "res/templates.h"
#include "tests/support/vtag_client.h"
#include "tests/ui/qt_fixture.h"
#include "ui/qt_console.h"
#include "ui/qt_window.h"

using namespace res;

namespace {

class QtAdvanced : public QtDialogFixture {
 protected:
  void Advanced() {
    int h = wnd->height();
    QTest::keyClick(wnd.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(dlg->AdvancedShown());
    EXPECT_GT(wnd->height(), h);
    QTest::mouseClick(W<QPushButton>(IDC_CONNECT), Qt::LeftButton);
    // The connect runs beside the window.
    for (int i = 0; i < 500 && dlg->CardBusy(); ++i) QTest::qWait(10);
    ASSERT_FALSE(dlg->CardBusy());
    ASSERT_TRUE(W<QPushButton>(IDC_APDU)->isEnabled());
  }
  // While the console waits, `act` runs once per wait; the key press that
  // follows ends the wait. Returns how many waits there were.
  int RunApdu(const std::string& text, const std::function<void(ui::ConsoleView*)>& act = {}) {
    auto* box = W<QLineEdit>(IDC_APDU_TEXT);
    box->clear();
    QTest::keyClicks(box, QString::fromStdString(text));
    int waits = 0;
    QTimer timer;
    timer.setInterval(30);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      ui::ConsoleView* v = console->View();
      if (!v || !v->isVisible() || !console->IsOpen()) return;
      ++waits;
      if (act) act(v);
      QTest::keyClick(v, Qt::Key_Space);
    });
    timer.start();
    QTest::mouseClick(W<QPushButton>(IDC_APDU), Qt::LeftButton);
    EXPECT_TRUE(Settle());
    timer.stop();
    return waits;
  }
  static void SendMouse(QWidget* v, QEvent::Type type, int col, int row, Qt::MouseButtons b) {
    QSize cell = static_cast<ui::ConsoleView*>(v)->CellSize();
    QPointF p(col * cell.width() + cell.width() / 2.0, row * cell.height() + cell.height() / 2.0);
    QMouseEvent e(type, p, v->mapToGlobal(p),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, b, Qt::NoModifier);
    QApplication::sendEvent(v, &e);
  }
};

TEST_F(QtAdvanced, HiddenUntilAskedForAndBackAgain) {
  int h = wnd->height();
  for (int id : {IDC_APDU_TEXT, IDC_APDU, IDC_CONNECT, IDC_STEP_MODE})
    EXPECT_FALSE(wnd->Widget(id)->isVisible()) << id;
  QTest::keyClick(wnd.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  for (int id : {IDC_APDU_TEXT, IDC_APDU, IDC_CONNECT, IDC_STEP_MODE})
    EXPECT_TRUE(wnd->Widget(id)->isVisible()) << id;
  // The strip lies below the status line, the APDU text across the dialog.
  QRect status = wnd->Widget(IDC_STATUS)->geometry(), text = wnd->Widget(IDC_APDU_TEXT)->geometry();
  EXPECT_GT(text.top(), status.bottom());
  EXPECT_EQ(text.width(), status.width());
  EXPECT_LE(wnd->Widget(IDC_STEP_MODE)->geometry().bottom(), wnd->height());
  // Enable rules are untouched: nothing is connected yet.
  EXPECT_FALSE(wnd->Widget(IDC_APDU)->isEnabled());
  EXPECT_FALSE(wnd->Widget(IDC_APDU_TEXT)->isEnabled());
  wnd->grab().save(QString(CORVANE_TEST_OUT) + "/qt_dialog_advanced.png");
  QTest::keyClick(wnd.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(wnd->Widget(IDC_APDU_TEXT)->isVisible());
  EXPECT_EQ(wnd->height(), h);
}

TEST_F(QtAdvanced, ListRunsInTheConsoleAndMarkedTextIsCopied) {
  Advanced();
  EXPECT_EQ(wnd->GetItemText(IDC_STATUS, 0), "Connected to " + VTag::ReaderName(0) + ".");
  QApplication::clipboard()->clear();
  std::string shown;
  int waits = RunApdu("FFCA000000;FFB0000001", [&](ui::ConsoleView* v) {
    if (!shown.empty()) return;
    EXPECT_FALSE(wnd->isEnabled());  // the dialog waits for the console
    EXPECT_EQ(v->windowTitle().toStdString(), "Dbg Console - Corvane (Advanced)");
    // Placed within the screen's available area.
    EXPECT_TRUE(v->screen()->availableGeometry().contains(v->frameGeometry()))
        << v->frameGeometry().width() << "x" << v->frameGeometry().height();
    for (int y = 0; y < 12; ++y) shown += console->RowText(y) + "\n";
    v->grab().save(QString(CORVANE_TEST_OUT) + "/qt_console.png");
    // Mark "FFCA000000" on the first --> line and let go: it is copied.
    SendMouse(v, QEvent::MouseButtonPress, 5, 2, Qt::LeftButton);
    SendMouse(v, QEvent::MouseMove, 14, 2, Qt::LeftButton);
    SendMouse(v, QEvent::MouseButtonRelease, 14, 2, Qt::NoButton);
  });
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(shown,
            "\n\n --> FFCA000000.\n <-- 04123456789ABC(9000).\n #-- (none).\n"
            "\n --> FFB0000001.\n <-- 04(9000).\n #-- (none).\n\nPress any key to continue...\n\n");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "FFCA000000\r\n");
  EXPECT_FALSE(console->IsOpen());
  EXPECT_TRUE(wnd->isEnabled());  // the dialog takes input again
}

TEST_F(QtAdvanced, StepModeWaitsAfterEachApdu) {
  Advanced();
  QTest::mouseClick(W<QCheckBox>(IDC_STEP_MODE), Qt::LeftButton);
  ASSERT_TRUE(W<QCheckBox>(IDC_STEP_MODE)->isChecked());
  EXPECT_EQ(RunApdu("FFCA000000;FFCA000000;FFCA000000"), 4);
  QTest::mouseClick(W<QCheckBox>(IDC_STEP_MODE), Qt::LeftButton);
  EXPECT_EQ(RunApdu("FFCA000000;FFCA000000;FFCA000000"), 1);
}

// Closing the console window ends the batch at the step it waits in, and
// every later wait: nothing hangs on a window that is gone.
TEST_F(QtAdvanced, ClosingTheConsoleEndsAStepModeBatch) {
  Advanced();
  QTest::mouseClick(W<QCheckBox>(IDC_STEP_MODE), Qt::LeftButton);
  long before = tag.Count(0);
  int closes = 0;
  auto* box = W<QLineEdit>(IDC_APDU_TEXT);
  box->setText("FFCA000000;FFCA000000;FFCA000000");
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ui::ConsoleView* v = console->View();
    if (v && v->isVisible() && console->IsOpen()) {
      ++closes;
      v->close();
    }
  });
  timer.start(30);
  QTest::mouseClick(W<QPushButton>(IDC_APDU), Qt::LeftButton);
  ASSERT_TRUE(Settle());
  timer.stop();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(tag.Count(0) - before, 1);  // the later APDUs were never sent
  EXPECT_FALSE(console->IsOpen());
  EXPECT_TRUE(wnd->isEnabled());
  // The next batch opens the console again and runs to its end.
  QTest::mouseClick(W<QCheckBox>(IDC_STEP_MODE), Qt::LeftButton);
  EXPECT_EQ(RunApdu("FFCA000000;FFCA000000"), 1);
}

// The batch waits for its keys on the card session, never on the window's
// thread: the window goes on while it waits, and closing the dialog then ends
// the batch and frees the console.
TEST_F(QtAdvanced, TheWindowGoesOnWhileABatchWaitsAndClosingEndsIt) {
  Advanced();
  QTest::mouseClick(W<QCheckBox>(IDC_STEP_MODE), Qt::LeftButton);
  long before = tag.Count(0);
  W<QLineEdit>(IDC_APDU_TEXT)->setText("FFCA000000;FFCA000000;FFCA000000");
  QTest::mouseClick(W<QPushButton>(IDC_APDU), Qt::LeftButton);
  // The click has returned with the batch waiting after its first APDU.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tag.Count(0) - before == 1; }, 5000));
  EXPECT_TRUE(dlg->CardBusy());
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));  // the event loop turns
  wnd->SetEvents(nullptr);
  dlg.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !console->IsOpen(); }, 5000));
  EXPECT_EQ(tag.Count(0) - before, 1);
}

TEST_F(QtAdvanced, SingleApduAndClose) {
  Advanced();
  EXPECT_EQ(RunApdu("FFCA000000"), 0);
  EXPECT_EQ(wnd->GetItemText(IDC_STATUS, 0), "04123456789ABC(9000)");
  QTest::mouseClick(W<QPushButton>(IDC_CLOSE), Qt::LeftButton);
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(W<QPushButton>(IDC_APDU)->isEnabled());
  EXPECT_TRUE(W<QPushButton>(IDC_WRITE)->isEnabled());
}

}  // namespace
