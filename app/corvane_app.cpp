#include "app/corvane_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

#include "app/corvane_dlg.h"
#include "desk/desk_window.h"
#include "desk/pg_store.h"
#include "ui/console_host.h"
#include "ui/qt_console.h"
#include "ui/qt_window.h"

namespace {

// Why a list cannot be read, in a box: a desk started from the desktop has
// no terminal to say it on. Its words are the file's, never markup.
void Unreadable(QWidget* parent, const std::string& text) {
  // A box on a platform no one sees would wait for ever.
  const QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal") return;
  QMessageBox box(QMessageBox::Warning, "Badge desk", QString::fromStdString(text), QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// The desk from the main window's menu: a list picked in a file dialog.
void OpenDesk(QWidget* parent, int reader) {
  const QString file = QFileDialog::getOpenFileName(parent, "Open a list of badges", QString(),
                                                    "CSV files (*.csv *.txt);;All files (*)",
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) return;
  desk::DeskOptions o;
  o.list = file.toStdString();
  o.reader = reader >= 0 ? std::to_string(reader) : "";
  o.store = desk::StoreFromEnvironment();
  o.read.header =
      QMessageBox::question(parent, "Badge desk", "Does the list's first row name its columns?") ==
      QMessageBox::Yes;
  desk::DeskController::Parts parts;
  parts.store = desk::StoreFor(o);
  auto* desk = new desk::DeskWindow(parent, std::move(parts));
  desk->setAttribute(Qt::WA_DeleteOnClose);
  std::string why;
  if (!desk->Open(o, &why)) {
    delete desk;
    Unreadable(parent, desk::UnreadableText(o.list, why));
    return;
  }
  desk->show();
}

}  // namespace

int CCorvaneApp::InitInstance() {
  ui::QtDialogWindow wnd(res::MainDialog());
  CCorvaneDlg dlg(wnd);
  dlg.m_openDesk = [&wnd](int reader) { OpenDesk(&wnd, reader); };
  ui::QtConsoleHost console(&wnd);
  ui::ConsoleHost* previous = ui::SetProcessConsole(&console);
  wnd.RunModal(dlg);
  ui::SetProcessConsole(previous);
  return 0;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fputs(desk::DeskUsage().c_str(), stdout);
      return 0;
    }
  }
  // Any of the desk's options means the desk; Qt's own are left to Qt.
  const bool desk = desk::WantsDesk(argc, argv);
  desk::DeskOptions options;
  std::string why;
  if (desk && !desk::ParseDeskArgs(argc, argv, &options, &why)) {
    fprintf(stderr, "corvane: %s\n%s", why.c_str(), desk::DeskUsage(false).c_str());
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvane");
  QApplication::setOrganizationName("Corvane");
  ui::InitQtResources();
  if (desk) {
    desk::DeskController::Parts parts;
    parts.store = desk::StoreFor(options);
    desk::DeskWindow window(nullptr, std::move(parts));
    if (!window.Open(options, &why)) {
      const std::string text = desk::UnreadableText(options.list, why);
      fprintf(stderr, "corvane: %s\n", text.c_str());
      fflush(stderr);
      Unreadable(nullptr, text);
      return 2;
    }
    window.show();
    return window.exec() < 0 ? 1 : 0;
  }
  CCorvaneApp theApp;
  theApp.InitInstance();
  return 0;
}
