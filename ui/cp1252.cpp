/*
 * Converts text one code at a time; ToAnsi may return fewer bytes than the text had UTF-16 units.
 */
#include "ui/cp1252.h"

#include "base/ansi.h"

namespace ui {

QString FromAnsi(const std::string& bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  // Taken as unsigned, byte 0x80 is 128 and not -128.
  for (unsigned char b : bytes) out += QChar(base::AnsiToUnicode(b));
  return out;
}

std::string ToAnsi(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar qc : text) {
    int a = base::UnicodeToAnsi(qc.unicode());
    if (a >= 0) out += static_cast<char>(a);
  }
  return out;
}

}  // namespace ui
