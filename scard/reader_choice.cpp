#include "scard/reader_choice.h"

#include <cctype>

#include "base/ansi.h"

namespace scard {

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

ReaderChoice ChooseReader(const std::vector<std::string>& names, const std::string& wanted) {
  const int n = static_cast<int>(names.size());
  if (n == 0) return {ReaderPick::kNoMatch, -1};
  if (wanted.empty()) return {ReaderPick::kFound, 0};
  if (wanted.find_first_not_of("0123456789") == std::string::npos) {
    // However many digits: a long one is no index of ours.
    if (wanted.size() < 6 && std::stoi(wanted) < n) return {ReaderPick::kFound, std::stoi(wanted)};
    return {ReaderPick::kNoSuchIndex, -1};
  }
  // A name is matched as the service gives it and as it is shown (U+001B
  // for an escape), so what a listing printed can be typed back.
  const std::string want = Lower(wanted);
  int hit = -1, hits = 0;
  for (int i = 0; i < n; ++i) {
    const std::string name = Lower(names[i]), shown = Lower(base::ShowText(names[i]));
    if (name == want || shown == want) return {ReaderPick::kFound, i};
    if ((name.find(want) != std::string::npos || shown.find(want) != std::string::npos) &&
        hits++ == 0)
      hit = i;
  }
  if (hits == 1) return {ReaderPick::kFound, hit};
  return {hits ? ReaderPick::kAmbiguous : ReaderPick::kNoMatch, -1};
}

std::string ReaderChoiceText(ReaderPick pick, const std::string& wanted, int readers) {
  switch (pick) {
    case ReaderPick::kFound:
      return "";
    case ReaderPick::kNoSuchIndex:
      return "there is no reader " + wanted + "; " + std::to_string(readers) +
             (readers == 1 ? " reader is" : " readers are") + " attached.";
    case ReaderPick::kNoMatch:
      return "no reader name holds \"" + wanted + "\".";
    case ReaderPick::kAmbiguous:
      return "more than one reader name holds \"" + wanted + "\".";
  }
  return "";
}

}  // namespace scard
