// The process console as a Qt window: renders the screen buffer with the
// 16-colour console palette and turns keys and mouse actions into input
// records. A blocking read runs a nested event loop.
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/console_host.h"

namespace ui {

class QtConsoleHost;

class ConsoleView : public QWidget {
 public:
  ConsoleView(QtConsoleHost& host, QWidget* owner);
  QSize CellSize() const { return m_cell; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  void Mouse(QMouseEvent* e, uint32_t flags);
  QtConsoleHost& m_host;
  QSize m_cell;
  int m_firstRow = 0;  // buffer row shown at the top
};

class QtConsoleHost : public ConsoleHost {
 public:
  // While the console is open, `owner` (the main dialog) takes no input.
  explicit QtConsoleHost(QWidget* owner = nullptr) : m_owner(owner) {}
  ~QtConsoleHost() override;
  bool ReadInput(InputRecord* rec) override;
  ConsoleView* View() const { return m_view; }
  void Input(const InputRecord& rec);
  void WindowClosed();
  bool ClosedByUser() const { return m_closed; }

 protected:
  void OnOpened() override;
  void OnClosed() override;
  void OnChanged() override;

 private:
  QPointer<QWidget> m_owner;
  QPointer<ConsoleView> m_view;
  bool m_closed = false;  // the user closed the window: no input can come
};

}  // namespace ui
