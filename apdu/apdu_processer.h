// Turns APDU text (one APDU, a ';' list or the path of a script file) into
// the APDUs to send and the responses the script expects.
#pragma once

#include <string>
#include <vector>

#include "base/collections.h"

class CApduProcesser {
 public:
  CApduProcesser();
  virtual ~CApduProcesser();

  int ParseApdu(char* pszText);
  int ParseFile(const char* pszPath);
  // A script's text, as ParseFile reads it from the file.
  int ParseScript(const std::string& data);
  int ParseList(char* pszText);
  int ParseItem(const char* pszPiece);
  int GetCount() const;
  const char* GetApdu(int i);
  const char* GetExpect(int i);

  static constexpr int kMaxPiece = 1024;

  // Beyond the hex: "# ..." lines and "// ..." tails are comments, ';' and
  // all; a piece with an odd number of hex digits, or none, is not sent and
  // is named here with its line (or its place in a list), as is an
  // expected-response line written otherwise than "# exp: ", and expected
  // responses beyond the last APDU (an APDU line lost) make the text one
  // with a piece that cannot be sent.
  const std::vector<std::string>& Notes() const { return m_notes; }
  bool Dropped() const { return m_dropped; }
  // A "reset" line: the card is reset before APDU i (i == GetCount(): after
  // the last). In order.
  const std::vector<int>& Resets() const { return m_resets; }

  CStringArray m_arrApdu;
  CStringArray m_arrExpect;
  char m_szBuffer[1024];
  // One more than a piece, so 1024 hex digits read back whole.
  char m_szExpect[kMaxPiece + 1];
  char m_szApdu[kMaxPiece + 1];

 private:
  void Note(const std::string& what);
  void NoteUnpaired();
  std::vector<std::string> m_notes;
  std::vector<int> m_resets;
  bool m_dropped = false;
  int m_nLine = 0;   // the script line being read; 0 for APDU text
  int m_nPiece = 0;  // the piece of a list being read
};

// A script larger than this is refused before it is read.
constexpr long long kMaxScriptBytes = 16ll << 20;

// True when the text names a script file: an absolute path, or a drive letter.
bool IsScriptPath(const char* pszText);
