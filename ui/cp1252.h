// Windows-1252, the dialog logic's character set, to and from Unicode.
#pragma once

#include <QString>
#include <string>

namespace ui {

QString FromAnsi(const std::string& bytes);
// Characters without a Windows-1252 code are dropped, never turned into '?'.
std::string ToAnsi(const QString& text);

}  // namespace ui
