#include "sc/core/RegTypes.h"

namespace sc {

const RegTypeRow* FindRegTypeRow(uint32_t type) { return type < kRegTypeCount ? &GetRegTypeRow(type) : nullptr; }

namespace {
bool HasFlags(uint32_t type, uint32_t mask) {
    const RegTypeRow* r = FindRegTypeRow(type);
    return r != nullptr && (r->flags & mask) != 0;
}
} // namespace

bool RegTypeIsGprValue(uint32_t type) { return HasFlags(type, 0x1); }
bool RegTypeIsGprOrC(uint32_t type) { return HasFlags(type, 0x11); }
bool RegTypeIsConstant(uint32_t type) { return HasFlags(type, 0x40); }
bool RegTypeIsConstantFile(uint32_t type) { return HasFlags(type, 0x80); }
bool RegTypeIsShaderInput(uint32_t type) { return HasFlags(type, 0x100); }
bool RegTypeFlag9(uint32_t type) { return HasFlags(type, 0x200); }
bool RegTypeIsPositionOutput(uint32_t type) { return type == 6 || type == 7 || type == 68 || type == 69; }
bool RegTypeIsStageOutput(uint32_t type) { return type >= 67 && type <= 70; }

uint32_t RegTypeRemap(uint32_t type) {
    if (HasFlags(type, 0x400))
        return 25;
    if (HasFlags(type, 0x800))
        return 24;
    return type;
}

uint32_t RegTypeProperty(uint32_t type) {
    const RegTypeRow* r = FindRegTypeRow(type);
    return r != nullptr ? r->property : 0;
}

} // namespace sc
