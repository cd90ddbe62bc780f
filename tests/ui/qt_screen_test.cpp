// The real Qt dialog on a laptop's screen (1280x800) at twice the scale,
// offscreen, on the rig: it stays within the screen, the advanced strip is
// reached by scrolling and by Tab, and the banner takes the palette's colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <functional>

#include "res/templates.h"
#include "tests/ui/qt_fixture.h"

using namespace res;

namespace {

const int kStrip[] = {IDC_APDU_TEXT, IDC_CONNECT, IDC_APDU, IDC_READ, IDC_STEP_MODE};

class QtScreen : public QtDialogFixture {
 protected:
  static void SetUpTestSuite() {
    // Before the application exists: Qt reads both once.
    setenv("QT_SCALE_FACTOR", "2", 1);
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" CORVANE_SCREEN_CONFIG, 1);
    QtDialogFixture::SetUpTestSuite();
  }
  void SetUp() override {
    QtDialogFixture::SetUp();
    standard = QApplication::palette();
  }
  void TearDown() override {
    QApplication::setPalette(standard);
    QtDialogFixture::TearDown();
  }
  bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; !done(); waited += 10) {
      if (waited > ms) return false;
      QTest::qWait(10);
    }
    return true;
  }
  QRect Available() { return wnd->screen()->availableGeometry(); }
  QRect Global(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
  // Where the dialog shows its controls now, on the screen.
  QRect Shown() {
    QWidget* v = wnd->ScrollArea()->viewport();
    return Global(v).intersected(Available());
  }
  void Advanced() {
    QTest::keyClick(wnd.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(dlg->AdvancedShown());
    QTest::qWait(20);  // the scroll area lays out its bars from posted events
  }
  static std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
  }
  QPalette standard;
};

TEST_F(QtScreen, DialogStaysWithinTheScreenInBothModes) {
  // The laptop's 1280x800 at twice the scale: 640x400 for the dialog.
  ASSERT_EQ(wnd->screen()->size(), QSize(640, 400));
  EXPECT_TRUE(Available().contains(wnd->frameGeometry())) << Text(wnd->frameGeometry());
  const int h = wnd->height();
  Advanced();
  EXPECT_TRUE(Available().contains(wnd->frameGeometry())) << Text(wnd->frameGeometry());
  QTest::keyClick(wnd.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(dlg->AdvancedShown());
  EXPECT_EQ(wnd->height(), h);
  EXPECT_TRUE(Available().contains(wnd->frameGeometry())) << Text(wnd->frameGeometry());
}

TEST_F(QtScreen, AdvancedStripIsReachedByScrollingAndItsButtonsWork) {
  Advanced();
  // Taller than the screen: without scrolling the strip would be out of reach.
  ASSERT_GT(wnd->GetClientRect().Height(), Available().height());
  QScrollBar* bar = wnd->ScrollArea()->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  QTest::qWait(20);
  for (int id : kStrip)
    EXPECT_TRUE(Shown().contains(Global(wnd->Widget(id))))
        << id << " at " << Text(Global(wnd->Widget(id))) << " shown " << Text(Shown());
  wnd->grab().save(QString(CORVANE_TEST_OUT) + "/qt_screen_advanced_scrolled.png");
  // A click where Connect shows lands on it.
  QWidget* connect = wnd->Widget(IDC_CONNECT);
  QTest::mouseClick(wnd->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    connect->mapTo(wnd.get(), connect->rect().center()));
  EXPECT_TRUE(WaitFor([&] { return Status() == "Connected to " + VTag::ReaderName(0) + "."; }))
      << Status();
}

TEST_F(QtScreen, TabBringsEachControlOfTheStripIntoView) {
  Advanced();
  ASSERT_GT(wnd->GetClientRect().Height(), Available().height());
  // The strip's box comes into view as advanced mode shows it.
  EXPECT_TRUE(Shown().contains(Global(wnd->Widget(IDC_APDU_TEXT))));
  wnd->ScrollArea()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  W<QLineEdit>(IDC_LINE1)->setFocus();
  bool seen[std::size(kStrip)] = {};
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (size_t k = 0; k < std::size(kStrip); ++k) {
      QWidget* w = wnd->Widget(kStrip[k]);
      if (!w->hasFocus()) continue;
      seen[k] = true;
      EXPECT_TRUE(Shown().contains(Global(w))) << kStrip[k] << " at " << Text(Global(w));
    }
  }
  // Those that take focus now (APDU waits for a connection).
  for (size_t k = 0; k < std::size(kStrip); ++k)
    EXPECT_TRUE(seen[k] || !wnd->Widget(kStrip[k])->isEnabled()) << kStrip[k];
}

QPalette Dark() {
  QPalette p(QColor(0x35, 0x35, 0x35));
  p.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
  p.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
  p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
  p.setColor(QPalette::Light, QColor(0x60, 0x60, 0x60));
  p.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
  return p;
}

int Distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}

// The light palette keeps the banner as it always was (white, black text);
// a dark one, even set while the dialog is open, makes it dark with light text.
TEST_F(QtScreen, BannerTakesThePalettesColours) {
  struct Case {
    const char* name;
    QPalette palette;
    bool dark;
  };
  for (const Case& c : {Case{"light", standard, false}, Case{"dark", Dark(), true}}) {
    SCOPED_TRACE(c.name);
    QApplication::setPalette(c.palette);
    QTest::qWait(20);
    QWidget* banner = wnd->findChild<QWidget*>("banner");
    ASSERT_NE(banner, nullptr);
    const QImage img = banner->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    auto at = [&](int x, int y) { return img.pixelColor(qRound(x * dpr), qRound(y * dpr)); };
    const QColor base = c.palette.color(QPalette::Base), text = c.palette.color(QPalette::Text);
    if (!c.dark) {
      EXPECT_EQ(base, QColor(Qt::white));
      EXPECT_EQ(text, QColor(Qt::black));
    }
    // Left of the icon, and between the subtitle and the logo.
    for (QPoint p : {QPoint(4, 4), QPoint(banner->width() - 170, 50)}) {
      EXPECT_EQ(at(p.x(), p.y()), base) << p.x() << "," << p.y();
      EXPECT_EQ(at(p.x(), p.y()).lightness() < 80, c.dark) << p.x() << "," << p.y();
    }
    // The title's strokes are in the text colour.
    int closest = 1000;
    for (int y = 10; y < 25; ++y)
      for (int x = 52; x < 250; ++x) closest = std::min(closest, Distance(at(x, y), text));
    EXPECT_LT(closest, 40);
    // The dialog around the controls takes the palette's window colour.
    const QImage all = wnd->grab().toImage();
    const QPoint below = banner->mapTo(wnd.get(), QPoint(4, banner->height() + 4));
    EXPECT_EQ(all.pixelColor(qRound(below.x() * dpr), qRound(below.y() * dpr)),
              c.palette.color(QPalette::Window));
    banner->grab().save(QString(CORVANE_TEST_OUT) + "/qt_banner_" + c.name + ".png");
  }
}

}  // namespace
