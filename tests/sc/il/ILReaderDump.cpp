/*
 * Turns IL text into tokens and prints what an ILReader holds as stable text for tests to compare.
 * DumpReader advances the reader and DumpInstruction prints the current instruction: it works out
 * where the tokens of its operands start and end and hands each span to Operand. The reader has to
 * be standing on an instruction when DumpInstruction is called. Changing a separator or prefix
 * here changes the expected text of the tests that compare it.
 */
#include "tests/sc/il/ILReaderDump.h"

#include <cstdio>
#include <cstring>

#include "sc/il/ILOpcodes.h"
#include "sc/il/ILReader.h"
#include "sc/il/ILTokens.h"
#include "sc/il/TranslateIL.h"

namespace sc::test {

namespace {

using namespace tevcl::il;

// The position in the list is the register type: r is 4, and t29 fills place 29. An entry put in
// or left out would shift the names after it.
const char* const kRegisterNames[kILRegTypeCount] = {
    "b",         "c",          "i",          "a",          "r",         "v",         "vindex",
    "vobjindex", "vbarycoord", "vprimindex", "vquadindex", "o",         "vpixin",    "osprite",
    "opos",      "vinterp",    "ofog",       "vt",         "vpricolor", "vseccolor", "vspritecoord",
    "vface",     "vwincoord",  "vprimcoord", "vprimtype",  "oc",        "odepth",    "ostencil",
    "oclip",     "t29",        "x",          "cb",         "l",         "vdcl",      "odcl",
    "icb",       "omask",      "p",          "g",          "opsfog",    "sr",        "vtid",
    "vatid",     "vtgroupid",  "mem",
};

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// The matrix shapes and the nested switch break are answered before the name table is asked. A
// number without a name prints as "#" and the number.
std::string Name(uint32_t op) {
    static const char* const kMatrices[5] = {"MMUL4x4", "MMUL4x3", "MMUL3x4", "MMUL3x3", "MMUL3x2"};
    if (op >= kILOpMatrixMultiplyBase && op < kILOpMatrixMultiplyBase + kILOpMatrixMultiplyShapes)
        return kMatrices[op - kILOpMatrixMultiplyBase];
    if (op == kILOpSwitchBreakNested) return "SWITCH_BREAK";
    const char* name = ILOpcodeName(op);
    if (*name == '\0') return "#" + std::to_string(op);
    if (std::strncmp(name, "IL_OP_", 6) == 0) return name + 6;
    return name + 3; // IL_DCL_ -> DCL_
}

// One operand from its register token to the end of its tokens.
std::string Operand(const uint32_t* tokens, uint32_t count) {
    const uint32_t reg = tokens[0];
    const uint32_t type = ILRegTypeOf(reg);
    std::string s = type < kILRegTypeCount ? kRegisterNames[type] : "t" + std::to_string(type);
    s += std::to_string(reg & kILRegNumberMask);
    uint32_t next = 1;
    // The modifier token is taken first, so that the tokens left over from next onward are the
    // ones printed in brackets.
    if ((reg & kILRegModifierFollows) != 0 && next < count) s += "{" + Hex(tokens[next++]) + "}";
    // The top nine bits without the modifier bit, which already shows as braces; they are printed
    // shifted down by 23.
    const uint32_t flags = reg & 0xFF800000u & ~kILRegModifierFollows;
    if (flags != 0) s += "/" + Hex(flags >> 23);
    if (next < count) {
        s += "[";
        for (uint32_t i = next; i < count; ++i) s += (i == next ? "" : ",") + Hex(tokens[i]);
        s += "]";
    }
    return s;
}

} // namespace

std::vector<uint32_t> TranslateIL(const std::string& text) {
    std::vector<uint8_t> bytes;
    // Anything but result 1 gives an empty vector, which callers take as text that does not
    // translate.
    if (test_support::TranslateILBytes(text, &bytes) != 1) return {};
    std::vector<uint32_t> tokens(bytes.size() / 4);
    std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    return tokens;
}

std::string DumpInstruction(ILReader& r) {
    std::string line = Name(r.Opcode());
    const uint32_t control = r.OpcodeToken() >> kILControlShift & 0x1FFFu;
    if (control != 0) line += " ctl=" + Hex(control);
    if (r.ModifierTokenCount() != 0) {
        line += " mod=";
        // Token 0 is the opcode token, so modifier i is token 1 + i.
        for (uint32_t i = 0; i < r.ModifierTokenCount(); ++i) line += (i == 0 ? "" : ",") + Hex(r.Token(1 + i));
    }
    const uint32_t operands = r.DestinationCount() + r.SourceCount();
    uint32_t* slots = r.Slots();
    // Operand k runs from its register token to the next operand's (or the extras).
    std::vector<uint32_t> starts;
    for (uint32_t s = 0; s < r.SourceCount(); ++s) starts.push_back(static_cast<uint32_t>(r.Source(s) - slots));
    // The destination goes in front of the sources, so operand 0 is the destination when there is
    // one and the arrow falls before operand DestinationCount().
    if (r.DestinationCount() != 0) starts.insert(starts.begin(), static_cast<uint32_t>(r.Destination() - slots));
    for (uint32_t k = 0; k < operands; ++k) {
        const uint32_t end = k + 1 < operands ? starts[k + 1] : r.OperandsEnd();
        line += k == 0 ? " " : (k == r.DestinationCount() && k != 0 ? " <- " : ", ");
        line += Operand(slots + starts[k], end - starts[k]);
    }
    if (r.ExtraTokenCount() != 0) {
        line += " x=";
        for (uint32_t i = 0; i < r.ExtraTokenCount(); ++i) line += (i == 0 ? "" : ",") + Hex(r.ExtraToken(i));
    }
    return line;
}

std::string DumpReader(ILReader& reader) {
    std::string out;
    while (reader.NextInstruction()) out += DumpInstruction(reader) + "\n";
    return out;
}

} // namespace sc::test
