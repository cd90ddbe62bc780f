#include "badge/latin.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "badge/icu_api.h"
#include "badge/latin_builtin.h"
#include "base/platform_library.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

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

// UTF-16 for ICU and Windows; false for what is no Unicode character.
bool ToUtf16(const std::u32string& text, std::u16string* out) {
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    if (c < 0x10000) {
      *out += static_cast<char16_t>(c);
    } else {
      *out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return true;
}

template <typename C>
std::u32string FromUtf16(const C* s, int32_t length) {
  std::u32string out;
  for (int32_t i = 0; i < length; ++i) {
    char32_t c = static_cast<char16_t>(s[i]);
    const char32_t next = i + 1 < length ? static_cast<char16_t>(s[i + 1]) : 0;
    if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    }
    out += c;
  }
  return out;
}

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

#ifdef _WIN32
using Normalize = decltype(&NormalizeString);

// Looked up at the first text that may need composing: no start pays for it.
Normalize FindNormalize() {
  static const Normalize fn = [] {
    Normalize f = platform::LateFind<Normalize>("kernel32.dll", "NormalizeString");
    return f ? f : platform::LateFind<Normalize>("normaliz.dll", "NormalizeString");
  }();
  return fn;
}

bool Compose(const std::u16string& in, std::u32string* out) {
  const Normalize normalize = FindNormalize();
  if (!normalize) return false;
  const auto* src = reinterpret_cast<const wchar_t*>(in.data());
  const int n = static_cast<int>(in.size());
  // Windows' size is an estimate: when it falls short, the error says so.
  int size = normalize(NormalizationC, src, n, nullptr, 0);
  for (int attempt = 0; attempt < 3 && size > 0; ++attempt) {
    std::vector<wchar_t> buf(static_cast<size_t>(size));
    const int got = normalize(NormalizationC, src, n, buf.data(), size);
    if (got > 0) {
      *out = FromUtf16(buf.data(), got);
      return true;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    size = std::max(-got, size * 2);
  }
  return false;
}
#else
struct Nfc {
  decltype(&unorm2_normalize) normalize = nullptr;
  const UNormalizer2* nfc = nullptr;
};

// unorm2 is in ICU's common library, which the transliterators' one loads;
// no transliterator is opened for it (composing is cheap, opening one is not).
const Nfc* LoadNfc() {
  static const Nfc* nfc = []() -> const Nfc* {
    void* lib = platform::OpenLibrary(g_soname);
    if (!lib) return nullptr;
    static Nfc loaded;
    decltype(&unorm2_getNFCInstance) instance = nullptr;
    if (!platform::Find(lib, CORVANE_ICU_SYMBOL(unorm2_getNFCInstance), &instance) ||
        !platform::Find(lib, CORVANE_ICU_SYMBOL(unorm2_normalize), &loaded.normalize)) {
      platform::CloseLibrary(lib);
      return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    loaded.nfc = instance(&status);
    return U_FAILURE(status) || !loaded.nfc ? nullptr : &loaded;
  }();
  return nfc;
}

bool Compose(const std::u16string& in, std::u32string* out) {
  const Nfc* icu = LoadNfc();
  if (!icu) return false;
  // Composing seldom lengthens text; when it does, once more at ICU's size.
  std::vector<UChar> buf(in.size() + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t got = icu->normalize(icu->nfc, in.data(), static_cast<int32_t>(in.size()),
                                       buf.data(), static_cast<int32_t>(buf.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buf.resize(static_cast<size_t>(got) + 16);
      continue;
    }
    if (U_FAILURE(status) || got < 0 || static_cast<size_t>(got) > buf.size()) return false;
    *out = FromUtf16(buf.data(), got);
    return true;
  }
  return false;
}
#endif

}  // namespace

std::u32string Composed(const std::u32string& text) {
  // Only a combining mark composes with the letter before it: a name without
  // one (most, and the euro sign or a dash too) loads no library.
  auto combining = [](char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
  };
  if (std::none_of(text.begin(), text.end(), combining)) return text;
  std::u16string in;
  std::u32string out;
  if (!ToUtf16(text, &in) || !Compose(in, &out)) return text;
  return out;
}

void SetLatinLibrary(const char* soname) { g_soname = soname; }

bool HasIcu() { return Load() != nullptr; }

bool ToLatin(const std::u32string& text, std::u32string* latin) {
  latin->clear();
  if (text.empty()) return false;
  Icu* icu = Load();
  if (!icu) return kBuiltinWithoutIcu && BuiltinLatin(text, latin);
  std::u16string in;
  if (!ToUtf16(text, &in)) return false;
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
  *latin = FromUtf16(buf.data(), length);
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
