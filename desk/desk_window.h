// The badge desk: a list of attendees, one badge per new tag laid on the
// reader. The window shows the model and passes the user's moves to it; the
// runner does the waiting and writing off the window's thread.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "desk/desk_model.h"
#include "desk/desk_runner.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace desk {

struct DeskOptions {
  std::string list;    // the CSV file
  ListOptions read;    // header, columns, delimiter
  std::string log;     // the audit log; "" for the list's name with "-log.csv"
  std::string reader;  // index or a unique part of the name; "" for the first
  bool wipe = false;   // clear the tag's pages after the badge
};

class DeskWindow : public QDialog {
 public:
  explicit DeskWindow(QWidget* parent = nullptr);
  ~DeskWindow() override;

  // Reads the list and the log, picks the reader and starts waiting for the
  // first tag. False with `why` when the list cannot be read.
  bool Open(const DeskOptions& options, std::string* why);

  const DeskModel& model() const { return model_; }
  std::string StatusText() const;
  std::string LogPath() const { return log_; }
  // Exports the rows to do again to `path`; false with `why`.
  bool ExportFailed(const std::string& path, std::string* why);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;  // Esc stops the wait; it never closes the desk
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  void ListReaders(const std::string& wanted);
  void StartRunner();
  void Arm(bool now);
  // The model into the table (row `changed` and the current ones, or all),
  // the counts, the next name and the buttons.
  static constexpr int kAllRows = -2;
  void Show(int changed);
  void ShowRow(int row);
  void SetStatus(const std::string& text);
  void OnEvent(const DeskEvent& e);
  void OnCellChanged(int row, int column);
  void WriteNow();
  void StopWait();
  void Skip();
  void Retry();
  void Back();
  void Export();
  int SelectedRow() const;

  DeskModel model_;
  DeskOptions options_;
  std::string log_;
  std::string readerName_;
  std::string title_ = "Badge desk";
  bool stopped_ = false;   // Esc: no wait until Enter
  bool filling_ = false;   // the table is being filled, not edited
  int shownCurrent_ = -1;  // the row the table shows as current
  std::unique_ptr<DeskRunner> runner_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  QLabel* listLabel_ = nullptr;
  QComboBox* readers_ = nullptr;
  QCheckBox* wipe_ = nullptr;
  QLabel* next_ = nullptr;
  QTableWidget* table_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* counts_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton *write_ = nullptr, *skip_ = nullptr, *retry_ = nullptr, *back_ = nullptr,
              *export_ = nullptr, *stop_ = nullptr, *close_ = nullptr;
};

// The options of `corvane --batch FILE [--header] [--columns A,B,C] [--log
// FILE] [--reader R] [--wipe]`; false with `why` on a bad line.
bool ParseDeskArgs(int argc, char** argv, DeskOptions* options, std::string* why);

}  // namespace desk
