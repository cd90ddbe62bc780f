#include "scard/pcsc_api.h"

#include <cstring>

#ifdef _WIN32
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/platform_win.h"
#endif

namespace scard {

namespace {

// pcsc-lite's state bits (its <pcsclite.h>), the same whichever header
// names them.
enum : DWORD {
  kAbsent = 0x0002,
  kPresent = 0x0004,
  kSwallowed = 0x0008,
  kPowered = 0x0010,
  kNegotiable = 0x0020,
  kSpecific = 0x0040,
};

// The dialog logic counts in the enumerated states, taking the most advanced
// bit. pcsc-lite never sets kSpecific: a powered card whose connection has
// an active protocol has its protocol set all the same.
unsigned long FromBits(DWORD bits, DWORD protocol) {
  if (bits & kSpecific) return 6;
  if ((bits & kPowered) &&
      (protocol & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1 | SCARD_PROTOCOL_RAW)))
    return 6;
  if (bits & kNegotiable) return 5;
  if (bits & kPowered) return 4;
  if (bits & kSwallowed) return 3;
  if (bits & kPresent) return 2;
  if (bits & kAbsent) return 1;
  return 0;
}

}  // namespace

#ifdef _WIN32
unsigned long EnumeratedState(DWORD state, DWORD protocol) {
  // Windows gives the enumerated state; Wine passes pcsc-lite's bits on,
  // with its event counter in the top half. A connected card always has
  // the present and powered bits, so bits never read as 0 to 6.
  if (state <= 6) return state;
  return FromBits(state & 0xFFFF, protocol);
}
#else
unsigned long EnumeratedState(DWORD state, DWORD protocol) { return FromBits(state, protocol); }
#endif

#ifdef _WIN32
const char* SystemResultWords(LONG code) {
  // The system's message table, as the user's language has it, kept per code
  // so the pointer stays valid.
  static std::mutex lock;
  static std::unordered_map<LONG, std::string> known;
  std::lock_guard<std::mutex> guard(lock);
  auto it = known.find(code);
  if (it != known.end()) return it->second.c_str();
  std::string words = platform::SystemErrorText(static_cast<DWORD>(code));
  // Its stand-in for a code without a text.
  if (words.rfind("error ", 0) == 0) words.clear();
  return known.emplace(code, words.empty() ? "" : words + ".").first->second.c_str();
}
#else
const char* SystemResultWords(LONG code) {
  const char* words = pcsc_stringify_error(code);
  // pcsc-lite's text for a code it does not know.
  if (!words || strncmp(words, "Unknown error", 13) == 0) return "";
  return words;
}
#endif

}  // namespace scard
