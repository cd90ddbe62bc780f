// The real Qt dialog, offscreen, on the rig: typing into the widgets,
// clicking Write and reading the tag back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/corvane_dlg.h"
#include "badge/badge.h"
#include "base/message_box.h"
#include "res/templates.h"
#include "tests/support/vtag_client.h"
#include "tests/ui/qt_fixture.h"
#include "ui/console_host.h"
#include "ui/qt_console.h"
#include "ui/qt_window.h"

using namespace res;

namespace {

class QtDialog : public QtDialogFixture {
 protected:
  void SetUp() override {
    tag.Cmd("fill 0 AA");
    tag.Cmd("fill 1 AA");
    QtDialogFixture::SetUp();
  }
  // Runs the event loop until the condition holds (at most ms).
  bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QTest::qWait(10);
    }
    return true;
  }
  // Types as a keyboard would, one key event per character (umlauts too).
  static void TypeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
      QApplication::sendEvent(w, &release);
    }
  }
  static std::string OutDir() { return CORVANE_TEST_OUT; }
};

TEST_F(QtDialog, StartsWithTheReadersListed) {
  auto* readers = W<QComboBox>(IDC_READERS);
  ASSERT_NE(readers, nullptr);
  ASSERT_EQ(readers->count(), 2);
  EXPECT_EQ(readers->itemText(0).toStdString(), VTag::ReaderName(0));
  EXPECT_EQ(readers->currentIndex(), 0);
  EXPECT_TRUE(W<QPushButton>(IDC_WRITE)->isEnabled());
  EXPECT_FALSE(W<QPushButton>(IDC_CLOSE)->isEnabled());
  EXPECT_FALSE(wnd->Widget(IDC_APDU_TEXT)->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), wnd->Widget(IDC_LINE1));
  EXPECT_EQ(wnd->windowTitle().isEmpty(), false);

  // A picture of the dialog for people to look at; the banner band is white
  // at its left and the etched edge sits at its bottom.
  QImage shot = wnd->grab().toImage();
  shot.save(QString::fromStdString(OutDir() + "/qt_dialog.png"));
  // The banner starts one pixel above and left of the dialog: its rows 58 and
  // 59 (the etched edge) are the dialog's rows 57 and 58.
  const QPalette pal = QApplication::palette();
  EXPECT_EQ(shot.pixel(5, 40), pal.color(QPalette::Base).rgb());
  EXPECT_EQ(shot.pixel(5, 57), pal.color(QPalette::Dark).rgb());
  EXPECT_EQ(shot.pixel(5, 58), pal.color(QPalette::Light).rgb());
  // The logo covers the banner's right end, beyond the icon and texts.
  const QImage logo(":/res/logo.bmp");
  ASSERT_FALSE(logo.isNull());
  int right = wnd->Widget(IDC_STATUS)->geometry().right();
  bool logoSeen = false;
  for (int x = right - 140; x < right; ++x)
    for (int y = 2; y < 50; ++y) logoSeen |= shot.pixel(x, y) != pal.color(QPalette::Base).rgb();
  EXPECT_TRUE(logoSeen);
  // The subtitle ends clear of the logo, with room to spare for other
  // scales' hinting; the logo's pixels stand untouched under its rows.
  const int logoLeft = wnd->width() - 151;  // the banner starts at x = -1
  QFont sub("Tahoma");
  sub.setPixelSize(13);
  EXPECT_LT(62 - 1 + QFontMetrics(sub).horizontalAdvance("BADGES ONTO NFC TAGS") + 10, logoLeft);
  for (int y = 24; y < 37; ++y)
    for (int x = logoLeft; x < logoLeft + logo.width() && x < shot.width(); ++x)
      ASSERT_EQ(shot.pixel(x, y), logo.pixel(x - logoLeft, y + 1)) << x << "," << y;
  // Every control lies below the banner.
  for (int id : {IDC_READERS, IDC_REFRESH, IDC_LINE1, IDC_WRITE, IDC_STATUS})
    EXPECT_GE(wnd->Widget(id)->geometry().top(), 60) << id;
}

// The remembered APDU text is written by one process and read by the next.
TEST_F(QtDialog, ProfileChildWrites) {
  const char* value = getenv("CORVANE_PROFILE_VALUE");
  if (!value) GTEST_SKIP() << "runs as the child of ProfileSurvivesARestart";
  wnd->SetItemText(IDC_APDU_TEXT, value);
  dlg->OnApdu();
  ASSERT_TRUE(Settle());
}

