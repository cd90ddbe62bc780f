// Running parsed APDU text over the card manager: the words and trace lines
// the dialog's APDU command and the command line share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apdu/apdu_processer.h"
#include "scard/sc_cardmgr.h"

namespace apdu {

inline constexpr char kApduEmptyText[] = "Please Input Apdu.";
inline constexpr char kApduInvalidText[] = "Your Apdu is invalid.";
inline constexpr char kApduErrorText[] = "Your APDU is error!     ";
inline constexpr char kApduPrompt[] = "\n\nPress any key to continue...";
// Room for the APDU text with its terminator: a longer text is refused.
inline constexpr int kApduTextSize = 1024;

// Parses APDU text (one APDU, a ';' list or a script path) into `parser`.
// Returns the words for a text that cannot run, or "" when it can.
std::string ParseApduText(const std::string& text, CApduProcesser& parser);

struct ApduSend {
  bool sent = false;  // a response came
  // The APDU reached the card, answered or not: one without an answer may
  // still have been carried out.
  bool transmitted = false;
  int statusWord = 0;
  std::string response;  // hex text without the status word
  std::string text;      // "%s(%04X)", or "\n %s << " with the failure text
  int32_t result = 0;    // the PC/SC code of a failed send
  std::string failure;   // the card manager's words for a failed send
};
ApduSend SendApdu(CSCardmgr& cardmgr, const char* apdu);
// The connected tag's UID (GET DATA, FF CA), hex; "" when it gives none
// (`sw`, optional, gets the status word it gave instead). False when no
// answer came at all (the tag left).
bool ReadUid(CSCardmgr& cardmgr, std::string* uid, int* sw = nullptr);
// The UID a tag is known by, for telling one tag from the next: a refused
// answer is asked again (twice) before the tag counts as one without a UID.
bool ReadTagUid(CSCardmgr& cardmgr, std::string* uid, int* sw);

// Where a batch's trace goes and how it waits for the user.
class ApduTrace {
 public:
  virtual ~ApduTrace() = default;
  virtual void Print(const std::string& text) = 0;
  // False when the user can no longer answer (the console went away): the
  // batch then ends.
  virtual bool WaitForKey() = 0;
  // Whether the last WaitForKey really waits for a key: only then is the
  // user asked to press one.
  virtual bool WaitsForKey() const { return true; }
  // A script's reset was done: the new ATR in hex, or the PC/SC code of the
  // failure (the trace has its words already).
  virtual void ResetDone(const std::string& /*atr*/, int32_t /*failure*/) {}
};

// Sends every APDU of the parser in order, tracing each; stops at the first
// failed send, or at a step wait nobody can answer. Returns true when all
// were sent; `last` gets the last send.
bool RunApduBatch(CSCardmgr& cardmgr, CApduProcesser& parser, bool bStepMode, ApduTrace& trace,
                  ApduSend* last = nullptr, std::vector<ApduSend>* sends = nullptr);

// Whether a response meets a script's "# exp:" text: the status word, the
// response data, or both, in hex (spaces and case do not matter).
bool ExpectMet(const char* expect, const ApduSend& s);

}  // namespace apdu
