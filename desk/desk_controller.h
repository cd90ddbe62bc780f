// The badge desk without a window: it owns the list's model, the tag source
// and the store, takes the user's intents and the tag source's events, and
// tells its view what to show. A front (the Qt window, a test) builds the
// view and maps its keys and buttons to the intents.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desk/desk_model.h"
#include "desk/desk_options.h"
#include "desk/desk_store.h"
#include "desk/desk_view.h"
#include "desk/tag_source.h"
#include "scard/card_session.h"

namespace desk {

class DeskController {
 public:
  // Runs a closure on the controller's thread, later (Qt's queued call for
  // a window). The tag source's events come through it.
  using Poster = std::function<void(std::function<void()>)>;
  using SourceMaker =
      std::function<std::unique_ptr<TagSource>(const std::string& reader, TagSource::Sink sink)>;
  // The readers attached; false with `why` when there are none to be had.
  using ReaderLister = std::function<bool(std::vector<std::string>* names, std::string* why)>;
  using StoreMaker = std::function<std::unique_ptr<DeskStore>(const std::string& where)>;

  struct Parts {
    Poster post;           // needed
    SourceMaker source;    // empty: a DeskRunner on the reader
    ReaderLister readers;  // empty: the PC/SC service's readers
    StoreMaker store;      // empty: the journal and audit log in files (FileStore)
  };

  DeskController(DeskView& view, Parts parts);
  // The tag source stops first, so nothing is posted after it; a closure
  // posted before and run after finds nothing to do. A badge the source
  // finished meanwhile still goes into the store.
  ~DeskController();
  DeskController(const DeskController&) = delete;
  DeskController& operator=(const DeskController&) = delete;

  // Reads the list and the store, picks the reader and starts waiting for
  // the first tag; once per controller. False with `why` when the list
  // cannot be read.
  bool Open(const DeskOptions& options, std::string* why);

  // The user's intents.
  void WriteNow();     // Enter: the selected row (or the current one) onto the tag lying there
  void StopWaiting();  // Esc: no wait until WriteNow
  void Skip();
  void Back();
  void Retry();    // the selected row
  void Void();     // the selected written row back to waiting, on purpose
  void CheckIn();  // the selected row is checked in without a tag
  // Finds rows by any cell, case and accents aside, and shows them.
  void Find(const std::string& query);
  // A found row (or any row not written) becomes the next badge; after it
  // the desk goes back to list order.
  void TakeRow(int row);
  void SelectRow(int row);                            // -1: none
  void EditRow(int row, const std::string lines[3]);  // a row's new lines
  void ExportFailed();                                // asks where, then exports
  void SetWipe(bool on);                              // clear the rest of each tag
  void ChooseReader(int index);                       // of the readers shown
  void PickColumns(const int columns[3]);             // lines 1 to 3 from these columns
  void Close();                                       // no more waiting or writing

  const DeskModel& model() const { return model_; }
  std::string StorePath() const;
  // The readers are still being listed (the desk waits for no tag yet).
  bool Listing() const { return listing_; }
  // Exports the rows to do again to `path`; false with `why`.
  bool ExportFailed(const std::string& path, std::string* why);

 private:
  static constexpr int kAllRows = -2;
  // Lists the readers on the lister's thread and takes the one `wanted`;
  // `then` follows on this thread when one was taken.
  void ListReaders(const std::string& wanted, std::function<void()> then);
  bool ReadersListed(bool ok, const std::vector<std::string>& names, const std::string& why,
                     const std::string& wanted);
  void StartSource();
  void Arm(bool now);
  // The source's events, on the controller's thread.
  void TakeMail();
  void OnTag(const TagEvent& e);
  // A badge's outcome into the model and the store; false with `why` when
  // the store could not keep it.
  bool Settle(const TagEvent& done, std::string* why);
  // A row's change that is not a tag's outcome into the store; when it
  // cannot be kept the desk stops writing and says so.
  void Keep(int row, DeskStore::Change change);
  void StoreDown(const std::string& why, int held = 0);
  // A written row back to waiting, kept in the store and shown; false when
  // it is not written, or (said) when the store cannot keep the change.
  bool VoidRow(int row, std::string* uid);
  // Another desk on a shared store changed the list: its rows read again.
  void Reload();
  // A written row is said so (it changes only by Void); true then.
  bool SaidWritten(int row);
  // `row` made current for the next badge and kept; false when it is
  // written (said) or cannot be written.
  bool Take(int row);
  // The selected row, if any, made current for Enter.
  bool TakeSelected();
  void AskWriteOver(const TagEvent& e);
  // Rows `changed` and the current ones (or all) to the view, then the
  // counts, the next name and what can be done.
  void Show(int changed);
  RowShown Shown(int row) const;
  void Say(const Status& status) { view_.ShowStatus(status); }
  // What the store kept restored on the rows; how many. Entries that cannot
  // be read are named in `skipped`; `keepEdits` false: the rows' lines stay
  // as the columns give them.
  // `failed`: why nothing could be read, when so.
  int Recall(std::vector<std::string>* skipped, bool keepEdits, std::string* failed = nullptr);
  void ShowColumns();

  DeskView& view_;
  Parts parts_;
  DeskModel model_;
  DeskOptions options_;
  std::unique_ptr<DeskStore> store_;
  // The source's events wait here for the controller's thread.
  std::mutex mailLock_;
  std::deque<TagEvent> mail_;
  std::unique_ptr<TagSource> source_;
  std::vector<std::string> readers_;
  std::string reader_;     // the reader waited on; "" when none is taken
  bool stopped_ = false;   // Esc: no wait until WriteNow
  bool readOnly_ = false;  // another desk has the list: this one shows it
  std::string over_;       // the tag the user let the next badge write over
  bool wipe_ = false;
  bool writing_ = false;  // a tag is being written
  // The store is out of reach: the desk goes on once it is back (`resume_`:
  // it was waiting for tags when it went).
  bool lost_ = false, resume_ = false;
  int selected_ = -1;      // the row the view has selected
  int shownCurrent_ = -1;  // the row the view shows as current
  // What posted closures and late answers hold on to: empty once the
  // controller is gone.
  std::shared_ptr<DeskController> life_;
  bool listing_ = false;  // the readers are being listed
  // Last, so it stops first: nothing it posts reaches a controller half gone.
  scard::CardSession lister_{[this](std::function<void()> f) { parts_.post(std::move(f)); }};
};

}  // namespace desk
