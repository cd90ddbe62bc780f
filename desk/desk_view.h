// What the badge desk shows, as a front (a Qt window, a Win32 one, a test)
// is told it by the desk's controller. A front shows and asks; the rules and
// the words are the controller's (desk_text.h words what it is given).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desk/desk_model.h"
#include "scard/card_monitor.h"
#include "scard/reader_choice.h"

namespace desk {

// What the status line says, as a code; its arguments are in Status. The
// fields each code uses are named after it.
enum class DeskStatus {
  kNone,
  kLogUnreadable,   // reason
  kNoReader,        // reason
  kReaderNotTaken,  // pick, name (the reader asked for), readers
  kOpened,          // before (rows the store had), cannot (rows that cannot be written)
  kLayTag,          // reader, line, name, now, notes
  kWaitNote,        // note, reader
  kNoUid,           // reader, sw
  kWriting,         // line (0: not a row of the list), uid
  kKnownTag,        // uid, heldLine (0: not known), line
  kBadge,           // line, name, state, verified, reason, uid, logged, place, next
  kNotChanged,      // reason
  kCannotYet,       // line, reason
  kNotWaiting,      //
  kRetryWhich,      //
  kExported,        // place (the file)
  kNotExported,     // reason
  kReadOnly,        // name (the desk that has the list), place (the store)
  kStoreDown,       // reason
  kStoreLost,       // reason, line (a badge kept back until the store is back; 0: none)
  kStoreBack,       // line and name (the next badge; 0: none), next (kStopped: not waiting)
  kWrittenAlready,  // line, uid
  kVoided,          // line, uid
  kVoidWhich,       //
  kKeptTag,         // uid
  // uid, heldLine (0: not a row now), name (its badge), line, other (the
  // badge asked for)
  kWriteOverQuestion,
  kFound,         // name (the query), count (rows found), line (the first's)
  kCheckedIn,     // line
  kCheckInWhich,  //
  kElsewhere,     // reason (what another desk has), line and name (the next badge; 0: none)
};

struct Status {
  enum class Next {
    kStopped,  // the desk does not wait: nothing follows
    kLine,     // nextLine is the next badge
    kNone,     // no row is current
  };
  DeskStatus code = DeskStatus::kNone;
  int line = 0;  // a row's line in the file
  int heldLine = 0;
  int nextLine = 0;
  int before = 0, cannot = 0;
  int readers = 0;
  int sw = 0;
  bool now = false;  // the tag lying there is written
  bool verified = false;
  bool logged = true;  // the store took the badge
  RowState state = RowState::kWaiting;
  Next next = Next::kStopped;
  scard::WaitNote note = scard::WaitNote::kHeld;
  scard::ReaderPick pick = scard::ReaderPick::kFound;
  // Defaults of their own, so a status names only the fields its code uses.
  std::string uid = {}, name = {}, reader = {}, reason = {}, notes = {}, place = {};
  int skipped = 0;         // entries of the store that could not be read (named in notes)
  std::string other = {};  // a second name or reason, as the code says
  int count = 0;

  bool operator==(const Status&) const = default;
};

// A row of the list as the table shows it.
struct RowShown {
  int row = 0;           // the model's index
  int line = 0;          // the file's line
  std::string lines[3];  // as shown (ShowText)
  RowState state = RowState::kWaiting;
  std::string stateText;  // the state in words, as shown
  // The lines as they go onto the tag, where a closest form changed them
  // (as shown); "" when they go on as they are.
  std::string onTag;
  bool current = false;   // the next badge
  bool editable = false;  // its lines can be edited
};

// The counts, the progress, the next badge and what can be done now.
struct DeskProgress {
  DeskCounts counts;
  int current = -1;       // the model's row of the next badge, -1 when none
  std::string next = {};  // its name, as shown; "" when none
  bool canWrite = false, canExport = false;
  bool canPick = false;  // the columns can still change: no row is written, no tag is being
};

enum class DeskQuestion {
  kExportPath,  // where the rows to do again go; the answer is a path, "" for none
  // A tag holds a badge of the list: the question's text comes as the
  // suggestion; the answer is "over" to write over it, "" to keep it.
  kWriteOver,
};

class DeskView {
 public:
  virtual ~DeskView() = default;
  // The list the desk works on, by its name, and where it keeps the badges
  // (StoreText: the log's name, or the shared store).
  virtual void ShowPlace(const std::string& list, const std::string& store) = 0;
  // `total` rows in all; `rows` are those to show again (all of them when
  // the desk opens).
  virtual void ShowRows(int total, const std::vector<RowShown>& rows) = 0;
  // Every row changed (the desk opens, the columns change): `row` makes
  // each on demand while the controller lives, so a long list need not be
  // made at once.
  virtual void ShowAllRows(int total, std::function<RowShown(int)> row) {
    std::vector<RowShown> rows;
    rows.reserve(total);
    for (int r = 0; r < total; ++r) rows.push_back(row(r));
    ShowRows(total, rows);
  }
  virtual void ShowProgress(const DeskProgress& progress) = 0;
  virtual void ShowStatus(const Status& status) = 0;
  virtual void ShowReaders(const std::vector<std::string>& names, int selected) = 0;
  virtual void ShowWipe(bool on) = 0;
  // A tag's outcome for `row`, for the front to confirm (a flash, a sound).
  virtual void Confirm(int row, RowState state) {
    (void)row;
    (void)state;
  }
  // The rows a find matched, in list order (empty: none, or no query).
  virtual void ShowFound(const std::vector<int>& rows) = 0;
  // The list's columns by name (the header's, or "Column 1"...) and the
  // ones lines 1 to 3 come from.
  virtual void ShowColumns(const std::vector<std::string>& names, const int picked[3]) {
    (void)names;
    (void)picked;
  }
  // Asks the user; `answer` hears the answer, now or later.
  virtual void Ask(DeskQuestion question, const std::string& suggested,
                   std::function<void(const std::string& answer)> answer) = 0;
};

}  // namespace desk
