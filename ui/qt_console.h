// The process console as a Qt window: renders the screen buffer with the
// 16-colour console palette and turns keys and mouse actions into input
// records. A program reading it off the window's thread waits for input; a
// read on the window's thread runs a nested event loop.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "ui/console_host.h"
#include "ui/post_queue.h"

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
  explicit QtConsoleHost(QWidget* owner = nullptr);
  ~QtConsoleHost() override;
  bool ReadInput(InputRecord* rec) override;
  void EndWaits() override;
  ConsoleView* View() const { return m_view; }
  void Input(const InputRecord& rec);
  void WindowClosed();
  bool ClosedByUser() const {
    auto hold = Hold();
    return m_closed;
  }

 protected:
  void OnOpened() override;
  void OnClosed() override;
  void OnChanged() override;

 private:
  // Widgets live on the window's thread: what a program on another thread
  // changes reaches them there.
  void OnWindowThread(std::function<void()> fn);
  void ShowView();
  std::unique_ptr<PostQueue> m_context;  // queued calls die with the host
  QPointer<QWidget> m_owner;
  QPointer<ConsoleView> m_view;
  bool m_closed = false;  // the user closed the window: no input can come
  std::atomic<bool> m_repaintQueued{false};
};

}  // namespace ui
