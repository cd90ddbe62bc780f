// Where the badge desk keeps what each tag came to, and finds it again when
// the desk opens once more on the same list.
#pragma once

#include <string>
#include <vector>

#include "desk/desk_model.h"

namespace desk {

class DeskStore {
 public:
  virtual ~DeskStore() = default;
  // Where it lives, for the user: a file's path.
  virtual std::string Where() const = 0;
  // Keeps what `row` came to on the reader (its state, UID, lines and
  // notes). False when it could not be kept.
  virtual bool Record(const std::string& reader, const DeskRow& row) = 0;
  // What was kept before, oldest first; false with `why` when it is there
  // but cannot be read. Lines come in the store's form (see Kept).
  virtual bool Recall(std::vector<Recorded>* recorded, std::string* why) = 0;
  // A row's line as the store keeps it, to be matched with a recalled one.
  virtual std::string Kept(const std::string& line) const = 0;
};

}  // namespace desk
