#pragma once
// The scanner of the listing language: longest match over the word tables, the
// number, register, swizzle and keyword rules, with the line counter the parse
// error message prints.

#include <cstddef>

#include "tools/listasm/AsmState.h"

namespace tevcl::listasm {

// Hands the text to the scanner and sets the line counter to 1. With `memoize` off every
// token is scanned by the rules (the tests compare the two ways).
void AsmScannerBegin(const char* text, size_t length, bool memoize = true);
void AsmScannerEnd();

// The next token; its value is left in the parser's value slot (GetListAsmState().parser.lval).
// Reads the builder's swizzle-mode flag and marks the c and i registers it sees as used.
AsmToken TAM0AsmLex();
// The same, with the value written to `slot` instead (the parser's own look-ahead).
AsmToken TAM0AsmLexInto(AsmLexValue& slot);

} // namespace tevcl::listasm
