// The few ICU C functions the Latin letters need (and on Linux the composed
// form), as each platform has them: ICU's own headers and the versioned
// library on Linux (utrans_openU_72 in libicui18n.so.72); on Windows 10 1903
// and later the system's icu.dll, whose names carry no version and whose
// headers mingw lacks, so they are declared here as ICU documents them.
#pragma once

#ifdef _WIN32
#include <cstdint>

extern "C" {
typedef char16_t UChar;
typedef int32_t UChar32;
typedef enum UErrorCode { U_ZERO_ERROR = 0, U_BUFFER_OVERFLOW_ERROR = 15 } UErrorCode;
typedef struct UParseError {
  int32_t line;
  int32_t offset;
  UChar preContext[16];
  UChar postContext[16];
} UParseError;
typedef enum UTransDirection { UTRANS_FORWARD, UTRANS_REVERSE } UTransDirection;
typedef void* UTransliterator;
typedef enum UScriptCode {
  USCRIPT_INVALID_CODE = -1,
  USCRIPT_COMMON = 0,
  USCRIPT_INHERITED = 1
} UScriptCode;

UTransliterator* utrans_openU(const UChar* id, int32_t idLength, UTransDirection dir,
                              const UChar* rules, int32_t rulesLength, UParseError* parseError,
                              UErrorCode* pErrorCode);
void utrans_transUChars(const UTransliterator* trans, UChar* text, int32_t* textLength,
                        int32_t textCapacity, int32_t start, int32_t* limit, UErrorCode* status);
UScriptCode uscript_getScript(UChar32 codepoint, UErrorCode* err);
const char* uscript_getName(UScriptCode scriptCode);
}

inline bool U_FAILURE(UErrorCode code) { return code > U_ZERO_ERROR; }

#define CORVANE_ICU_LIBRARY "icu.dll"
#define CORVANE_ICU_SYMBOL(f) #f
#else
// The C interface alone, and only its declarations: the functions are looked
// up at run time, under the names this ICU version gives them.
#define U_SHOW_CPLUSPLUS_API 0
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/utrans.h>
#include <unicode/uvernum.h>

#define CORVANE_ICU_LIBRARY "libicui18n.so." U_ICU_VERSION_SHORT
// The name a function has in the library (utrans_openU_72): ICU's headers
// rename each one with the version suffix.
#define CORVANE_ICU_NAME(f) #f
#define CORVANE_ICU_SYMBOL(f) CORVANE_ICU_NAME(f)
#endif
