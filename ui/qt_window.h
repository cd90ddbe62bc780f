// The window layer on Qt Widgets: a dialog built from a template table.
#pragma once

#include <QDialog>
#include <map>
#include <vector>

#include "res/templates.h"
#include "ui/post_queue.h"
#include "ui/window.h"

class QScrollArea;
class QTimer;

namespace ui {

class QtDialogWindow : public QDialog, public IWindow {
 public:
  explicit QtDialogWindow(const res::DlgTemplate& t, QWidget* parent = nullptr);

  // Creates nothing more: hands events to the logic, initialises, runs modally.
  int RunModal(IDialogEvents& events);
  void SetEvents(IDialogEvents* events) { m_events = events; }
  QWidget* Widget(int id) const;
  // What holds the controls: it scrolls when the dialog is larger than the
  // screen's available area (a small screen, or a large scale factor).
  QScrollArea* ScrollArea() const { return m_scroll; }
  static QFont DialogFont(const res::DlgTemplate& t);

  // IWindow
  bool HasItem(int id) const override { return Widget(id) != nullptr; }
  void SetItemText(int id, const std::string& text) override;
  std::string GetItemText(int id, int nMax) const override;
  std::u32string GetItemTextLost(int id) const override;
  std::u32string GetItemTextUnicode(int id) const override;
  void EnableItem(int id, bool enable) override;
  bool IsItemEnabled(int id) const override;
  bool IsItemVisible(int id) const override;
  void ShowItem(int id, bool show) override;
  void SetButtonText(int id, const std::string& text) override;
  void ComboReset(int id) override;
  void ComboAdd(int id, const std::string& text) override;
  void ComboSetCurSel(int id, int index) override;
  int ComboGetCurSel(int id) const override;
  void LimitText(int id, int nChars) override;
  void SetFocus(int id) override;
  int GetCheck(int id) const override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  void RunAboutBox() override;
  std::string LoadString(int id) const override;
  bool AppendSystemMenuItem(unsigned command, const std::string& text) override;
  void SetIcon(int resourceId) override;
  std::string GetProfileString(const std::string& section, const std::string& key) override;
  void WriteProfileString(const std::string& section, const std::string& key,
                          const std::string& value) override;
  void Post(std::function<void()> fn) override;
  void SetTimer(int id, int ms) override;
  void KillTimer(int id) override;
  void SetClipboardText(const std::string& text) override;
  void EndDialog(int result) override { done(result); }
  Rect GetWindowRect() const override;
  Rect GetClientRect() const override;
  void ResizeWindow(int width, int height) override;
  int ChildCount() const override { return static_cast<int>(m_children.size()); }
  Rect GetChildRect(int index) const override;
  int GetChildId(int index) const override { return m_children.at(index).id; }
  void MoveChild(int index, int x, int y) override;
  void SetChildRect(int index, const Rect& r) override;
  Rect MapDialogRect(const Rect& dlu) const override;
  void CreatePaintedChild(const Rect& r, PaintFn paint, void* self) override;
  void InvalidatePaintedChild() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void reject() override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  struct Child {
    int id;
    QWidget* widget;
  };
  std::vector<Child> m_children;
  std::map<int, QTimer*> m_timers;
  std::vector<std::pair<unsigned, std::string>> m_sysMenu;
  // The client area the logic lays out; the dialog shows as much of it as
  // the screen's available area takes, the rest scrolls.
  void SetClientSize(int width, int height);
  // Sizes the window for the client area. `keepOnScreen` moves a visible
  // dialog back within the screen (it grew, or the frame came); otherwise
  // only the size follows the screen.
  void FitToScreen(bool keepOnScreen);

  IDialogEvents* m_events = nullptr;
  QWidget* m_banner = nullptr;
  QScrollArea* m_scroll = nullptr;
  QWidget* m_content = nullptr;
  QSize m_client;  // what the logic laid out; the scroll area's widget
  QSize m_frame;   // the window manager's frame at the last fit
  bool m_fitting = false;
  PostQueue m_posted;  // what the card session sends the window
};

// Installs the Tahoma substitute and the resource file; call once after
// the QApplication exists.
void InitQtResources();

}  // namespace ui
