// What the desk's find compares: text folded so that case and accents do
// not matter ("yildiz" finds "Yıldız", "lodz" finds "Łódź").
#pragma once

#include <string>
#include <vector>

namespace desk {

// `utf8` in lower case with each letter in its closest plain form; what has
// none stays as it is (lower case where it has one). Bytes that are not
// UTF-8 stay as they are.
std::string FoldForFind(const std::string& utf8);

// The words of a query, folded; a row matches when each of them is in it.
std::vector<std::string> FindWords(const std::string& query);

}  // namespace desk
