// Where the badge desk keeps what each tag came to, and finds it again when
// the desk opens once more on the same list.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desk/desk_model.h"

namespace desk {

class DeskStore {
 public:
  enum class Change {
    kOutcome,  // what a tag came to
    kVoid,     // a written row back to waiting; the row as it was written
    kOther,    // an edit, a skip, a row made current again
  };

  virtual ~DeskStore() = default;
  // Where it lives, for the user: a file's path.
  virtual std::string Where() const = 0;
  // Takes the list for this desk. False with `holder` naming the desk that
  // has it: this one then only shows the list.
  virtual bool Take(std::string* holder) = 0;
  // Before the first page of `row`'s badge goes onto tag `uid`, on the tag
  // source's thread: keeps that the row is being written. False with `why`
  // when it cannot, and then the tag is not written.
  virtual bool Claim(const std::string& reader, const DeskRow& row, const std::string& uid,
                     std::string* why) = 0;
  // Keeps a row's change (its state, UID, lines and notes). False with
  // `why` when it could not be kept.
  virtual bool Record(const std::string& reader, const DeskRow& row, Change change,
                      std::string* why) = 0;
  // What was kept before, oldest first; entries that cannot be read are
  // named in `skipped` and left out. False with `why` when nothing can be
  // read. Lines come in the store's form (see Kept).
  virtual bool Recall(std::vector<Recorded>* recorded, std::vector<std::string>* skipped,
                      std::string* why) = 0;
  // A row's line as the store keeps it, to be matched with a recalled one.
  virtual std::string Kept(const std::string& line) const = 0;
  // Rows restored from an older store that did not name them, kept again in
  // the store's own form. False with `why`.
  virtual bool Adopt(const std::vector<DeskRow>& rows, std::string* why) = 0;
  // The list as this desk read it (DeskModel::version) and the columns the
  // badges' lines come from, before Recall and whenever the columns change:
  // a store that names rows by their lines keeps both with each change, so
  // that once the list changed its lines are read as that version's, and a
  // reopened desk writes with the columns its badges were written with.
  virtual void SetListVersion(const std::string& version, const int columns[3]) {
    (void)version;
    (void)columns;
  }

  // A store several desks share. `changed` is called, on a thread of the
  // store's, when another desk changed the list (or a row it was writing is
  // free again); the desk then reads the rows again with Recall. Called at
  // most once; the store stops calling before it goes.
  virtual void Watch(std::function<void()> changed) { (void)changed; }
  // After Claim refused the row on `line`: true when it refused because the
  // row (or the tag) is another desk's, so this desk reads the rows again
  // and goes on with the next one instead of stopping. Asked once per
  // refusal.
  virtual bool Elsewhere(int line) {
    (void)line;
    return false;
  }
  // After a call failed: true when the store was out of reach. It then
  // keeps the changes it could not, tries again by itself and calls
  // Watch's `changed` once it is back.
  virtual bool Lost() { return false; }
};

}  // namespace desk
