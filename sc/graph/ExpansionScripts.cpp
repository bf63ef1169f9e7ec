// Expansion scripts: the conversion kind that builds an IL instruction's
// IR by running the script its conversion record names. The script
// interpreter is built with the expansion library; until then an
// instruction of this kind is IL the translation cannot take.

#include "sc/core/Compiler.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ILConversion.h"

namespace sc {

void RunExpansion(ILTranslation& translation, const ILConversionRecord& /*record*/) {
    translation.compiler->Error(kErrorBadIL);
}

} // namespace sc
