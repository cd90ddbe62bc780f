#pragma once
#include <cstdint>

// Words for a PC/SC result code ("Unknown error code." for codes without a row).
const char* ResultText(int32_t lResult);
