/*
 * Keeps the one state object handed out by reference and resets it in place, so references already
 * taken stay valid.
 */
#include "tools/listasm/AsmState.h"

namespace tevcl::listasm {

namespace {
ListAsmState g_state;
} // namespace

ListAsmState& GetListAsmState() { return g_state; }

void ResetListAsmState() {
    // Only the pointer is dropped; the builder is not freed here.
    g_state.builder = nullptr;
    g_state.scanner = AsmScannerState{};
    // Zeroing would not do: chan must return to -1 and comp to 0, 1, 2, 3.
    g_state.parser.alu = AsmAluWork{};
    g_state.parser.fetch = AsmFetchWork{};
    g_state.parser.cf = AsmCfPending{};
    g_state.parser.groupWords.clear();
    for (uint32_t& l : g_state.parser.literal) l = 0;
    g_state.parser.literalCount = 0;
    g_state.parser.dotIndexMode = 0;
    g_state.parser.lval = AsmLexValue{};
}

} // namespace tevcl::listasm
