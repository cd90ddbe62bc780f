#include "apdu/apdu_run.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "scard/result_text.h"

namespace apdu {

std::string ParseApduText(const std::string& text, CApduProcesser& parser) {
  if (text.empty()) return kApduEmptyText;
  // A cut APDU would be a different APDU: refuse what does not fit.
  if (text.size() >= static_cast<size_t>(kApduTextSize) || text.find('\0') != std::string::npos)
    return kApduInvalidText;
  // ParseList overwrites each ';' with a terminator, so the parser gets a writable copy and the
  // caller's text stays whole.
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  if (!parser.ParseApdu(buf.data())) return kApduInvalidText;
  return "";
}

ApduSend SendApdu(CSCardmgr& cardmgr, const char* apdu) {
  ApduSend out;
  // Room for the longest response and the longest failure text with its marks.
  char szResponse[kResponseHexSize] = {};
  char szMessage[(kResponseHexSize > kErrorSize ? kResponseHexSize : kErrorSize) + 16] = {};
  int nStatusWord = 0;
  const bool answered = cardmgr.Transmit(apdu, szResponse, &nStatusWord);
  out.transmitted = cardmgr.m_bTransmitted;
  if (answered) {
    snprintf(szMessage, sizeof szMessage, "%s(%04X)", szResponse, nStatusWord);
    out.sent = true;
    out.statusWord = nStatusWord;
    out.response = szResponse;
  } else {
    snprintf(szMessage, sizeof szMessage, "\n %s << ", cardmgr.m_szError);
    out.result = cardmgr.m_lTransmitResult;
    out.failure = cardmgr.m_szError;
  }
  out.text = szMessage;
  return out;
}

bool ReadUid(CSCardmgr& cardmgr, std::string* uid, int* sw) {
  const ApduSend s = SendApdu(cardmgr, "FFCA000000");
  *uid = s.sent && s.statusWord == 0x9000 ? s.response : "";
  if (sw) *sw = s.statusWord;
  return s.sent;
}

bool ReadTagUid(CSCardmgr& cardmgr, std::string* uid, int* sw) {
  bool answered = ReadUid(cardmgr, uid, sw);
  // At most three reads in all, 30 ms apart; a read without any answer ends the retries at once.
  for (int again = 0; answered && uid->empty() && again < 2; ++again) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    answered = ReadUid(cardmgr, uid, sw);
  }
  return answered;
}

bool ExpectMet(const char* expect, const ApduSend& s) {
  if (!s.sent) return false;
  std::string want;
  for (const char* p = expect; *p; ++p)
    if (*p != ' ' && *p != '\t') want += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  char sw[8];
  snprintf(sw, sizeof sw, "%04X", s.statusWord);
  // With response "0102" and status 9000, the texts "9000", "01 02 90 00" and "0102" all match.
  // The emptiness test keeps a blank expectation from matching an answer that is a status word
  // alone.
  return want == sw || want == s.response + sw || (!s.response.empty() && want == s.response);
}

namespace {

// A script's "reset": the card reset, its new ATR traced. False when it failed.
bool TraceReset(CSCardmgr& cardmgr, ApduTrace& trace) {
  char atr[kAtrHexSize] = {};
  trace.Print("\n\n --> reset.");
  const int32_t rv = cardmgr.WarmReset(atr);
  trace.ResetDone(rv == 0 ? atr : "", rv);
  if (rv != 0) {
    trace.Print("\n " + WithResultText("The card could not be reset", rv) + " << ");
    return false;
  }
  trace.Print(std::string("\n <-- ATR ") + atr + ".");
  return true;
}

}  // namespace

bool RunApduBatch(CSCardmgr& cardmgr, CApduProcesser& parser, bool bStepMode, ApduTrace& trace,
                  ApduSend* last, std::vector<ApduSend>* sends) {
  bool all = true;
  char line[kResponseHexSize + 32];
  // What of the text was not sent, before anything is.
  for (const std::string& note : parser.Notes()) trace.Print("\n !-- " + note + ".");
  const std::vector<int>& resets = parser.Resets();
  size_t nextReset = 0;
  // The extra pass at i == GetCount() serves resets after the last APDU: "reset;00A40000;reset"
  // holds one APDU and resets {0, 1}, and the second reset runs at i = 1.
  for (int i = 0; i <= parser.GetCount(); ++i) {
    for (; nextReset < resets.size() && resets[nextReset] == i; ++nextReset) {
      if (!TraceReset(cardmgr, trace)) {
        all = false;
        // This leaves only the loop over resets; `all` being false then ends the batch below.
        break;
      }
    }
    if (!all || i == parser.GetCount()) break;
    const std::string apdu = parser.GetApdu(i);
    snprintf(line, sizeof line, "\n\n --> %s.", apdu.c_str());
    trace.Print(line);
    ApduSend s = SendApdu(cardmgr, apdu.c_str());
    // A failed send is recorded too, before the batch stops.
    if (last) *last = s;
    if (sends) sends->push_back(s);
    if (!s.sent) {
      trace.Print(s.text);
      all = false;
      break;
    }
    snprintf(line, sizeof line, "\n <-- %s(%04X).", s.response.c_str(), s.statusWord);
    trace.Print(line);
    const char* expect = parser.GetExpect(i);
    // The expected response is only shown beside the answer; a mismatch changes neither the run
    // nor the return value.
    trace.Print(std::string("\n #-- ") + (expect ? expect : "(none)") + ".");
    if (bStepMode && !trace.WaitForKey()) return false;
  }
  // Reached after a failed send or reset as well, so the trace can be read before the caller
  // closes it.
  if (trace.WaitsForKey()) trace.Print(kApduPrompt);
  trace.WaitForKey();
  return all;
}

}  // namespace apdu
