// Latin letters for text in other scripts (Greek, Cyrillic, Arabic, Han...),
// from ICU's transliterators. ICU is loaded on the first text that needs it:
// its libraries would add several milliseconds to every start of
// corvane-cli, and most names never need them.
#pragma once

#include <string>

namespace badge {

// `text` in Latin letters, UTF-32 as it came; false when ICU cannot be
// loaded or gives nothing. Safe from any thread.
bool ToLatin(const std::u32string& text, std::u32string* latin);
// "Greek", "Cyrillic": the script all of `text` is written in, "" when
// there are several or ICU is not loaded.
std::string ScriptName(const std::u32string& text);
// Before the first use only: loads this library in place of ICU's (a
// missing one shows what a system without ICU does).
void SetLatinLibrary(const char* soname);
// Whether ICU is there, loading it if need be. Without it the Windows build
// still writes Greek and Russian names (badge/latin_builtin.h); other
// scripts, and every script on Linux, need it.
bool HasIcu();
// `text` composed (NFC: o and U+0308 as ö), as the code table and the close
// forms know letters; macOS, PDFs and web forms give decomposed text. ICU's
// on Linux, Windows' own NormalizeString on Windows; the text as it is where
// neither can be loaded. Text without a combining mark is composed already:
// no library is loaded for it.
std::u32string Composed(const std::u32string& text);

}  // namespace badge
