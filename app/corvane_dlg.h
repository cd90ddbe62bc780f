// The main dialog's logic. It never touches a widget: every control is
// reached through the window layer by its item number.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_header.h"
#include "badge/badge_writer.h"
#include "res/templates.h"
#include "scard/card_monitor.h"
#include "scard/sc_cardmgr.h"
#include "ui/window.h"

// What one APDU run came to, for callers that must know (the Write).
struct ApduOutcome {
  bool sent = false;  // a response came
  int statusWord = 0;
  std::string status;   // the text put on the status line
  int32_t result = 0;   // PC/SC code when no response came
  std::string failure;  // the card manager's words when no response came
};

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
  // A Connect or Read still waiting for its connect.
  bool Connecting() const { return m_connecting > 0; }

  CSCardmgr m_cardmgr;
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

  // What a thread of the dialog's reports back through. It outlives the
  // dialog: a Write left behind another program's hold may end later.
  struct Mailbox {
    std::mutex mutex;
    ui::IWindow* wnd = nullptr;
    // Runs `fn` on the window's thread, unless the dialog is gone by then.
    void Post(std::function<void()> fn);
  };
  // Where a Write's thread and the dialog meet.
  struct WriteShared {
    std::mutex mutex;
    bool stop = false;     // the user cancelled or the dialog went
    bool writing = false;  // past the wait: pages go out
    scard::CardMonitor monitor;
  };

  // Events from the monitor thread, on the window's thread.
  void OnServiceChange(bool up, const std::vector<std::string>& readers);

 private:
  // Runs item 1002's text; OnApdu is this without looking at the outcome.
  // `bRemember` keeps the text in the profile (a Write does that once, at its end).
  ApduOutcome RunApdu(bool bRemember);

  // The Write waits for the tag and writes it on a thread of its own, so the
  // window never waits on the card or on another program holding it; the
  // window hears of it when the wait has news and once at the end.
  struct WriteResult {
    bool ready = false;      // the tag came and the badge was tried
    bool cancelled = false;  // stopped between two pages
    int32_t lastFailure = 0;
    badge::Outcome outcome;
    std::string lastPage, lastPageStatus;  // the last page command and its status text
    std::shared_ptr<CSCardmgr> cardmgr;    // connected to the tag, for the dialog to keep
  };
  struct WriteJob {
    bool active = false;
    std::string readerName;
    std::string leftOut;   // characters without a badge code or form, named for the user
    std::string replaced;  // characters written in their closest form ("ë as e")
    std::vector<bool> enabledBefore;
    std::shared_ptr<WriteShared> shared;
  };
  static void RunWrite(std::shared_ptr<WriteShared> job, std::shared_ptr<Mailbox> mail,
                       std::weak_ptr<int> alive, CCorvaneDlg* dlg, std::string reader,
                       std::vector<std::string> pages, std::vector<STU_Reader> readers,
                       int limitMs);
  // What the Write's thread has to say while it runs: a note on the wait, or
  // (`waiting` false) its progress on a slow reader.
  void WriteNote(const std::shared_ptr<WriteShared>& job, const std::string& text, bool waiting);
  void WriteEnded(const std::shared_ptr<WriteShared>& job, WriteResult r);
  void EndWrite(const std::string& status);
  void StopWrite();
  void SetBusy(bool busy);
  // Connects the card manager to reader `sel` off the window's thread, then
  // runs `then` on it with whether it did.
  void ConnectThen(int sel, std::function<void(bool)> then);
  int m_connecting = 0;
  // Refresh's listing into the reader list; `bBox` shows the failure's box.
  void ListReaders(bool bBox);
  void StartMonitor();
  void StopMonitor();
  void ApplyReaderList(const std::vector<std::string>& names);

  std::shared_ptr<Mailbox> m_mail = std::make_shared<Mailbox>();
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // posted calls check it
  std::shared_ptr<std::atomic<bool>> m_monitorStop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<scard::CardMonitor> m_monitor;
  std::thread m_monitorThread;
  bool m_serviceUp = true;
  bool m_readersPending = false;  // a list came while a Write ran
  std::vector<std::string> m_pendingReaders;
  ui::IWindow& m_wnd;
  WriteJob m_write;
  struct Advanced {
    bool shown = false;
    int extraHeight = 0;
    ui::Rect apduText, apduButton;  // where the template put them
  } m_advanced;
};
