// The main dialog's logic. It never touches a widget: every control is
// reached through the window layer by its item number.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialog_header.h"
#include "badge/badge_writer.h"
#include "res/templates.h"
#include "scard/card_monitor.h"
#include "scard/card_session.h"
#include "scard/sc_cardmgr.h"
#include "ui/window.h"

class CCorvaneDlg : public ui::IDialogEvents {
 public:
  explicit CCorvaneDlg(ui::IWindow& wnd);
  virtual ~CCorvaneDlg();

  int OnInitDialog() override;

  // Events from the window layer; commands go through the dispatch table.
  void OnCommand(int id) override;
  void OnSysCommand(unsigned id) override;
  void OnDropFiles(const std::vector<std::string>& names) override;
  void OnTimer(int id) override;
  bool OnCancelRequest() override;

  // Command handlers.
  void OnRefresh();
  void OnReaderClose();
  void OnWrite();
  void OnReset();
  void OnApdu();
  void OnConnect();  // advanced mode: connect without writing
  void OnRead();     // advanced mode: the badge on the tag into lines 1-3

  // Advanced mode: a strip below the status line with the APDU text, Connect,
  // APDU, Read and Step mode. Off at start, so the dialog starts as it always did.
  void ToggleAdvanced();
  bool AdvancedShown() const { return m_advanced.shown; }
  static constexpr unsigned kAdvancedCommand = 32;
  // The badge desk, from the same menu; the application opens it (it takes
  // the reader chosen here, by its index).
  static constexpr unsigned kDeskCommand = 48;
  std::function<void(int reader)> m_openDesk;

  void ShowResultText();
  static std::string GetCharCode(const std::string& ch);
  void InstallBanner();
  void UpdateApduProfile(int bLoad);

  // Operations offered to every handler.
  void SetStatus(const std::string& text);
  void ApplyConnectedSet();
  void ApplyIdleSet();
  void ApplyRefreshRule(bool bReadersListed);

  bool WriteInProgress() const { return m_write.active; }
  // Card jobs submitted and not yet answered (a Connect waiting for its tag,
  // a Reset, an APDU, a listing of the readers).
  bool CardBusy() const { return m_jobs > 0; }

 private:
  // The card manager belongs to the card session's thread: the window only
  // submits jobs that use it and hears what they came to. A job left behind
  // when the dialog goes keeps it until it ends.
  std::shared_ptr<CSCardmgr> m_card = std::make_shared<CSCardmgr>();

 public:
  CSCardmgr& m_cardmgr = *m_card;
  int m_hIcon;
  CDialogHeader m_header;

  static constexpr int kTimerId = 9011;
  static constexpr int kWriteWaitLimitMs = 30000;
  // How long Connect and Read wait behind another program holding the tag.
  static constexpr int kConnectWaitMs = 10000;
  // How long a Write waits for a tag (tests shorten it).
  int m_writeWaitLimitMs = kWriteWaitLimitMs;
  // Follow the service and its readers from a thread of the dialog's own;
  // tests on a fake PC/SC library turn it off before OnInitDialog.
  bool m_bFollowReaders = true;

  // What the card session reports back through. It outlives the dialog: a
  // Write left behind another program's hold may end later.
  struct Mailbox {
    std::mutex mutex;
    ui::IWindow* wnd = nullptr;
    // Runs `fn` on the window's thread, unless the dialog is gone by then.
    void Post(std::function<void()> fn);
  };
  // Where a Write's job and the dialog meet.
  struct WriteShared {
    std::mutex mutex;
    bool stop = false;     // the user cancelled or the dialog went
    bool writing = false;  // past the wait: pages go out
    scard::CardMonitor monitor;
  };

  // Events from the monitor thread, on the window's thread.
  void OnServiceChange(bool up, const std::vector<std::string>& readers);

 private:
  // Runs item 1002's text. `bRemember` keeps the text in the profile (a
  // Write does that once, at its end).
  void RunApdu(bool bRemember);

  // Runs `work` with the card manager on the session's thread; what it
  // returns runs on the window's thread after it. Card commands that come
  // meanwhile wait their turn.
  using Then = std::function<void()>;
  void CardJob(std::function<Then(CSCardmgr&)> work);
  void JobDone();
  // Runs a function on the window's thread, unless the dialog is gone by
  // then; safe to take along into a job.
  using DialogPost = std::function<void(std::function<void(CCorvaneDlg*)>)>;
  DialogPost DialogPoster() const;

  // The Write waits for the tag and writes it on the card session, so the
  // window never waits on the card or on another program holding it; the
  // window hears of it when the wait has news and once at the end.
  struct WriteResult {
    bool ready = false;      // the tag came and the badge was tried
    bool cancelled = false;  // stopped between two pages
    int32_t lastFailure = 0;
    badge::Outcome outcome;
    std::string lastPage, lastPageStatus;  // the last page command and its status text
  };
  struct WriteJob {
    bool active = false;
    std::string readerName;
    std::string leftOut;   // characters without a badge code or form, named for the user
    std::string replaced;  // characters written in their closest form ("ë as e")
    std::vector<bool> enabledBefore;
    std::shared_ptr<WriteShared> shared;
  };
  static void RunWrite(std::shared_ptr<WriteShared> job, CSCardmgr& card, const DialogPost& post,
                       std::string reader, std::vector<std::string> pages, int limitMs);
  // What the Write's thread has to say while it runs: a note on the wait, or
  // (`waiting` false) its progress on a slow reader.
  void WriteNote(const std::shared_ptr<WriteShared>& job, const std::string& text, bool waiting);
  void WriteEnded(const std::shared_ptr<WriteShared>& job, WriteResult r);
  void EndWrite(const std::string& status);
  void StopWrite();
  void SetBusy(bool busy);
  // Connects the card manager to reader `sel` on the session (waiting
  // behind another program's hold within kConnectWaitMs); on the session's
  // thread too, `then` gets whether it did and says what follows.
  void ConnectThen(int sel, std::function<Then(CSCardmgr&, bool)> then);
  // Refresh's listing into the reader list; `bBox` shows the failure's box.
  // At start (`bStart`) a missing service or reader is said on the status line.
  void ListReaders(bool bBox, bool bStart = false);
  void StartMonitor();
  void ApplyReaderList(const std::vector<std::string>& names, bool renew);
  void ShowReaders(const std::vector<std::string>& names, int select);

  std::shared_ptr<Mailbox> m_mail = std::make_shared<Mailbox>();
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // posted calls check it
  std::unique_ptr<scard::CardSession> m_session;
  int m_jobs = 0;
  std::vector<int> m_queued;    // card commands that came while a job ran
  bool m_batchRunning = false;  // an APDU batch may wait for a key in the console
  bool m_serviceUp = true;
  // The window's copy of the readers listed: the card manager is the session's.
  std::vector<std::string> m_readerNames;
  int32_t m_lastResult = 0;  // the code of the last card job, for ShowResultText
  ui::IWindow& m_wnd;
  WriteJob m_write;
  struct Advanced {
    bool shown = false;
    int extraHeight = 0;
    ui::Rect apduText, apduButton;  // where the template put them
  } m_advanced;
};
