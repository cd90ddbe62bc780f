// Latin letters for Greek and Russian names without ICU: where the platform
// has no ICU to load (Wine; Windows before 1903), names are written as ICU's
// Greek-Latin/UNGEGN and Russian-Latin/BGN write them (Eleni, Evangelou,
// Bampis; Yuliya, Shchukina), in ASCII. Other scripts need ICU.
#pragma once

#include <string>

namespace badge {

// `text` (one word, or letters of one script) in Latin letters; false when
// it holds anything but Greek or Russian letters.
bool BuiltinLatin(const std::u32string& text, std::u32string* latin);
// "Greek" or "Cyrillic" when all of `text` is written in it, else "".
std::string BuiltinScriptName(const std::u32string& text);

}  // namespace badge
