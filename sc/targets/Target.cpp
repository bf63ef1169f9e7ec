/*
 * Implements the feature bits and the per-shader state shared by the chip targets. BeginShader
 * loads the three constant-slot maps from the compiler's context, reservations then clear the
 * slots a program uses itself, and MapConstRegister hands out what is left. BeginShader must come
 * first, since it overwrites the maps and would undo earlier reservations.
 */
#include "sc/targets/Target.h"

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/SCInterface.h"

namespace sc {

namespace {

// Reads eight consecutive context words per map. Without a compiler the map is all zero, which
// means no slot is available.
void CopyContextMap(const Compiler* compiler, uint32_t firstWord, ConstantSlotMap& map) {
    for (uint32_t i = 0; i < kConstantSlots / 32; ++i)
        map.words[i] = compiler != nullptr ? compiler->ContextWord(firstWord + i) : 0u;
}

} // namespace

void FeatureSet::ClearAll() {
    for (uint8_t& b : bytes) b = 0;
}

// Feature 10 is bit 2 of byte 1. Numbers from 144 up are ignored, which keeps the write inside the
// array.
void FeatureSet::Set(uint32_t n) {
    if (n < kFeatureCount) bytes[n / 8] = static_cast<uint8_t>(bytes[n / 8] | 1u << (n % 8));
}

void FeatureSet::Clear(uint32_t n) {
    if (n < kFeatureCount) bytes[n / 8] = static_cast<uint8_t>(bytes[n / 8] & ~(1u << (n % 8)));
}

int32_t FindFreeConstantSlot(const ConstantSlotMap& map, int32_t start, int32_t step) {
    if (start < 0 || step <= 0) return -1;
    // The 64-bit index keeps a large step from overflowing: start 255 plus the largest int32_t
    // simply ends the loop.
    for (int64_t i = start; i < static_cast<int64_t>(kConstantSlots); i += step)
        if (map.Test(static_cast<uint32_t>(i))) return static_cast<int32_t>(i);
    return -1;
}

Target::Target(Compiler* /*compiler*/) { InitFeatures(); }

void Target::InitFeatures() {
    features.ClearAll();
    for (uint32_t n = 0; n < kBaseFeatureCount; ++n) features.Set(n);
}

// The kinds here are 2, 3 and 4, not the 13 to 15 that MapConstRegister takes. Integer slots stay
// available while option flag 4 is on.
void Target::ReserveConstantSlot(uint32_t kind, uint32_t index, Compiler* compiler) {
    if (index >= kConstantSlots) return;
    switch (kind) {
        case 2: floatSlotMap.Clear(index); break;
        case 3: boolSlotMap.Clear(index); break;
        case 4:
            if (compiler == nullptr || !compiler->OptFlag(4)) intSlotMap.Clear(index);
            break;
        default: break;
    }
}

Target* CurrentTarget(const Compiler* compiler) {
    return compiler != nullptr ? static_cast<Target*>(compiler->target) : nullptr;
}

// Resetting the cursors also revives a kind whose search ran out in the previous shader and left
// its cursor at -1.
void Target::BeginShader(Compiler* compiler) {
    outputCount = 0;
    inputCount = 0;
    extraCount = 0;
    for (InterfaceRecord& r : inputRecords) r = InterfaceRecord{};
    for (InterfaceRecord& r : outputRecords) r = InterfaceRecord{};
    CopyContextMap(compiler, kContextFloatSlotMap, floatSlotMap);
    CopyContextMap(compiler, kContextIntSlotMap, intSlotMap);
    CopyContextMap(compiler, kContextBoolSlotMap, boolSlotMap);
    intSlotCursor = 0;
    floatSlotCursor = 0;
    boolSlotCursor = 0;
}

void Target::ClearOutputRecords() {
    outputCount = 0;
    for (InterfaceRecord& r : outputRecords) r = InterfaceRecord{};
}

// Both ends are inclusive: with the pixel target's range of -3 to 3, exponent 3 passes and 4 does
// not.
bool Target::IsOutputScaleAllowed(int32_t exponent, const IRInst* /*inst*/) const {
    return minOutputScale <= exponent && exponent <= maxOutputScale;
}

// Clears the slot's map bit, so later searches skip it; negative numbers name no slot and are
// dropped.
void Target::ReleaseConstantSlot(uint32_t type, int32_t number, Compiler* compiler) {
    if (number >= 0) ReserveConstantSlot(type, static_cast<uint32_t>(number), compiler);
}

// Searches upward from the kind's cursor. If only slots 1, 2 and 4 are available, successive calls
// return 1, 2, 4 and then -1. A failed search leaves the cursor at -1, so later calls for that
// kind fail at once until BeginShader. Reserving a slot the cursor has already passed does not
// take it back.
int32_t Target::MapConstRegister(uint32_t kind, uint32_t /*flag*/, int32_t number, uint32_t mayFail,
                                 Compiler* compiler) {
    ConstantSlotMap* map = nullptr;
    int32_t* cursor = nullptr;
    switch (kind) {
        case kConstKindFloat:
            map = &floatSlotMap;
            cursor = &floatSlotCursor;
            break;
        case kConstKindInt:
            map = &intSlotMap;
            cursor = &intSlotCursor;
            break;
        case kConstKindBool:
            map = &boolSlotMap;
            cursor = &boolSlotCursor;
            break;
        // Other kinds have no map, so their register number passes through unchanged.
        default: return number;
    }
    // The maps stay as they are: the cursor moving past a slot hands it out once.
    const int32_t slot = FindFreeConstantSlot(*map, *cursor, 1);
    *cursor = slot >= 0 ? slot + 1 : -1;
    if (slot < 0 && mayFail == 0) compiler->Error(kErrorNoConstSlot);
    return slot;
}

} // namespace sc
