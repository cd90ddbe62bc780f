// What a card's status word means: ISO 7816-4 and the words PC/SC readers
// give for storage cards.
#pragma once

#include <string>

// "Class not supported" for 6E00; counts in the word are spelled out ("6 more
// bytes available" for 6106). "" for a word the table does not know.
std::string StatusWordMeaning(int sw);