TEST_F(QtDialog, ProfileSurvivesARestart) {
  // A profile of its own for both processes: Qt tests running beside this
  // one write the shared one (a Write keeps its last page command there).
  char dir[] = "/tmp/corvane-profile.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct OwnProfile {
    std::string dir;
    ~OwnProfile() {
      QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                         QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
      std::filesystem::remove_all(dir);
    }
  } own{dir};
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
  // One APDU, so the child neither opens a console nor shows a box.
  char value[32];
  snprintf(value, sizeof value, "FFCA0000 %08X", static_cast<unsigned>(getpid()));
  std::string cmd = std::string("XDG_CONFIG_HOME='") + dir + "' CORVANE_PROFILE_VALUE='" + value +
                    "' QT_QPA_PLATFORM=offscreen timeout 60 /proc/" + std::to_string(getpid()) +
                    "/exe --gtest_filter=QtDialog.ProfileChildWrites >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  ui::QtDialogWindow next(res::MainDialog());
  CCorvaneDlg again(next);
  next.SetEvents(&again);
  again.OnInitDialog();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !again.CardBusy(); }, 15000));
  EXPECT_EQ(next.GetItemText(IDC_APDU_TEXT, 0), value);
  next.SetEvents(nullptr);
}

TEST_F(QtDialog, TypedUmlautsLandAsUtf8OnTheTag) {
  auto* l1 = W<QLineEdit>(IDC_LINE1);
  auto* l2 = W<QLineEdit>(IDC_LINE2);
  TypeText(l1, QString::fromUtf8("Jörg Müßig-Äh. ok and far too long"));
  EXPECT_EQ(l1->text().size(), 17);
  TypeText(l2, QString::fromUtf8("Büro €5"));  // € has no code: it reads EUR
  QTest::mouseClick(W<QPushButton>(IDC_WRITE), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !dlg->WriteInProgress(); })) << Status();
  // The status names what the badge lacks: never a plain success then.
  EXPECT_EQ(Status().rfind("Badge written and verified with \x80 as EUR:", 0), 0u) << Status();

  std::string text = badge::ComposeBadgeText(wnd->GetItemText(IDC_LINE1, 34), "B\xFCro EUR5", "");
  EXPECT_EQ(text, ",J\xF6rg M\xFC\xDFig-\xC4h. ok,B\xFCro EUR5,,");
  auto want = Bytes(badge::EncodeBadgeText(text));
  auto mem = tag.Dump(0);
  ASSERT_GE(mem.size(), 16 + want.size());
  EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 16, mem.begin() + 16 + want.size()), want);
  EXPECT_EQ(want[2], 0xC3);  // ö as two bytes
  EXPECT_EQ(want[3], 0xB6);

  // The last page's command is remembered where the next start finds it.
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Corvane", "Corvane");
  settings.sync();
  EXPECT_EQ(settings.value("Apdu-File/URL").toString().toStdString(),
            wnd->GetItemText(IDC_APDU_TEXT, 0));
  EXPECT_EQ(wnd->GetItemText(IDC_APDU_TEXT, 0).substr(0, 6), "FFD600");
}

TEST_F(QtDialog, WindowStaysResponsiveWhileWaitingForATag) {
  W<QComboBox>(IDC_READERS)->setCurrentIndex(1);
  QTest::keyClicks(W<QLineEdit>(IDC_LINE1), "Wait");
  QTest::mouseClick(W<QPushButton>(IDC_WRITE), Qt::LeftButton);
  ASSERT_TRUE(dlg->WriteInProgress());
  EXPECT_EQ(W<QPushButton>(IDC_WRITE)->text().toStdString(), "Cancel");
  // Events keep flowing while the Write waits.
  bool fired = false;
  QTimer::singleShot(50, [&] { fired = true; });
  EXPECT_TRUE(WaitFor([&] { return fired; }, 2000));
  EXPECT_TRUE(dlg->WriteInProgress());

  tag.Place(1);
  ASSERT_TRUE(WaitFor([&] { return !dlg->WriteInProgress(); })) << Status();
  EXPECT_EQ(tag.Page(1, 4), Bytes("2C576169"));
  EXPECT_EQ(tag.Page(0, 4), Bytes("AAAAAAAA"));
}

