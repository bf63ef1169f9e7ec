#pragma once
// The grammar of the listing language and the word encoding of its constructs.

#include "tools/listasm/AsmBuilder.h"

namespace tevcl::listasm {

// Parses the scanner's token stream into the builder. 0: accepted; the number of
// syntax errors when accepted after recovery; 1 when recovery failed; -1 for an
// invalid destination write mask (parsing stops at once, no message).
int TAM0AsmParse(AsmBuilder& b);

// Runs the scanner and the parser over `text` (up to its terminating zero),
// finalises the program and hands the main CF stream to write(0, ...) and a
// non-empty copy-shader stream to write(1, ...). Returns the parser's result.
int ParseTAM0Asm(AsmBuilder& b, const char* text);

} // namespace tevcl::listasm
