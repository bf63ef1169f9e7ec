// Chip capability table and the named values of the sp2 language.
#pragma once

#include <cstdint>

namespace tevcl::sp2 {

// Declares the layout, sizes and field numbers that let other code read the constant tables, with
// Sp2AsicField supplying the indexes into a chip's field array.
constexpr int kSp2ChipFieldCount = 19;

struct Sp2Chip {
    const char* name;
    // Indexed by Sp2AsicField; the highest enumerator, 18, must stay below kSp2ChipFieldCount.
    int32_t field[kSp2ChipFieldCount];
};

struct Sp2NamedValue {
    const char* name;
    int32_t value;
};

// Too many rows for a count fail to compile, while too few leave zeroed rows with a null name.
constexpr int kSp2ChipCount = 9;
constexpr int kSp2NamedConstantCount = 79;
constexpr int kSp2SpecialSelectCount = 22;
constexpr int kSp2VertexFormatCount = 75;

// Capability field numbers (the ASIC_* constants).
enum Sp2AsicField : int {
    kAsicGeneration = 0,
    kAsicDatashare = 1,
    kAsicSmxread = 2,
    kAsicBurst = 3,
    kAsicGlobal = 4,
    kAsicFetchlen = 5,
    kAsicMemexport = 6,
    kAsicReadack = 7,
    kAsicWriteack = 8,
    kAsicCtemps = 9,
    kAsicFog = 10,
    kAsicVecshift = 11,
    kAsicFp64 = 12,
    kAsicFusedfp64 = 13,
    kAsicGprindex = 14,
    kAsicThreadsize = 15,
    kAsicSimds = 16,
    kAsicEngines = 17,
    kAsicPikx = 18,
};

extern const Sp2Chip kSp2Chips[kSp2ChipCount];
extern const Sp2NamedValue kSp2NamedConstants[kSp2NamedConstantCount];
extern const Sp2NamedValue kSp2SpecialSelects[kSp2SpecialSelectCount];
extern const Sp2NamedValue kSp2VertexFormats[kSp2VertexFormatCount];

} // namespace tevcl::sp2