// A file dropped on a line box is a file dropped on the dialog: its name
// becomes the APDU text, and the line keeps what was typed.
TEST_F(QtDialog, FileDroppedOnALineGoesToTheApduText) {
  auto* l1 = W<QLineEdit>(IDC_LINE1);
  l1->setText("Anna");
  const std::string file = "/tmp/corvane-drop-" + std::to_string(getpid()) + ".apdu";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_TRUE(f);
  fclose(f);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(l1, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(l1, &drop);
  EXPECT_EQ(wnd->GetItemText(IDC_APDU_TEXT, 0), file);
  EXPECT_EQ(l1->text().toStdString(), "Anna");
  remove(file.c_str());
}

// Tab reaches the reader list and Refresh, which has a mnemonic of its own.
TEST_F(QtDialog, TabReachesTheReaderListAndRefresh) {
  EXPECT_NE(W<QComboBox>(IDC_READERS)->focusPolicy() & Qt::TabFocus, 0);
  EXPECT_NE(W<QPushButton>(IDC_REFRESH)->focusPolicy() & Qt::TabFocus, 0);
  EXPECT_EQ(W<QPushButton>(IDC_REFRESH)->text().toStdString(), "Re&fresh");
  EXPECT_EQ(W<QPushButton>(IDC_RESET)->text().toStdString(), "&Reset");
}

TEST_F(QtDialog, AboutBoxClosesOnOkAndEnter) {
  for (bool enter : {false, true}) {
    // Shared with the timers, which may outlive one pass of the loop.
    struct Seen {
      bool answered = false, closedByUs = false;
      std::string title;
    };
    auto seen = std::make_shared<Seen>();
    // Polls for the box rather than guessing when it shows under load.
    auto* poll = new QTimer(wnd.get());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, enter] {
      QPointer<QDialog> about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!about) return;
      poll->stop();
      poll->deleteLater();
      seen->title = about->windowTitle().toStdString();
      if (enter) {
        QTest::keyClick(about, Qt::Key_Return);
      } else if (auto* ok = about->findChild<QPushButton*>("item1")) {
        QTest::mouseClick(ok, Qt::LeftButton);
      }
      // If neither closed it, end it so the test fails, not hangs.
      QTimer::singleShot(500, [about, seen] {
        if (about && QApplication::activeModalWidget() == about) {
          seen->closedByUs = true;
          about->reject();
        }
        seen->answered = true;
      });
    });
    poll->start();
    QTest::keyClick(wnd.get(), Qt::Key_F1);  // returns once the box is closed
    QElapsedTimer waited;
    waited.start();
    while (!seen->answered && waited.elapsed() < 10000) QTest::qWait(10);
    EXPECT_TRUE(seen->answered) << (enter ? "Enter" : "OK");
    EXPECT_EQ(seen->title, "About NFC Mirelle Demo");
    EXPECT_FALSE(seen->closedByUs) << (enter ? "Enter" : "OK");
  }
}

TEST_F(QtDialog, CancelStopsAWriteAndKeepsTheDialog) {
  W<QComboBox>(IDC_READERS)->setCurrentIndex(1);
  QTest::mouseClick(W<QPushButton>(IDC_WRITE), Qt::LeftButton);
  ASSERT_TRUE(dlg->WriteInProgress());
  QTest::mouseClick(qobject_cast<QPushButton*>(wnd->Widget(ui::IDCANCEL)), Qt::LeftButton);
  EXPECT_FALSE(dlg->WriteInProgress());
  EXPECT_TRUE(wnd->isVisible());
  EXPECT_EQ(Status(), "Write cancelled: nothing more was written.");
}

TEST_F(QtDialog, EscCancelsAWaitingWriteAndKeepsTheDialog) {
  W<QComboBox>(IDC_READERS)->setCurrentIndex(1);
  QTest::mouseClick(W<QPushButton>(IDC_WRITE), Qt::LeftButton);
  ASSERT_TRUE(dlg->WriteInProgress());
  QTest::keyClick(wnd.get(), Qt::Key_Escape);
  EXPECT_FALSE(dlg->WriteInProgress());
  EXPECT_TRUE(wnd->isVisible());
  EXPECT_EQ(Status(), "Write cancelled: nothing more was written.");
  QTest::keyClick(wnd.get(), Qt::Key_Escape);
  EXPECT_FALSE(wnd->isVisible());
}

}  // namespace
