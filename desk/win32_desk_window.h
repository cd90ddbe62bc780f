// The badge desk's Win32 window: it shows what the desk's controller tells it
// and passes the user's keys and buttons on as intents, as the Qt window
// does on Linux. The controller's card work runs on its own threads; what
// they post reaches the window's thread as a private message.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desk/desk_controller.h"
#include "desk/desk_options.h"
#include "desk/desk_view.h"

namespace desk {

class Win32DeskWindow : public DeskView {
 public:
  // `parts` beyond the poster (the window's own) are for tests.
  explicit Win32DeskWindow(DeskController::Parts parts = {});
  ~Win32DeskWindow() override;
  Win32DeskWindow(const Win32DeskWindow&) = delete;
  Win32DeskWindow& operator=(const Win32DeskWindow&) = delete;

  // Makes the window (hidden). False when Windows would not.
  bool Create();
  // Reads the list and the log, picks the reader and starts waiting for the
  // first tag. False with `why` when the list cannot be read.
  bool Open(const DeskOptions& options, std::string* why);
  void Show(int how);
  // The desk's own keys before the dialog keys; true when `msg` was taken.
  bool PreTranslate(MSG* msg);
  HWND hwnd() const { return hwnd_; }
  // Closed by the user: the loop ends.
  bool Closed() const { return closed_; }

  // DeskView
  void ShowPlace(const std::string& list, const std::string& store) override;
  void ShowRows(int total, const std::vector<RowShown>& rows) override;
  void ShowAllRows(int total, std::function<RowShown(int)> row) override;
  void ShowProgress(const DeskProgress& progress) override;
  void ShowStatus(const Status& status) override;
  void ShowReaders(const std::vector<std::string>& names, int selected) override;
  void ShowWipe(bool on) override;
  void ShowFound(const std::vector<int>& rows) override;
  void Confirm(int row, RowState state) override;
  void ShowColumns(const std::vector<std::string>& names, const int picked[3]) override;
  void Ask(DeskQuestion question, const std::string& suggested,
           std::function<void(const std::string& answer)> answer) override;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Build();
  void Layout();
  void Command(int id, int code, HWND from);
  LRESULT Notify(NMHDR* header);
  // The closures posted from other threads, on the window's thread.
  void Post(std::function<void()> fn);
  void TakePosted();
  const RowShown* Row(int r);
  void SelectListRow(int r, bool center);
  void KeepCurrentInView();
  int SelectedRow() const;
  void EditSelected();  // F2: the selected row's lines
  void TakeFound();     // Enter in the find box
  void Beep(RowState state);

  HWND hwnd_ = nullptr;
  HWND place_ = nullptr, readerLabel_ = nullptr, readers_ = nullptr, wipe_ = nullptr,
       sound_ = nullptr, columnsLabel_ = nullptr, columns_[3] = {}, nextLabel_ = nullptr,
       next_ = nullptr, findLabel_ = nullptr, find_ = nullptr, table_ = nullptr,
       progress_ = nullptr, done_ = nullptr, counts_ = nullptr, status_ = nullptr;
  HWND write_ = nullptr, skip_ = nullptr, retry_ = nullptr, back_ = nullptr, void_ = nullptr,
       checkIn_ = nullptr, export_ = nullptr, stop_ = nullptr, close_ = nullptr;
  HFONT font_ = nullptr, bold_ = nullptr, big_ = nullptr;
  int lineHeight_ = 16;  // the font's, for the layout
  bool columnsSized_ = false;
  HWND focus_ = nullptr;  // the control that had the focus when the window lost it

  std::string list_;  // the list's name, for the title
  int current_ = -1;  // the row of the next badge
  int total_ = 0;
  std::function<RowShown(int)> source_;
  int cached_ = -1;  // a row is asked for once per cell as it is drawn: kept once made
  RowShown row_;
  std::wstring cell_;  // the text handed to the list view, until its next question
  std::vector<int> found_;
  int flash_ = -1;
  bool closed_ = false;

  // The posted closures wait behind their own lock; one message wakes the
  // window's thread for all that wait. Those still waiting go with the window.
  std::mutex postLock_;
  std::deque<std::function<void()>> posted_;
  bool woken_ = false;
  // Last: it goes first, and its tag source with it, while the window stands.
  std::unique_ptr<DeskController> controller_;
};

// `corvane --batch ...` on Windows: opens the list, runs the window until it
// is closed and gives the exit status (2: the list cannot be read).
int RunWin32Desk(const DeskOptions& options);

}  // namespace desk
#endif
