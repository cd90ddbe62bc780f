#pragma once
#include <cstdint>
#include <string>

// Words for a PC/SC result code ("Unknown error code." for codes without a row).
const char* ResultText(int32_t lResult);

// "text (words of the code)" without a full stop at the end, for a sentence
// that brings its own; the text alone when the code is 0.
std::string WithResultText(const std::string& text, int32_t lResult);
