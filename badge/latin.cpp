#include "badge/latin.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "badge/icu_api.h"
#include "badge/latin_builtin.h"
#include "base/platform_library.h"

namespace badge {

namespace {

const char* g_soname = CORVANE_ICU_LIBRARY;

#ifdef _WIN32
// Where Windows has no ICU (before 1903; Wine), Greek and Russian names
// still take ICU's Latin letters, from the built-in rules.
constexpr bool kBuiltinWithoutIcu = true;
#else
// Linux has ICU as a package; without it such names are refused.
constexpr bool kBuiltinWithoutIcu = false;
#endif

// Greek and Russian as names are written in Latin letters today (Eleni,
// Shchukin, Yuliya), without the marks the soft and hard signs would leave;
// every other script in ICU's own Latin form; then everything in ASCII.
const char16_t kRules[] =
    u":: Greek-Latin/UNGEGN; :: Russian-Latin/BGN; [\\u02B9\\u02BA\\u00B7] > ;"
    u" :: Any-Latin; :: Latin-ASCII;";

struct Icu {
  decltype(&utrans_transUChars) trans = nullptr;
  decltype(&uscript_getScript) script = nullptr;
  decltype(&uscript_getName) name = nullptr;
  UTransliterator* latin = nullptr;  // one for the process: opening one takes tens of ms
  std::mutex lock;                   // a transliterator is not for two threads at once
};

// Loaded at the first need and kept; null when ICU is not there.
Icu* Load() {
  static Icu* icu = []() -> Icu* {
    void* lib = platform::OpenLibrary(g_soname);
    if (!lib) return nullptr;
    static Icu loaded;
    decltype(&utrans_openU) open = nullptr;
    using platform::Find;
    if (!Find(lib, CORVANE_ICU_SYMBOL(utrans_openU), &open) ||
        !Find(lib, CORVANE_ICU_SYMBOL(utrans_transUChars), &loaded.trans) ||
        !Find(lib, CORVANE_ICU_SYMBOL(uscript_getScript), &loaded.script) ||
        !Find(lib, CORVANE_ICU_SYMBOL(uscript_getName), &loaded.name)) {
      platform::CloseLibrary(lib);
      return nullptr;
    }
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    loaded.latin = open(u"Corvane-Latin", -1, UTRANS_FORWARD, kRules, -1, &where, &status);
    if (U_FAILURE(status) || !loaded.latin) return nullptr;
    return &loaded;
  }();
  return icu;
}

}  // namespace

void SetLatinLibrary(const char* soname) { g_soname = soname; }

bool HasIcu() { return Load() != nullptr; }

bool ToLatin(const std::u32string& text, std::u32string* latin) {
  latin->clear();
  if (text.empty()) return false;
  Icu* icu = Load();
  if (!icu) return kBuiltinWithoutIcu && BuiltinLatin(text, latin);
  std::u16string in;
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    if (c < 0x10000) {
      in += static_cast<char16_t>(c);
    } else {
      in += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      in += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  // Latin is longer than the letters it stands for (Щ as Shch, 梅 as mei);
  // when it outgrows the buffer, once more with the size ICU asks for.
  std::vector<char16_t> buf(in.size() * 6 + 16);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::copy(in.begin(), in.end(), buf.begin());
    length = static_cast<int32_t>(in.size());
    int32_t limit = length;
    status = U_ZERO_ERROR;
    {
      std::lock_guard<std::mutex> guard(icu->lock);
      icu->trans(icu->latin, buf.data(), &length, static_cast<int32_t>(buf.size()), 0, &limit,
                 &status);
    }
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    buf.resize(std::max<size_t>(buf.size() * 2, static_cast<size_t>(length) + 16));
  }
  if (U_FAILURE(status) || length <= 0 || static_cast<size_t>(length) > buf.size()) return false;
  for (int32_t i = 0; i < length; ++i) {
    char32_t c = buf[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && buf[i + 1] >= 0xDC00 && buf[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (buf[++i] - 0xDC00);
    *latin += c;
  }
  return true;
}

std::string ScriptName(const std::u32string& text) {
  Icu* icu = Load();
  if (!icu) return kBuiltinWithoutIcu ? BuiltinScriptName(text) : "";
  UScriptCode found = USCRIPT_INVALID_CODE;
  for (char32_t c : text) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode s = icu->script(static_cast<UChar32>(c), &status);
    if (U_FAILURE(status)) return "";
    if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED) continue;
    if (found != USCRIPT_INVALID_CODE && s != found) return "";
    found = s;
  }
  const char* name = found == USCRIPT_INVALID_CODE ? nullptr : icu->name(found);
  return name ? name : "";
}

}  // namespace badge
