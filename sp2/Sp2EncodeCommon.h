// Helpers shared by the CF, fetch and ALU encoders and printers.
#pragma once

#include <cstring>

#include "sp2/Sp2Shader.h"

namespace tevcl::sp2::enc {

// Gives the encoders a common way to read parsed cells and to check a register operand. An encoder
// walks its operand and modifier lists through the counters, which accept a null list, and hands a
// register cell to checkOneGpr. That unpacks the four component words, checks them and returns
// index, class and addressing in a GprInfo, from which the caller raises its register count.
// Failed checks report through sp2_error, and the code after them relies on that call not
// returning.
inline int operandCount(const Sp2Cell* list) { return list ? list->count : 0; }
inline Sp2Cell* operandAt(const Sp2Cell* list, int i) { return list->child(i); }
inline int modifierCount(const Sp2Cell* list) { return list ? list->count : 0; }
inline Sp2Cell* modifierAt(const Sp2Cell* list, int i) { return list->child(i); }
inline const char* modName(const Sp2Cell* m) { return m->text(0); }
// Slot 0 holds the name and slot 1 the operand, so a count of 1 means a bare flag; a null second
// slot counts as bare too.
inline bool modHasOperand(const Sp2Cell* m) { return m->count >= 2 && m->child(1) != nullptr; }
inline bool is(const Sp2Cell* m, const char* name) { return std::strcmp(modName(m), name) == 0; }

inline bool isInt(const Sp2Cell* v) { return v && v->tag == Sp2CellType::INT; }
inline bool isReg(const Sp2Cell* v) { return v && v->tag == Sp2CellType::REGISTER; }

// Every post-mod letter must be one of the allowed ones.
inline void checkNoPostmod(Sp2Context* ctx, const char* allowed, const char* post) {
    for (const char* p = post ? post : ""; *p; ++p)
        if (!std::strchr(allowed, *p)) sp2_error(ctx, "NOPOST", "post-modifier '%c' not allowed here", *p);
}

inline void operandCountExactly(Sp2Context* ctx, const Sp2Cell* ops, int n, const char* name) {
    const int have = operandCount(ops);
    if (have < n) sp2_error(ctx, "OPPARM", "too few parameters for '%s'", name);
    if (have > n) sp2_error(ctx, "OPPARM", "too many parameters for '%s'", name);
}

// Messages of one "register operand of one GPR" check.
struct RegMsgs {
    const char* code;
    const char* notGpr;
    const char* wrongClass;
    const char* notSame;
    const char* absNeg;
    const char* badRel;
    const char* globalRel; // null: class g not allowed
};

constexpr uint32_t kClassR = 0, kClassG = 1, kClassT = 2, kClassC = 3, kClassK = 4, kClassP = 5, kClassS = 6,
                   kClassExport = 7;
constexpr uint32_t kRelNone = 0, kRelLoop = 1;
// Register fields of the instruction words hold 7 bits.
constexpr uint32_t kMaxGprIndex = 127;

struct GprInfo {
    uint32_t index;
    uint32_t cls;
    uint32_t rel;
    uint32_t words[4];
};

// Compares the component words with their selectors zeroed, so r1.xyzw passes while r1.x beside
// r2.y fails.
inline bool sameRegister(const Sp2Cell* v) {
    const uint32_t w0 = withSel(v->reg(0, 0), 0);
    for (int c = 1; c < 4; ++c)
        if (withSel(v->reg(0, c), 0) != w0) return false;
    return true;
}

inline GprInfo checkOneGpr(Sp2Context* ctx, const Sp2Cell* v, const RegMsgs& m) {
    if (!isReg(v) || v->count != 1) sp2_error(ctx, m.code, "%s", m.notGpr);
    GprInfo info{};
    for (int c = 0; c < 4; ++c) info.words[c] = v->reg(0, c);
    info.cls = regClass(info.words[0]);
    // A non-null globalRel both admits class g and supplies the message used below.
    if (!(info.cls == kClassR || (m.globalRel && info.cls == kClassG))) sp2_error(ctx, m.code, "%s", m.wrongClass);
    if (!sameRegister(v)) sp2_error(ctx, m.code, "%s", m.notSame);
    // Looking at word 0 is enough from here on, because sameRegister has shown that the four words
    // differ at most in their selectors.
    if (info.words[0] & (kRegNeg | kRegAbs)) sp2_error(ctx, m.code, "%s", m.absNeg);
    info.rel = regRel(info.words[0]);
    if (info.cls == kClassG) {
        if (info.rel != kRelNone) sp2_error(ctx, m.code, "%s", m.globalRel);
    } else if (info.rel != kRelNone && info.rel != kRelLoop) {
        sp2_error(ctx, m.code, "%s", m.badRel);
    }
    info.index = info.words[0] & kRegIndexMask;
    if (info.index > kMaxGprIndex)
        sp2_error(ctx, m.code, "register index %u out of range (accepted 0..%u)", info.index, kMaxGprIndex);
    return info;
}

// Keeps the larger value, so calls can come in any order.
inline void raise(uint32_t& field, uint32_t value) {
    if (field < value) field = value;
}

// Component letters of selectors.
inline char selLetter(uint32_t sel) { return "xyzw01*_"[sel & 7]; }

} // namespace tevcl::sp2::enc
