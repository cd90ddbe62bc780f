// The real Qt dialog, as the application builds it, shown offscreen on the
// rig: the common ground of the Qt tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>

#include "app/corvane_dlg.h"
#include "res/templates.h"
#include "tests/support/vtag_client.h"
#include "ui/console_host.h"
#include "ui/qt_console.h"
#include "ui/qt_window.h"

class QtDialogFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "corvane-qt-test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    new QApplication(argc, argv);
    QApplication::setApplicationName("Corvane");
    QApplication::setOrganizationName("Corvane");
    ui::InitQtResources();
  }
  void SetUp() override {
    wnd = std::make_unique<ui::QtDialogWindow>(res::MainDialog());
    dlg = std::make_unique<CCorvaneDlg>(*wnd);
    console = std::make_unique<ui::QtConsoleHost>(wnd.get());
    previous = ui::SetProcessConsole(console.get());
    wnd->SetEvents(dlg.get());
    dlg->OnInitDialog();
    wnd->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.get()));
    ASSERT_TRUE(Settle());
  }
  // Waits, as a user does, until the dialog has answered what it was asked.
  bool Settle() {
    return QTest::qWaitFor([&] { return !dlg->CardBusy(); }, 15000);
  }
  void TearDown() override {
    ui::SetProcessConsole(previous);
    wnd->SetEvents(nullptr);
    console.reset();
    dlg.reset();
    wnd.reset();
  }
  template <class T>
  T* W(int id) {
    return qobject_cast<T*>(wnd->Widget(id));
  }
  std::string Status() { return wnd->GetItemText(res::IDC_STATUS, 0); }

  VTag tag;
  std::unique_ptr<ui::QtDialogWindow> wnd;
  std::unique_ptr<CCorvaneDlg> dlg;
  std::unique_ptr<ui::QtConsoleHost> console;
  ui::ConsoleHost* previous = nullptr;
};
