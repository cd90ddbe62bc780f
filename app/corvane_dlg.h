// The main dialog's logic. It never touches a widget: every control is
// reached through the window layer by its item number.
#pragma once

#include <string>
#include <vector>

#include "app/dialog_header.h"
#include "badge/badge_writer.h"
#include "res/templates.h"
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

  CSCardmgr m_cardmgr;
  int m_hIcon;
  CDialogHeader m_header;

  static constexpr int kTimerId = 9011;
  static constexpr int kWritePollTimer = 9012;
  static constexpr int kWritePageTimer = 9013;
  static constexpr int kWritePollMs = 100;
  static constexpr int kWriteWaitLimitMs = 30000;

 private:
  // Runs item 1002's text; OnApdu is this without looking at the outcome.
  // `bRemember` keeps the text in the profile (a Write does that once, at its end).
  ApduOutcome RunApdu(bool bRemember);

  // The Write runs as a small state machine on timers so the window stays
  // responsive while it waits for a tag and writes the pages.
  struct WriteJob {
    bool active = false;
    bool writing = false;  // past the wait, pages going out
    int reader = 0;
    std::string readerName;
    bool connected = false;
    badge::BadgeWriter writer;
    std::string lastPageStatus;  // the status line after the last page command
    int32_t lastFailure = 0;     // why the reader could not be used while waiting
    bool pageTried = false;      // item 1002 holds a page command that went out
    std::string leftOut;         // characters without a badge code, named for the user
    int waitedMs = 0;
    std::vector<bool> enabledBefore;
  };
  void WritePollTick();
  void WritePageTick();
  void EndWrite(const std::string& status);
  // How the writer reaches the tag; `lastStatus` gets a page's status text.
  badge::Link WriteLink(std::string* lastStatus);
  void SetBusy(bool busy);

  ui::IWindow& m_wnd;
  WriteJob m_write;
  struct Advanced {
    bool shown = false;
    int extraHeight = 0;
    ui::Rect apduText, apduButton;  // where the template put them
  } m_advanced;
};
