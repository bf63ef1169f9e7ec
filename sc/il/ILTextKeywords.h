// Keyword tables of the IL text scanner: mnemonic spellings that differ from the
// opcode names, the modifier words, the option groups and their values.
#pragma once

#include <cstdint>

#include "sc/il/ILOpcodes.h"

namespace tevcl::il::text {

// Pairs one spelling with its opcode. An opcode may have several rows, as IL_OP_AND has for "and"
// and "iand". For an opcode in kRenamedOpcodes these rows replace the name-derived mnemonic, so
// dropping its last row would leave it with no spelling.
struct MnemonicAlias {
    const char* text;
    ILOpcode opcode;
};

// Spellings replacing the name-derived mnemonic of their opcode.
inline constexpr MnemonicAlias kMnemonicAliases[] = {
    // clang-format off
    {"iand", ILOpcode::IL_OP_AND},
    {"and", ILOpcode::IL_OP_AND},
    {"invariant_move", ILOpcode::IL_OP_INV_MOV},
    {"invariant_mov", ILOpcode::IL_OP_INV_MOV},
    {"round_nearest", ILOpcode::IL_OP_ROUND_NEAR},
    {"round_neginf", ILOpcode::IL_OP_ROUND_NEG_INF},
    {"round_plusinf", ILOpcode::IL_OP_ROUND_PLUS_INF},
    {"round_z", ILOpcode::IL_OP_ROUND_ZERO},
    {"inot", ILOpcode::IL_OP_I_NOT},
    {"ior", ILOpcode::IL_OP_I_OR},
    {"ixor", ILOpcode::IL_OP_I_XOR},
    {"inegate", ILOpcode::IL_OP_I_NEGATE},
    {"iadd", ILOpcode::IL_OP_I_ADD},
    {"imax", ILOpcode::IL_OP_I_MAX},
    {"imin", ILOpcode::IL_OP_I_MIN},
    {"imul", ILOpcode::IL_OP_I_MUL},
    {"imul_high", ILOpcode::IL_OP_I_MUL_HIGH},
    {"ieq", ILOpcode::IL_OP_I_EQ},
    {"ige", ILOpcode::IL_OP_I_GE},
    {"ilt", ILOpcode::IL_OP_I_LT},
    {"ine", ILOpcode::IL_OP_I_NE},
    {"ishl", ILOpcode::IL_OP_I_SHL},
    {"ishr", ILOpcode::IL_OP_I_SHR},
    {"imad", ILOpcode::IL_OP_I_MAD},
    {"ushr", ILOpcode::IL_OP_U_SHR},
    {"udiv", ILOpcode::IL_OP_U_DIV},
    {"umod", ILOpcode::IL_OP_U_MOD},
    {"umax", ILOpcode::IL_OP_U_MAX},
    {"umin", ILOpcode::IL_OP_U_MIN},
    {"ult", ILOpcode::IL_OP_U_LT},
    {"uge", ILOpcode::IL_OP_U_GE},
    {"umul", ILOpcode::IL_OP_U_MUL},
    {"umul_high", ILOpcode::IL_OP_U_MUL_HIGH},
    {"umad", ILOpcode::IL_OP_U_MAD},
    {"endfunc", ILOpcode::IL_OP_ENDINLINEFUNC},
    {"emitcut", ILOpcode::IL_OP_EMIT_THEN_CUT},
    {"dcl_input_primitive", ILOpcode::IL_DCL_INPUT_PRIMITIVE},
    {"frexp", ILOpcode::IL_OP_D_FREXP},
    {"dfrexp", ILOpcode::IL_OP_D_FREXP},
    {"dadd", ILOpcode::IL_OP_D_ADD},
    {"dmul", ILOpcode::IL_OP_D_MUL},
    {"ddiv", ILOpcode::IL_OP_D_DIV},
    {"d2f", ILOpcode::IL_OP_D_2_F},
    {"f2d", ILOpcode::IL_OP_F_2_D},
    {"ldexp", ILOpcode::IL_OP_D_LDEXP},
    {"dldexp", ILOpcode::IL_OP_D_LDEXP},
    {"dfrac", ILOpcode::IL_OP_D_FRAC},
    {"dmad", ILOpcode::IL_OP_D_MULADD},
    {"whileloop", ILOpcode::IL_OP_WHILE},
    {"dcl_max_output", ILOpcode::IL_DCL_MAX_OUTPUT_VERTEX_COUNT},
    {"dcl_persistent_array", ILOpcode::IL_DCL_PERSIST},
    {"dcl_num_thread_per_blk", ILOpcode::IL_OP_DCL_NUM_THREAD_PER_GROUP},
    {"dcl_num_thread_per_group", ILOpcode::IL_OP_DCL_NUM_THREAD_PER_GROUP},
    {"dcl_total_num_thread_blk", ILOpcode::IL_OP_DCL_TOTAL_NUM_THREAD_GROUP},
    {"dcl_total_num_thread_group", ILOpcode::IL_OP_DCL_TOTAL_NUM_THREAD_GROUP},
    {"dcl_cb", ILOpcode::IL_DCL_CONST_BUFFER},
    {"dcl_lds_size_per_thread", ILOpcode::IL_OP_DCL_LDS_SIZE_PER_THREAD},
    // clang-format on
};

// Opcodes whose name-derived mnemonic is replaced by the aliases above (or that
// have no mnemonic: their text class is None).
inline constexpr ILOpcode kRenamedOpcodes[] = {
    ILOpcode::IL_OP_AND,
    ILOpcode::IL_OP_INV_MOV,
    ILOpcode::IL_OP_ROUND_NEAR,
    ILOpcode::IL_OP_ROUND_NEG_INF,
    ILOpcode::IL_OP_ROUND_PLUS_INF,
    ILOpcode::IL_OP_ROUND_ZERO,
    ILOpcode::IL_OP_I_NOT,
    ILOpcode::IL_OP_I_OR,
    ILOpcode::IL_OP_I_XOR,
    ILOpcode::IL_OP_I_NEGATE,
    ILOpcode::IL_OP_I_ADD,
    ILOpcode::IL_OP_I_MAX,
    ILOpcode::IL_OP_I_MIN,
    ILOpcode::IL_OP_I_MUL,
    ILOpcode::IL_OP_I_MUL_HIGH,
    ILOpcode::IL_OP_I_EQ,
    ILOpcode::IL_OP_I_GE,
    ILOpcode::IL_OP_I_LT,
    ILOpcode::IL_OP_I_NE,
    ILOpcode::IL_OP_I_SHL,
    ILOpcode::IL_OP_I_SHR,
    ILOpcode::IL_OP_I_MAD,
    ILOpcode::IL_OP_U_SHR,
    ILOpcode::IL_OP_U_DIV,
    ILOpcode::IL_OP_U_MOD,
    ILOpcode::IL_OP_U_MAX,
    ILOpcode::IL_OP_U_MIN,
    ILOpcode::IL_OP_U_LT,
    ILOpcode::IL_OP_U_GE,
    ILOpcode::IL_OP_U_MUL,
    ILOpcode::IL_OP_U_MUL_HIGH,
    ILOpcode::IL_OP_U_MAD,
    ILOpcode::IL_OP_ENDINLINEFUNC,
    ILOpcode::IL_OP_EMIT_THEN_CUT,
    ILOpcode::IL_DCL_INPUT_PRIMITIVE,
    ILOpcode::IL_OP_D_FREXP,
    ILOpcode::IL_OP_D_ADD,
    ILOpcode::IL_OP_D_MUL,
    ILOpcode::IL_OP_D_DIV,
    ILOpcode::IL_OP_D_2_F,
    ILOpcode::IL_OP_F_2_D,
    ILOpcode::IL_OP_D_LDEXP,
    ILOpcode::IL_OP_D_FRAC,
    ILOpcode::IL_OP_D_MULADD,
    ILOpcode::IL_OP_WHILE,
    ILOpcode::IL_DCL_MAX_OUTPUT_VERTEX_COUNT,
    ILOpcode::IL_DCL_PERSIST,
    ILOpcode::IL_OP_DCL_NUM_THREAD_PER_GROUP,
    ILOpcode::IL_OP_DCL_TOTAL_NUM_THREAD_GROUP,
    ILOpcode::IL_DCL_CONST_BUFFER,
};

// Scanner modes some mnemonics enter for the modifiers that follow them.
enum class Mode : uint8_t { Normal, Header, ComponentA, ComponentB, Export, Fence, LdsInteger };

struct MnemonicMode {
    ILOpcode opcode;
    Mode mode;
};
// The mode decides what a following word means. _x( fills control bits from 16 after IL_OP_DCLPI
// but primary-modifier bits from 0 after IL_OP_DCLV. Without its row a declaration would have its
// components looked up in the wrong table.
inline constexpr MnemonicMode kMnemonicModes[] = {
    // clang-format off
    {ILOpcode::IL_OP_DCLPI, Mode::ComponentA},
    {ILOpcode::IL_OP_DCLDEF, Mode::ComponentA},
    {ILOpcode::IL_OP_DCLV, Mode::ComponentB},
    {ILOpcode::IL_OP_DCLPIN, Mode::ComponentB},
    {ILOpcode::IL_OP_DCLVOUT, Mode::ComponentB},
    {ILOpcode::IL_OP_MEMEXPORT, Mode::Export},
    {ILOpcode::IL_OP_DCL_LDS_SIZE_PER_THREAD, Mode::LdsInteger},
    {ILOpcode::IL_OP_FENCE, Mode::Fence},
    // clang-format on
};

// What a modifier word or an option group yields.
enum class Yield : uint8_t {
    // A code, not a set of bits: _x2, _x4 and _x8 are 1 to 3, _d2, _d4 and _d8 are 4 to 6. ORing
    // two would name a third, since 1 | 2 is 3.
    ShiftScale,
    Clamp,
    // Values start at bit 16, because bits 0-15 of an opcode token hold the opcode. Words of
    // different instructions share values: _ieee, _line and _round are all 0x10000, so the bits
    // mean something only together with the opcode.
    Control,
    // Bits of a source's modifier token. Its low 16 bits hold four selectors of three bits, each
    // with a negate bit above it, so the other flags start at bit 16.
    SourceModifier,
    PrimaryModifier,
    SecondaryModifier,
    AddressOffset,
    CompareValue,
    // Four three-bit codes, x at bit 20 and w at bit 29, so they fill bits 20-31 exactly and leave
    // the low 20 bits clear.
    ElementFormat,
    RT,
    MP,
    Nothing,
};

// How an option group reads its contents.
enum class GroupKind : uint8_t {
    // The group's shift is applied to the words' values. _type( with 2d and unnorm gives 0x2000000
    // | 0x80000000 = 0x82000000.
    Words,         // words of a value table, ORed
    // One letter sets one bit: r and a give 0x8008. ApplyILSourceModifiers negates an operand only
    // when all four are set.
    Negate,        // letters r g b a
    Integer,       // integers, n << shift, ORed
    Float,         // one number: the compare value
    AddressOffset, // three numbers
    // One fraction bit means the number is doubled: 1.5 is stored as 3, and in _yoffset( as 3 << 8
    // = 0x300.
    Offset,        // one number in 7.1 fixed point, 8 bits at `shift`
    // Word and integer have separate fields and do not clash: generic with index 3 is 6 << 16 | 3
    // << 21 = 0x660000. Usage codes must stay below 32 to keep out of the integer's bits.
    Usage,         // an integer (n << 21) or a usage word (value << 16)
    Component,     // one of * - 0 1
    Empty,         // only ')' is accepted
};

// The value is either a plain code that the group's shift moves into place (kElementFormat,
// kUsage, kSamplerState) or already sits in its final bits and is used with shift 0 (the other
// tables). A nonzero shift on a table of the second kind would move its bits twice.
struct WordValue {
    const char* text;
    uint32_t value;
};

inline constexpr WordValue kDivComp[] = {
    {"none", 0}, {"y", 0x200000}, {"z", 0x400000}, {"w", 0x600000}, {"unknown", 0x800000}};
// Bit 3 of each group of four; the three bits below it are the component's selector.
inline constexpr WordValue kNegate[] = {{"r", 0x8}, {"g", 0x80}, {"b", 0x800}, {"a", 0x8000}};
inline constexpr WordValue kShadowMode[] = {{"never", 0}, {"z", 0x4000000}, {"unknown", 0x8000000}};
// A three-bit code at bit 16, listed out of numeric order: ne 0, eq 1, ge 2, gt 3, le 4, lt 5. As
// ne adds no bits, the value cannot show whether a comparison was written at all.
inline constexpr WordValue kRelOp[] = {{"eq", 0x10000}, {"ne", 0},       {"gt", 0x30000},
                                       {"ge", 0x20000}, {"lt", 0x50000}, {"le", 0x40000}};
inline constexpr WordValue kZeroOp[] = {
    {"fltmax", 0}, {"zero", 0x10000}, {"infinity", 0x20000}, {"inf_else_max", 0x30000}};
// The shape number at bit 16, from 0 to 4. ILReader adds the shape to 243 to form its own opcode,
// so 3x2 becomes 247, and it rejects a shape above 4; a new row would need a matching change
// there.
inline constexpr WordValue kMatrix[] = {
    {"4x4", 0}, {"4x3", 0x10000}, {"3x4", 0x20000}, {"3x3", 0x30000}, {"3x2", 0x40000}};
// All eight codes of a three-bit field are taken, so a ninth word would spill into the next
// component's field. The four _fmt groups share the table: float is 5 << 20 = 0x500000 in _fmtx(
// and 5 << 23 = 0x2800000 in _fmty(.
inline constexpr WordValue kElementFormat[] = {{"unknown", 0}, {"snorm", 1}, {"unorm", 2}, {"sint", 3},
                                               {"uint", 4},    {"float", 5}, {"srgb", 6},  {"mixed", 7}};
// A type number at bit 24, above the 8 bits of _id(: 2d with id 3 gives 0x2030000. unnorm is a
// flag in bit 31, ORed with a type instead of replacing it.
inline constexpr WordValue kResourceType[] = {{"unknown", 0},         {"1d", 0x1000000},      {"2d", 0x2000000},
                                              {"3d", 0x3000000},      {"cubemap", 0x4000000}, {"2dmsaa", 0x5000000},
                                              {"4c", 0x6000000},      {"buffer", 0x7000000},  {"1darray", 0x8000000},
                                              {"2darray", 0x9000000}, {"unnorm", 0x80000000u}};
// A two-bit code at bit 27. That bit is also part of the type numbers 8 and 9 in kResourceType, so
// one token cannot hold both groups.
inline constexpr WordValue kCoordMode[] = {
    {"normalized", 0x8000000}, {"unknown", 0x8000000}, {"unnormalized", 0x10000000}};
// Plain codes, shifted by 16 in _usage(. The stand-alone words of kKeywords hold the same numbers
// already shifted, so the two lists must agree: vertexid is 10 here and _vertexid is 10 << 16
// there.
inline constexpr WordValue kUsage[] = {
    // clang-format off
    {"pos", 0},           {"position", 0},       {"pointsize", 1},
    {"color", 2},         {"backcolor", 3},      {"fog", 4},
    {"primcoord", 5},     {"primtype", 5},       {"generic", 6},
    {"clipdistance", 7},  {"culldistance", 8},   {"primitiveid", 9},
    {"vertexid", 10},     {"instanceid", 11},    {"isfrontface", 12},
    {"lod", 13},          {"node_coloring", 15}, {"normal", 16},
    // clang-format on
    {"rendertarget_array_index", 17},
    {"viewport_array_index", 18}};
inline constexpr WordValue kInterp[] = {{"constant", 0x200000},
                                        {"linear", 0x400000},
                                        {"linear_centroid", 0x600000},
                                        {"linear_noperspective", 0x800000},
                                        {"linear_noperspective_centroid", 0xa00000}};
// Codes repeat because six groups share the table, each with its own three-bit field; only the
// group tells point from disabled, both 1. In _aniso( each doubling of the ratio adds one, from 1
// as 2 to 16 as 6, so 8 gives 5 << 15 = 0x28000.
inline constexpr WordValue kSamplerState[] = {{"unknown", 0}, {"point", 1},    {"linear", 2}, {"aniso", 3},
                                              {"base", 3},    {"disabled", 1}, {"1", 2},      {"2", 3},
                                              {"4", 4},       {"8", 5},        {"16", 6}};
inline constexpr WordValue kSharingMode[] = {{"rel", 0}, {"abs", 0x10000}};

// Lets tables of different lengths fit one Keyword type. It points at the rows without owning
// them, so they need static lifetime, as the constant arrays above have. Null with count 0 means
// no words.
struct ValueTable {
    const WordValue* rows;
    uint32_t count;
};
// Takes the array by reference so that N is deduced and the count follows the rows when one is
// added.
template <size_t N>
constexpr ValueTable Table(const WordValue (&rows)[N]) {
    return {rows, static_cast<uint32_t>(N)};
}

struct Keyword {
    // Some entries begin others (_line and _line_strip, _center and _centered) and the shorter one
    // comes first, so a match has to cover the whole word: a first-prefix match would stop at
    // _line.
    const char* text; // lower case, with its leading '_'; a group opener ends in '('
    Yield yield;
    uint32_t value;   // fixed value (or the shift of a group's values)
    GroupKind group;  // for openers
    ValueTable table; // for word groups
    // _interp( opens ComponentA, so a _bias after it is the control bit 0x2000000 and not the
    // source modifier 0x20000.
    Mode opensMode;   // mode entered after the keyword (Normal: none)
    uint8_t width;    // integer groups: bits of the value's own field; 0: up to bit 28
};

// The value is complete as given, with no shift. GroupKind::Words and the empty table are fillers
// that have no meaning for a plain word.
constexpr Keyword Word(const char* t, Yield y, uint32_t v) {
    return {t, y, v, GroupKind::Words, {nullptr, 0}, Mode::Normal, 0};
}
// The shift goes into Keyword::value, which for a plain word holds the bits themselves. Width
// stays 0, so an integer group made here gets the general limit and not one of its own.
constexpr Keyword Group(const char* t, Yield y, GroupKind g, uint32_t shift, ValueTable table = {nullptr, 0},
                        Mode opens = Mode::Normal) {
    return {t, y, shift, g, table, opens, 0};
}
// An integer group whose value has a field of its own inside the control field: a
// value wider than the field would spill into the neighbouring one.
constexpr Keyword FieldGroup(const char* t, uint32_t shift, uint8_t width) {
    // _resource( with 2 and _sampler( with 1 fill neighbouring fields: 2 << 16 | 1 << 24 =
    // 0x1020000. A resource of 256 would be 0x1000000, the same bits as sampler 1, which is what
    // the width is there to rule out.
    return {t, Yield::Control, shift, GroupKind::Integer, {nullptr, 0}, Mode::Normal, width};
}

// Modifier words and option groups outside the component and export modes.
inline constexpr Keyword kKeywords[] = {
    Word("_x2", Yield::ShiftScale, 1),
    Word("_x4", Yield::ShiftScale, 2),
    Word("_x8", Yield::ShiftScale, 3),
    Word("_d2", Yield::ShiftScale, 4),
    Word("_d4", Yield::ShiftScale, 5),
    Word("_d8", Yield::ShiftScale, 6),
    Word("_sat", Yield::Clamp, 1),
    Word("_uint", Yield::Control, 0x10000000),
    Word("_ieee", Yield::Control, 0x10000),
    Word("_quad", Yield::Control, 0x10000),
    Word("_line", Yield::Control, 0x10000),
    Word("_line_strip", Yield::Control, 0x10000),
    Word("_round", Yield::Control, 0x10000),
    Word("_normalize", Yield::Control, 0x10000),
    Word("_rep", Yield::Control, 0x10000),
    Word("_wavefrontabs", Yield::Control, 0x10000),
    Word("_point", Yield::Control, 0),
    Word("_point_list", Yield::Control, 0),
    Word("_nrm3", Yield::Control, 0),
    Word("_position", Yield::Control, 0),
    Word("_wavefrontrel", Yield::Control, 0),
    Word("_triangle", Yield::Control, 0x20000),
    Word("_triangle_strip", Yield::Control, 0x20000),
    Word("_line_adj", Yield::Control, 0x30000),
    Word("_triangle_adj", Yield::Control, 0x40000),
    Word("_nrm4", Yield::Control, 0x40000),
    Word("_neighborexch", Yield::Control, 0x40000),
    Word("_centroid", Yield::Control, 0x1000000),
    Word("_center", Yield::Control, 0x1000000),
    Word("_sample", Yield::Control, 0x1000000),
    Word("_absolute", Yield::Control, 0x2000000),
    Word("_centered", Yield::Control, 0x8000000),
    Word("_generic", Yield::Control, 6u << 16),
    Word("_clipdistance", Yield::Control, 7u << 16),
    Word("_culldistance", Yield::Control, 8u << 16),
    Word("_primitiveid", Yield::Control, 9u << 16),
    Word("_vertexid", Yield::Control, 10u << 16),
    Word("_instanceid", Yield::Control, 11u << 16),
    Word("_isfrontface", Yield::Control, 12u << 16),
    Word("_lod", Yield::Control, 13u << 16),
    Word("_node_coloring", Yield::Control, 15u << 16),
    Word("_normal", Yield::Control, 16u << 16),
    Word("_rendertarget_array_index", Yield::Control, 17u << 16),
    Word("_viewport_array_index", Yield::Control, 18u << 16),
    Word("_invert", Yield::SourceModifier, 0x10000),
    Word("_bias", Yield::SourceModifier, 0x20000),
    Word("_bx2", Yield::SourceModifier, 0x60000),
    Word("_sign", Yield::SourceModifier, 0x80000),
    Word("_abs", Yield::SourceModifier, 0x100000),
    Word("_clamp", Yield::SourceModifier, 0x1000000),
    Word("_qualitybias", Yield::PrimaryModifier, 0x2000000),
    Word("_rt", Yield::RT, 0),
    Word("_mp", Yield::MP, 0),
    Group("_aoffimmi(", Yield::AddressOffset, GroupKind::AddressOffset, 0),
    Group("_divcomp(", Yield::SourceModifier, GroupKind::Words, 0, Table(kDivComp)),
    Group("_neg(", Yield::SourceModifier, GroupKind::Negate, 0, Table(kNegate)),
    Group("_vertex_count(", Yield::Control, GroupKind::Integer, 16),
    Group("_shadowmode(", Yield::Control, GroupKind::Words, 0, Table(kShadowMode)),
    Group("_relop(", Yield::Control, GroupKind::Words, 0, Table(kRelOp)),
    Group("_zeroop(", Yield::Control, GroupKind::Words, 0, Table(kZeroOp)),
    Group("_matrix(", Yield::Control, GroupKind::Words, 0, Table(kMatrix)),
    Group("_elem(", Yield::Control, GroupKind::Integer, 16),
    Group("_param(", Yield::Control, GroupKind::Integer, 16),
    FieldGroup("_stage(", 16, 8),    // texture stage: bits 16-23
    FieldGroup("_id(", 16, 8),       // resource id: bits 16-23, the resource type above
    FieldGroup("_resource(", 16, 8), // resource: bits 16-23, the sampler above
    FieldGroup("_sampler(", 24, 5),  // sampler: bits 24-28
    Group("_elemoffset(", Yield::Control, GroupKind::Integer, 23),
    Group("_cmpval(", Yield::CompareValue, GroupKind::Float, 0),
    Group("_fmtx(", Yield::ElementFormat, GroupKind::Words, 20, Table(kElementFormat)),
    Group("_fmty(", Yield::ElementFormat, GroupKind::Words, 23, Table(kElementFormat)),
    Group("_fmtz(", Yield::ElementFormat, GroupKind::Words, 26, Table(kElementFormat)),
    Group("_fmtw(", Yield::ElementFormat, GroupKind::Words, 29, Table(kElementFormat)),
    Group("_type(", Yield::Control, GroupKind::Words, 0, Table(kResourceType)),
    Group("_coordmode(", Yield::Control, GroupKind::Words, 0, Table(kCoordMode)),
    Group("_usage(", Yield::Control, GroupKind::Usage, 16, Table(kUsage)),
    Group("_interp(", Yield::Control, GroupKind::Words, 0, Table(kInterp), Mode::ComponentA),
    Group("_mag(", Yield::PrimaryModifier, GroupKind::Words, 0, Table(kSamplerState)),
    Group("_min(", Yield::PrimaryModifier, GroupKind::Words, 3, Table(kSamplerState)),
    Group("_volmag(", Yield::PrimaryModifier, GroupKind::Words, 6, Table(kSamplerState)),
    Group("_volmin(", Yield::PrimaryModifier, GroupKind::Words, 9, Table(kSamplerState)),
    Group("_mip(", Yield::PrimaryModifier, GroupKind::Words, 12, Table(kSamplerState)),
    Group("_aniso(", Yield::PrimaryModifier, GroupKind::Words, 15, Table(kSamplerState)),
    Group("_xoffset(", Yield::SecondaryModifier, GroupKind::Offset, 0),
    Group("_yoffset(", Yield::SecondaryModifier, GroupKind::Offset, 8),
    Group("_zoffset(", Yield::SecondaryModifier, GroupKind::Offset, 16),
    Group("_lodbias(", Yield::Nothing, GroupKind::Empty, 0),
    FieldGroup("_loffset(", 18, 6), // local-data offset: bits 18-23
    Group("_sharingmode(", Yield::Control, GroupKind::Words, 0, Table(kSharingMode)),
};

// Component-mode group A (after dclpi, dcldef, _interp): control values.
inline constexpr Keyword kComponentAKeywords[] = {
    Group("_x(", Yield::Control, GroupKind::Component, 16),
    Group("_y(", Yield::Control, GroupKind::Component, 18),
    Group("_z(", Yield::Control, GroupKind::Component, 20),
    Group("_w(", Yield::Control, GroupKind::Component, 22),
    Word("_center", Yield::Control, 0x1000000),
    Word("_bias", Yield::Control, 0x2000000),
    Word("_invert", Yield::Control, 0x4000000),
    Word("_centered", Yield::Control, 0x8000000),
    Group("_interp(", Yield::Control, GroupKind::Words, 0, Table(kInterp), Mode::ComponentA),
};

// Component-mode group B (after dclv, dclpin, dclvout): primary-modifier values.
inline constexpr Keyword kComponentBKeywords[] = {
    Group("_x(", Yield::PrimaryModifier, GroupKind::Component, 0),
    Group("_y(", Yield::PrimaryModifier, GroupKind::Component, 2),
    Group("_z(", Yield::PrimaryModifier, GroupKind::Component, 4),
    Group("_w(", Yield::PrimaryModifier, GroupKind::Component, 6),
    Word("_centroid", Yield::PrimaryModifier, 0x100),
    Word("_constant", Yield::PrimaryModifier, 0x200),
    Word("_noperspective", Yield::PrimaryModifier, 0x400),
    Group("_elem(", Yield::Control, GroupKind::Integer, 16, {nullptr, 0}, Mode::ComponentB),
    Group("_usage(", Yield::Control, GroupKind::Usage, 16, Table(kUsage), Mode::ComponentB),
    Group("_usageindex(", Yield::Control, GroupKind::Integer, 21, {nullptr, 0}, Mode::ComponentB),
};

// Opens Export again after itself, so a further keyword is still looked up in this mode. The
// number goes in at bit 16: 1 gives 0x10000.
inline constexpr Keyword kExportKeywords[] = {
    Group("_exportstream(", Yield::Control, GroupKind::Integer, 16, {nullptr, 0}, Mode::Export),
};

// One bit each from 16 to 19, so the words combine in any order: _lds with _memory gives 0x60000.
inline constexpr Keyword kFenceKeywords[] = {
    Word("_threads", Yield::Control, 0x10000),
    Word("_lds", Yield::Control, 0x20000),
    Word("_memory", Yield::Control, 0x40000),
    Word("_sr", Yield::Control, 0x80000),
};

// Register names of the letters-and-digits form, sorted.
struct RegisterName {
    const char* text;
    // Names may share a type: ointerp and vinterp are both 15, ot and vt both 17, so the type
    // alone does not tell the two spellings apart. The 0xFF of al is a marker outside the other
    // numbers, which end at 44.
    uint32_t type; // kILLoopRegisterName for al
};
// Keep the order when adding a name: ob would go between o and oc. One name can begin another, as
// o does oc, so the whole run of letters before the digits has to be compared: oc3 is number 3 of
// oc, not an o.
inline constexpr RegisterName kRegisterNames[] = {
    {"a", 3},          {"al", 0xFF},      {"b", 0},          {"c", 1},        {"cb", 31},
    {"i", 2},          {"l", 32},         {"o", 11},         {"oc", 25},      {"ointerp", 15},
    {"opricolor", 18}, {"oseccolor", 19}, {"ot", 17},        {"ovtxout", 11}, {"p", 37},
    {"r", 4},          {"sr", 40},        {"v", 5},          {"vinterp", 15}, {"vobjindex", 7},
    {"vpixin", 12},    {"vpricolor", 18}, {"vseccolor", 19}, {"vt", 17},      {"x", 30},
};

// Fixed register names; a number may follow and is not used.
inline constexpr RegisterName kFixedRegisters[] = {
    // clang-format off
    {"opos", 14},       {"ofog", 16},      {"opsfog", 39},     {"osprite", 13},
    {"vspritecoord", 20}, {"vindex", 6},   {"vbarycoord", 8},  {"vprimindex", 9},
    {"vquadindex", 10}, {"vface", 21},     {"vwincoord", 22},  {"vprimcoord", 23},
    {"vprimtype", 24},  {"odepth", 26},    {"ostencil", 27},   {"omask", 36},
    {"oclip", 28},      {"vtid", 41},      {"vatid", 42},      {"vtblockid", 43},
    {"vtgroupid", 43},  {"mem", 44},
    // clang-format on
};

} // namespace tevcl::il::text
