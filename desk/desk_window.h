// The badge desk's Qt window: it shows what the desk's controller tells it
// and passes the user's keys and buttons on as intents; the rules, the words
// and the reader's thread are the controller's.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "desk/desk_controller.h"
#include "desk/desk_view.h"
#include "ui/post_queue.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableView;

namespace desk {

class DeskRows;

class DeskWindow : public QDialog, public DeskView {
 public:
  // `parts` beyond the poster (the window's own) are for tests.
  explicit DeskWindow(QWidget* parent = nullptr, DeskController::Parts parts = {});
  ~DeskWindow() override;

  // Reads the list and the log, picks the reader and starts waiting for the
  // first tag. False with `why` when the list cannot be read.
  bool Open(const DeskOptions& options, std::string* why);

  const DeskModel& model() const { return controller_->model(); }
  bool Listing() const { return controller_->Listing(); }
  std::string StatusText() const;
  std::string LogPath() const { return controller_->StorePath(); }
  // Exports the rows to do again to `path`; false with `why`.
  bool ExportFailed(const std::string& path, std::string* why) {
    return controller_->ExportFailed(path, why);
  }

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

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;  // Esc stops the wait; it never closes the desk
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  // The find box's keys, and typing in the table that goes to it; true when
  // taken.
  bool FindKeys(QObject* watched, QEvent* event);
  // Within the screen's free area, moved back onto it when `keepOnScreen`.
  void FitToScreen(bool keepOnScreen);
  void KeepCurrentInView();

  std::string list_;  // the list's name, for the title
  int current_ = -1;  // the row of the next badge
  QSize frame_;       // the window manager's frame, once known

  QLabel* listLabel_ = nullptr;
  QComboBox* readers_ = nullptr;
  QCheckBox* wipe_ = nullptr;
  QCheckBox* sound_ = nullptr;
  QComboBox* columns_[3] = {};
  QScrollArea* scroll_ = nullptr;
  QLabel* next_ = nullptr;
  QTableView* table_ = nullptr;
  DeskRows* rows_ = nullptr;
  QLineEdit* find_ = nullptr;
  std::vector<int> found_;  // the rows the find matched
  QProgressBar* progress_ = nullptr;
  QLabel* counts_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton *write_ = nullptr, *skip_ = nullptr, *retry_ = nullptr, *back_ = nullptr,
              *void_ = nullptr, *checkIn_ = nullptr, *export_ = nullptr, *stop_ = nullptr,
              *close_ = nullptr;
  ui::PostQueue posted_;  // the tag source's and the lister's events
  // Last: it goes first, and its tag source with it, while the window and
  // its widgets still stand.
  std::unique_ptr<DeskController> controller_;
};

}  // namespace desk
