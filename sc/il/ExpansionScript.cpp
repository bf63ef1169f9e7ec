// The script library by id.
#include "sc/il/ExpansionScript.h"

#include "sc/il/ExpansionLibrary.h"

namespace sc {

namespace {

struct Library {
    // Indexed directly by script id.
    ExpansionScriptWords entries[kExpansionScriptIdCount];
};

constexpr Library BuildLibrary() {
    Library lib{};
    for (const expansion_library::LibraryRow& row : expansion_library::kExpansionLibraryRows) {
        const auto id = static_cast<uint32_t>(row.id);
        // Entries that no row fills keep the null pointer and count 0 from the value
        // initialisation.
        if (id < kExpansionScriptIdCount) lib.entries[id] = {row.words, row.count};
    }
    return lib;
}

// Built at compile time, so lookups need no start-up order.
constexpr Library kLibrary = BuildLibrary();

} // namespace

ExpansionScriptWords GetExpansionScript(ExpansionScriptId id) {
    const auto i = static_cast<uint32_t>(id);
    // The bound check covers Limit and any larger number cast to an id.
    return i < kExpansionScriptIdCount ? kLibrary.entries[i] : ExpansionScriptWords{};
}

} // namespace sc
