// The IL register maps of the targets: per shader type, 52 pairs {IL register
// type, IR register type} indexed by IL type (types 45-51 are the index forms
// the operand translation rewrites operands to); -1 marks a type the shader type
// lacks. Compute programs use the vertex map.
#pragma once

#include <cstdint>

namespace sc {

inline constexpr uint32_t kILRegisterMapTypes = 52;

// Pixel programs: inputs are interpolated, outputs are exports.
inline constexpr int32_t kPixelILRegisterMap[2 * kILRegisterMapTypes] = {
    // clang-format off
    0, 3, // b -> B
    1, 2, // c -> C
    2, 4, // i -> I
    3, 42, // a -> SA
    4, 0, // r -> R
    5, 23, // v -> IN
    6, -1, // vindex -> none
    7, -1, // vobjindex -> none
    8, 89, // vbarycoord -> BARY_COORD
    9, 17, // vprimindex -> PRIM
    10, 18, // vquadindex -> QUAD
    11, -1, // o -> none
    12, 23, // vpixin -> IN
    13, -1, // osprite -> none
    14, -1, // opos -> none
    15, 23, // vinterp -> IN
    16, 27, // ofog -> INFOG
    17, 24, // vt -> INTEX
    18, 25, // vpricolor -> INC0
    19, 26, // vseccolor -> INC1
    20, 31, // vspritecoord -> SPRITE
    21, 30, // vface -> FACE
    22, 38, // vwincoord -> WP
    23, 39, // vprimcoord -> PRIMC
    24, 40, // vprimtype -> PRIMT
    25, 10, // oc -> EC
    26, 8, // odepth -> EZ
    27, 9, // ostencil -> EZS
    28, -1, // oclip -> none
    29, -1, // (29) -> none
    30, 64, // x -> SMB
    31, 66, // cb -> cb
    32, 13, // l -> K
    33, 41, // v (declared) -> PIVO
    34, 10, // o (declared) -> EC
    35, 72, // (immediate buffer) -> icb
    36, 77, // omask -> OMSK
    37, 78, // p -> P
    38, 79, // g -> G
    39, -1, // opsfog -> none
    40, 81, // sr -> SR
    41, -1, // vtid -> none
    42, -1, // vatid -> none
    43, -1, // vtgroupid -> none
    44, 49, // mem -> MEM
    45, -1, // (45) -> none
    46, 43, // (46: address-indexed c) -> CBI
    47, 45, // (47: loop-indexed c) -> CLI
    48, 46, // (48: loop-indexed input) -> VLI
    49, 47, // (49: loop-indexed output) -> OLI
    50, 63, // (50: indexed declared input) -> TBI
    51, -1, // (51) -> none
    // clang-format on
};

// Vertex (and compute) programs: inputs are fetched, outputs are the interpolants the pixel program reads.
inline constexpr int32_t kVertexILRegisterMap[2 * kILRegisterMapTypes] = {
    // clang-format off
    0, 3, // b -> B
    1, 2, // c -> C
    2, 4, // i -> I
    3, 42, // a -> SA
    4, 0, // r -> R
    5, 29, // v -> V
    6, 34, // vindex -> SI
    7, 34, // vobjindex -> SI
    8, -1, // vbarycoord -> none
    9, -1, // vprimindex -> none
    10, -1, // vquadindex -> none
    11, 41, // o -> PIVO
    12, -1, // vpixin -> none
    13, 31, // osprite -> SPRITE
    14, 6, // opos -> EP
    15, 23, // vinterp -> IN
    16, 27, // ofog -> INFOG
    17, 24, // vt -> INTEX
    18, 25, // vpricolor -> INC0
    19, 26, // vseccolor -> INC1
    20, -1, // vspritecoord -> none
    21, -1, // vface -> none
    22, -1, // vwincoord -> none
    23, -1, // vprimcoord -> none
    24, -1, // vprimtype -> none
    25, -1, // oc -> none
    26, -1, // odepth -> none
    27, -1, // ostencil -> none
    28, 68, // oclip -> CLD
    29, -1, // (29) -> none
    30, 64, // x -> SMB
    31, 66, // cb -> cb
    32, 13, // l -> K
    33, 29, // v (declared) -> V
    34, 41, // o (declared) -> PIVO
    35, 72, // (immediate buffer) -> icb
    36, -1, // omask -> none
    37, 78, // p -> P
    38, 79, // g -> G
    39, 80, // opsfog -> EPSFOG
    40, 81, // sr -> SR
    41, 82, // vtid -> TID
    42, 83, // vatid -> A_TID
    43, 84, // vtgroupid -> T_BID
    44, 49, // mem -> MEM
    45, -1, // (45) -> none
    46, 43, // (46: address-indexed c) -> CBI
    47, 45, // (47: loop-indexed c) -> CLI
    48, 46, // (48: loop-indexed input) -> VLI
    49, 47, // (49: loop-indexed output) -> OLI
    50, 63, // (50: indexed declared input) -> TBI
    51, -1, // (51) -> none
    // clang-format on
};

// Geometry programs: inputs are per-vertex, outputs go to the ring.
inline constexpr int32_t kGeometryILRegisterMap[2 * kILRegisterMapTypes] = {
    // clang-format off
    0, 3, // b -> B
    1, 2, // c -> C
    2, 4, // i -> I
    3, 42, // a -> SA
    4, 0, // r -> R
    5, 29, // v -> V
    6, -1, // vindex -> none
    7, -1, // vobjindex -> none
    8, -1, // vbarycoord -> none
    9, 17, // vprimindex -> PRIM
    10, -1, // vquadindex -> none
    11, 41, // o -> PIVO
    12, -1, // vpixin -> none
    13, -1, // osprite -> none
    14, 6, // opos -> EP
    15, 23, // vinterp -> IN
    16, 27, // ofog -> INFOG
    17, 24, // vt -> INTEX
    18, 25, // vpricolor -> INC0
    19, 26, // vseccolor -> INC1
    20, -1, // vspritecoord -> none
    21, -1, // vface -> none
    22, -1, // vwincoord -> none
    23, -1, // vprimcoord -> none
    24, -1, // vprimtype -> none
    25, -1, // oc -> none
    26, -1, // odepth -> none
    27, -1, // ostencil -> none
    28, 68, // oclip -> CLD
    29, -1, // (29) -> none
    30, 64, // x -> SMB
    31, 66, // cb -> cb
    32, 13, // l -> K
    33, 60, // v (declared) -> Vx
    34, 41, // o (declared) -> PIVO
    35, 72, // (immediate buffer) -> icb
    36, -1, // omask -> none
    37, 78, // p -> P
    38, 79, // g -> G
    39, 80, // opsfog -> EPSFOG
    40, 81, // sr -> SR
    41, -1, // vtid -> none
    42, -1, // vatid -> none
    43, -1, // vtgroupid -> none
    44, 49, // mem -> MEM
    45, -1, // (45) -> none
    46, 43, // (46: address-indexed c) -> CBI
    47, 45, // (47: loop-indexed c) -> CLI
    48, 46, // (48: loop-indexed input) -> VLI
    49, 47, // (49: loop-indexed output) -> OLI
    50, 63, // (50: indexed declared input) -> TBI
    51, -1, // (51) -> none
    // clang-format on
};

} // namespace sc
