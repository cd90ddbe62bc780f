// Which reader a user means by an index or a part of its name: the one rule
// for the command line and the badge desk. An unknown or ambiguous name is
// refused, never replaced by another reader.
#pragma once

#include <string>
#include <vector>

namespace scard {

enum class ReaderPick {
  kFound,        // `index` is the reader
  kNoSuchIndex,  // digits beyond the readers there are
  kNoMatch,      // no name holds the text
  kAmbiguous,    // more than one name holds it
};

struct ReaderChoice {
  ReaderPick pick = ReaderPick::kNoMatch;
  int index = -1;
};

// Digits are an index; other text is a whole name or a unique part of one,
// case ignored. An empty text is the first reader.
ReaderChoice ChooseReader(const std::vector<std::string>& names, const std::string& wanted);

// Why a choice found no reader, as a sentence without the program's name.
std::string ReaderChoiceText(ReaderPick pick, const std::string& wanted, int readers);

}  // namespace scard
