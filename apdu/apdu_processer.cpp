#include "apdu/apdu_processer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/platform_file.h"

namespace {

const char kMarker[] = "# exp: ";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

void CopyUpper(char* out, size_t size, const std::string& in) {
  size_t n = in.size() < size - 1 ? in.size() : size - 1;
  for (size_t i = 0; i < n; ++i) {
    char c = in[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out[n] = '\0';
}

}  // namespace

bool IsScriptPath(const char* pszText) {
  return pszText[0] == '/' || (pszText[0] != '\0' && pszText[1] == ':');
}

CApduProcesser::CApduProcesser() {
  m_szBuffer[0] = '\0';
  m_szExpect[0] = '\0';
  m_szApdu[0] = '\0';
}

CApduProcesser::~CApduProcesser() = default;

int CApduProcesser::ParseApdu(char* pszText) {
  m_arrApdu.RemoveAll();
  m_nLine = m_nPiece = 0;
  if (IsScriptPath(pszText)) return ParseFile(pszText);
  const int result = strchr(pszText, ';') ? ParseList(pszText) : ParseItem(pszText);
  NoteUnpaired();
  return result;
}

void CApduProcesser::NoteUnpaired() {
  const int apdus = m_arrApdu.GetSize(), expects = m_arrExpect.GetSize();
  if (expects <= apdus) return;
  m_dropped = true;
  const std::string which =
      expects - apdus == 1
          ? "expected response " + std::to_string(expects)
          : "expected responses " + std::to_string(apdus + 1) + " to " + std::to_string(expects);
  m_notes.push_back(which + " pair" + (expects - apdus == 1 ? "s" : "") +
                    " with no APDU: the text has " + std::to_string(apdus) + " APDU" +
                    (apdus == 1 ? "" : "s") + " (an APDU line lost?)");
}

void CApduProcesser::Note(const std::string& what) {
  std::string where = m_nLine ? "line " + std::to_string(m_nLine) : "";
  if (m_nPiece > 1 || (!m_nLine && m_nPiece)) {
    if (!where.empty()) where += ", ";
    where += "piece " + std::to_string(m_nPiece);
  }
  m_notes.push_back(where + ": " + what);
}

int CApduProcesser::ParseItem(const char* pszPiece) {
  size_t len = strlen(pszPiece);
  ++m_nPiece;
  // What follows "//" is a comment.
  std::string piece(pszPiece, len);
  if (size_t cut = piece.find("//"); cut != std::string::npos) piece.resize(cut);
  const size_t first = piece.find_first_not_of(" \t");
  if (first == std::string::npos) return 1;  // blank
  const size_t at = piece.find(kMarker);
  // A comment never counts, however long.
  if (piece[first] == '#' && at != first) {
    // One that looks like an expected response is said, since every later
    // "# exp: " would pair with the wrong APDU otherwise.
    std::string word = Lower(piece.substr(first + 1));
    word.erase(0, word.find_first_not_of(" \t"));
    if (word.rfind("exp", 0) == 0 && word.find(':') != std::string::npos)
      Note("\"" + piece.substr(first) +
           "\" is taken as a comment: an expected response is written \"# exp: \"");
    return 1;
  }
  if (piece.size() > kMaxPiece) {
    // APDU text that long is refused whole; in a script the line alone is
    // left out, and said.
    if (!m_nLine) return 0;
    m_dropped = true;
    Note("it has " + std::to_string(piece.size()) + " characters, more than the " +
         std::to_string(kMaxPiece) + " a piece may have, and was not sent");
    return 1;
  }
  const bool hasExpect = at != std::string::npos;
  const std::string expect = hasExpect ? piece.substr(at + strlen(kMarker)) : "";
  std::string body = piece.substr(first, hasExpect ? at - first : std::string::npos);
  body.erase(body.find_last_not_of(" \t") + 1);
  if (hasExpect && body.empty()) {
    m_arrExpect.Add(expect);
    return 1;
  }
  if (!hasExpect && Lower(body) == "reset") {
    m_resets.push_back(m_arrApdu.GetSize());
    return 1;
  }
  std::string digits;
  for (char c : body)
    if (IsHexDigit(c)) digits += c;
  std::string why;
  if (digits.empty())
    why = "it holds no hex digits";
  else if (digits.size() % 2)
    why = "it has an odd number of hex digits (" + std::to_string(digits.size()) + ")";
  else if (hasExpect && m_arrExpect.GetSize() != m_arrApdu.GetSize())
    // Expected responses pair with APDUs by their order: this one would go
    // to an earlier APDU.
    why = "its expected response would pair with APDU " +
          std::to_string(m_arrExpect.GetSize() + 1) +
          "; give every APDU before it one, or write it on a line of its own";
  if (why.empty()) {
    // An APDU with its expected response on one line is both.
    m_arrApdu.Add(digits);
    if (hasExpect) m_arrExpect.Add(expect);
    return 1;
  }
  m_dropped = true;
  std::string shown = piece.substr(first);
  shown.erase(shown.find_last_not_of(" \t") + 1);
  Note("\"" + shown + "\" was not sent: " + why);
  return 1;
}

int CApduProcesser::ParseList(char* pszText) {
  // A comment's words are never APDUs: "//" ends the line's text, and a
  // piece that begins with '#' (an expected response aside) is a comment to
  // the end of the line, whatever ';' it holds.
  if (char* cut = strstr(pszText, "//")) *cut = '\0';
  // Every piece counts, the one after the last ';' too; the first piece that
  // fails ends the list.
  char* piece = pszText;
  for (;;) {
    const char* first = piece + strspn(piece, " \t");
    if (*first == '#' && strncmp(first, kMarker, strlen(kMarker)) != 0) return ParseItem(piece);
    char* semi = strchr(piece, ';');
    if (semi) *semi = '\0';
    if (!ParseItem(piece)) return 0;
    if (!semi) return 1;
    piece = semi + 1;
  }
}

int CApduProcesser::ParseFile(const char* pszPath) {
  // Only a regular file is a script: a folder or a device would fail the
  // read or never end it.
  const long long size = platform::RegularFileSize(pszPath);
  if (size < 0 || size > kMaxScriptBytes) return 0;
  FILE* f = platform::OpenFile(pszPath, "rb");
  if (!f) return 0;
  std::string data;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return 0;
  return ParseScript(data);
}

int CApduProcesser::ParseScript(const std::string& data) {
  if (data.empty()) return 0;
  // Each CR and each LF ends a line; a last line without an end counts too.
  // No line fails the file: one too long to be a piece is left out with a
  // note (see ParseItem).
  size_t start = 0;
  m_nLine = 0;
  for (size_t i = 0; i <= data.size(); ++i) {
    if (i < data.size() && data[i] != '\r' && data[i] != '\n') continue;
    std::string line(data, start, i - start);
    start = i + 1;
    // CR LF ends one line, not two.
    if (i < data.size() && data[i] == '\n' && i > 0 && data[i - 1] == '\r' && line.empty())
      continue;
    ++m_nLine;
    m_nPiece = 0;
    if (i == data.size() && line.empty()) break;
    ParseList(line.data());
  }
  NoteUnpaired();
  return 1;
}

int CApduProcesser::GetCount() const { return m_arrApdu.GetSize(); }

const char* CApduProcesser::GetApdu(int i) {
  if (i >= m_arrApdu.GetSize()) return nullptr;
  CopyUpper(m_szApdu, sizeof m_szApdu, m_arrApdu[i]);
  return m_szApdu;
}

const char* CApduProcesser::GetExpect(int i) {
  if (i >= m_arrExpect.GetSize()) return nullptr;
  CopyUpper(m_szExpect, sizeof m_szExpect, m_arrExpect[i]);
  return m_szExpect;
}
