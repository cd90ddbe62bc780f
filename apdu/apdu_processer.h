// Turns APDU text (one APDU, a ';' list or the path of a script file) into
// the APDUs to send and the responses the script expects.
#pragma once

#include <string>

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

  CStringArray m_arrApdu;
  CStringArray m_arrExpect;
  char m_szBuffer[1024];
  // One more than a piece, so 1024 hex digits read back whole.
  char m_szExpect[kMaxPiece + 1];
  char m_szApdu[kMaxPiece + 1];
};

// A script larger than this is refused before it is read.
constexpr long long kMaxScriptBytes = 16ll << 20;

// True when the text names a script file: an absolute path, or a drive letter.
bool IsScriptPath(const char* pszText);
