/*
 * Turns a PC/SC result code into English words. A code is looked up by its distance from the start
 * of one of three runs, then handed to scard::SystemResultWords, and gets a fixed text when that
 * has none either. WithResultText builds on this lookup to append the words to a caller's sentence
 * in brackets.
 */
#include "scard/result_text.h"

#include <cstdint>

#include "scard/pcsc_api.h"

namespace {

// Three runs of consecutive codes; index = code - first code of the run.
const char* const kRun1[] = {
    "An internal consistency check failed.",
    "The action was cancelled by an SCardCancel request.",
    "The supplied handle was invalid.",
    "One or more of the supplied parameters could not be properly interpreted.",
    "Registry startup information is missing or invalid.",
    "Not enough memory available to complete this command.",
    "An internal consistency timer has expired.",
    "The data buffer to receive returned data is too small for the returned data.",
    "The specified reader name is not recognized.",
    "The user-specified timeout value has expired.",
    "The card cannot be accessed because of other connections outstanding.",
    "The operation requires a smart card but no smart card is currently in the device.",
    "The specified card name is not recognized.",
    "The system could not dispose of the media in the requested manner.",
    "The requested protocols are incompatible with the protocol currently in use with the card.",
    "The reader or card is not ready to accept commands.",
    // Windows-1252 0x92 is the right single quotation mark.
    "One or more of the supplied parameters\x92 values could not be properly interpreted.",
    "The action was cancelled by the system presumably to log off or shut down.",
    "An internal communications error has been detected.",
    "An internal error has been detected but the source is unknown.",
    "An ATR obtained from the registry is not a valid ATR string.",
    "An attempt was made to end a non-existent transaction.",
    "The specified reader is not currently available for use.",
};
const char* const kRun2[] = {
    "The PCI Receive buffer was too small.",
    "The reader driver does not meet minimal requirements for support.",
    "The reader driver didn't produce a unique reader name.",
    "The smart card does not meet minimal requirements for support.",
    "The Smart card resource manager is not running.",
    "The Smart card resource manager has shut down.",
};
const char* const kRun3[] = {
    "The reader cannot communicate with the card due to ATR configuration conflicts.",
    "The card is not responding to a reset.",
    "Power has been removed from the card so that further communication is not possible.",
    "The card has been reset so any shared state information is invalid.",
    "The card has been removed so that further communication is not possible.",
};

struct Run {
  uint32_t first;
  const char* const* texts;
  uint32_t count;
};
// kRun1 has 23 rows and so ends at 0x80100017, while kRun2 starts at 0x80100019: 0x80100018 lies
// in no run and goes to the platform's words. A row added or removed inside a run shifts the text
// of the codes after it.
const Run kRuns[] = {
    {0x80100001u, kRun1, sizeof kRun1 / sizeof *kRun1},
    {0x80100019u, kRun2, sizeof kRun2 / sizeof *kRun2},
    {0x80100065u, kRun3, sizeof kRun3 / sizeof *kRun3},
};

}  // namespace

namespace {
std::string NoStop(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}
}  // namespace

// Both parts lose their trailing stops and spaces first: "Reset failed." with 0x80100066 becomes
// "Reset failed (The card is not responding to a reset)".
std::string WithResultText(const std::string& text, int32_t lResult) {
  std::string out = NoStop(text);
  if (lResult != 0) out += " (" + NoStop(ResultText(lResult)) + ")";
  return out;
}

const char* ResultText(int32_t lResult) {
  if (lResult == 0) return "OK";
  // Unsigned, because these codes are negative as int32_t and would compare wrongly with the runs.
  // Where LONG has 64 bits, the later cast also keeps 0x8010xxxx positive instead of extending the
  // sign.
  uint32_t code = static_cast<uint32_t>(lResult);
  // The first test keeps the subtraction from wrapping below zero. 0x80100009 is 8 past kRun1's
  // start and picks its ninth row, the unrecognized reader name.
  for (const Run& r : kRuns)
    if (code >= r.first && code - r.first < r.count) return r.texts[code - r.first];
  // A code the table lacks gets the platform's own words where it has any.
  const char* words = scard::SystemResultWords(static_cast<LONG>(code));
  return *words ? words : "Unknown error code.";
}
