#include "app/corvane_app.h"

#include <QApplication>

#include "app/corvane_dlg.h"
#include "ui/console_host.h"
#include "ui/qt_console.h"
#include "ui/qt_window.h"

int CCorvaneApp::InitInstance() {
  ui::QtDialogWindow wnd(res::MainDialog());
  CCorvaneDlg dlg(wnd);
  ui::QtConsoleHost console(&wnd);
  ui::ConsoleHost* previous = ui::SetProcessConsole(&console);
  wnd.RunModal(dlg);
  ui::SetProcessConsole(previous);
  return 0;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvane");
  QApplication::setOrganizationName("Corvane");
  ui::InitQtResources();
  CCorvaneApp theApp;
  theApp.InitInstance();
  return 0;
}
