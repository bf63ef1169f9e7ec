/*
 * Builds a listing in two passes: the first plans the control-flow items and spends an exact
 * instruction budget on them, the second prints them. Between the two, clause addresses are
 * assigned, because each control-flow line names the address of a clause placed after all
 * control-flow words. One pseudo-random sequence feeds both passes, so adding, dropping or moving
 * a draw changes all the text that follows. The printing pass also tracks what the group before
 * wrote, so that PV and PS reads refer to a real result.
 */
#include "bench/ListingGenerator.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tevcl_bench {

namespace {

// A fixed linear congruential sequence: the text never depends on the platform.
struct Sequence {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t Next(uint32_t bound) {
        // Unsigned arithmetic wraps modulo 2^64, which is the modulus of the sequence.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a sequence repeat after short periods, so the upper 31 are used.
        // The bound must not be zero.
        return static_cast<uint32_t>((state >> 33) % bound);
    }
};

// The two fields must describe the same value, as the listing prints both: 0x40400000 is the
// single-precision pattern of 3.0.
struct Literal {
    uint32_t bits;
    const char* text;
};
constexpr Literal kLiterals[] = {
    {0x3F800000u, "1.0"}, {0x40000000u, "2.0"}, {0x3F000000u, "0.5"}, {0x40400000u, "3.0"}};

enum class Kind { Alu, Tex, Vtx, Nop };

// One ALU instruction group. The operands are drawn for every group, whichever slots are set, and
// the slots that are present pick what they need when printed.
struct Group {
    unsigned slots = 0; // bits 0-4: x, y, z, w, t
    uint32_t dst = 0, a = 0, b = 0, constant = 0, cache = 0, literal = 0;
};

// One control-flow instruction and, except for a NOP, the clause it starts. `words` is settled
// while planning and `addr` only once the number of items is known.
struct Item {
    Kind kind = Kind::Nop;
    std::vector<Group> groups; // ALU
    uint32_t fetches = 0;      // TEX, VTX
    uint64_t words = 0;        // 64-bit words of its clause
    uint64_t addr = 0;
};

// Each round clears the lowest set bit, so the rounds count the operations: 10110 becomes 10100,
// 10000, then 0, which makes three.
unsigned OpsIn(unsigned slots) {
    unsigned n = 0;
    for (unsigned s = slots; s != 0; s &= s - 1) ++n;
    return n;
}

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Append(std::string& out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full line would have had, so the count is capped at the 255
    // characters that fit in the buffer.
    if (n > 0) out.append(line, static_cast<size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
}

} // namespace

GeneratedListing GenerateListing(uint64_t instructions) {
    if (instructions < 8) instructions = 8;
    Sequence seq;
    std::vector<Item> items;
    uint64_t left = instructions - 1; // the final export
    while (left > 0) {
        Item item;
        // A clause costs its control-flow instruction plus at least one inside it, so it needs two
        // left. A single one left becomes a NOP, which makes the total come out exactly.
        const uint32_t pick = left >= 2 ? seq.Next(10) : 9;
        if (left == 1) {
            item.kind = Kind::Nop;
            left = 0;
        } else if (pick < 7) {
            item.kind = Kind::Alu;
            --left;
            const uint32_t groups = 4 + seq.Next(20);
            uint64_t slots = 0;
            for (uint32_t g = 0; g < groups && left > 0; ++g) {
                Group grp;
                // A mask from 1 to 31, so a group has at least one operation. The loop below drops
                // the lowest slots until the group fits what is left.
                grp.slots = 1 + seq.Next(31);
                while (OpsIn(grp.slots) > left) grp.slots &= grp.slots - 1;
                // Destinations run from R1 to R60, so R0, which the final export reads, is never
                // written; sources may be R0.
                grp.dst = 1 + seq.Next(60);
                grp.a = seq.Next(61);
                grp.b = seq.Next(61);
                grp.constant = seq.Next(32);
                // Indices 0 to 15 stay within the sixteen constants that the clause's
                // KCACHE0(CB1:16-31) covers.
                grp.cache = seq.Next(16);
                grp.literal = seq.Next(4);
                // The y operation carries a literal, which takes one more word: a group with x and
                // y uses 2 + 1 = 3.
                const uint64_t used = OpsIn(grp.slots) + ((grp.slots & 2) != 0 ? 1 : 0);
                // Keeps a clause within 128 words. The group is given up before it is charged to
                // `left`, so the total still holds, and the first group takes at most 6 words, so
                // the clause is never empty.
                if (slots + used > 128) break;
                slots += used;
                left -= OpsIn(grp.slots);
                item.groups.push_back(grp);
            }
            item.words = slots;
        } else {
            item.kind = pick < 9 ? Kind::Tex : Kind::Vtx;
            --left;
            item.fetches = 1 + seq.Next(8);
            if (item.fetches > left) item.fetches = static_cast<uint32_t>(left);
            left -= item.fetches;
            // A fetch instruction takes two 64-bit words, so three fetches make a clause of 6.
            item.words = 2ull * item.fetches;
        }
        items.push_back(std::move(item));
    }

    // CF words first, then the clauses in order; fetch clauses start on 16 bytes.
    const uint64_t cfWords = items.size() + 1;
    // Addresses count 64-bit words, so rounding up to an even one gives 16 bytes: 7 control-flow
    // words put the first clause at 8.
    uint64_t next = (cfWords + 1) & ~1ull;
    for (Item& item : items) {
        if (item.kind == Kind::Nop) continue;
        if (item.kind != Kind::Alu) next = (next + 1) & ~1ull;
        item.addr = next;
        next += item.words;
    }

    GeneratedListing out;
    out.instructions = instructions;
    std::string& t = out.text;
    // An estimate that only saves regrowing the string; the text may be longer or shorter.
    t.reserve(static_cast<size_t>(instructions) * 48);
    t += "ShaderType = 1\nTargetChip = p\n;SC Dep components\nNumClauseTemps = 4\n\n";
    t += ";PS; --------  Disassembly --------------------\n";
    uint64_t cf = 0;
    // Numbers groups and fetches in one run across all clauses, unlike `cf`, which numbers the
    // control-flow instructions.
    uint64_t counter = 0;
    bool wrote[5] = {false, false, false, false, false}; // by the group before
    for (const Item& item : items) {
        switch (item.kind) {
            case Kind::Nop: Append(t, "%02llu NOP \n", static_cast<unsigned long long>(cf)); break;
            case Kind::Alu: {
                Append(t, "%02llu ALU: ADDR(%llu) CNT(%llu) KCACHE0(CB1:16-31) \n", static_cast<unsigned long long>(cf),
                       static_cast<unsigned long long>(item.addr), static_cast<unsigned long long>(item.words));
                // PV and PS hold results of the group before in the same clause, so nothing
                // carries over into a new one.
                for (size_t i = 0; i < 5; ++i) wrote[i] = false;
                for (const Group& g : item.groups) {
                    bool first = true;
                    bool now[5] = {false, false, false, false, false};
                    for (unsigned s = 0; s < 5; ++s) {
                        if ((g.slots & (1u << s)) == 0) continue;
                        if (first) {
                            Append(t, "    %3llu  ", static_cast<unsigned long long>(counter));
                        } else {
                            // Nine blanks, the width of the number column that only a group's
                            // first operation fills.
                            t += "         ";
                        }
                        first = false;
                        const unsigned d = g.dst, a = g.a, b = g.b;
                        switch (s) {
                            case 0:
                                // PS is read only if the group before had a t operation, and is
                                // named by that group's number, hence counter - 1.
                                if (wrote[4]) {
                                    Append(t, "x: MUL         R%u.x,  PS%llu,  R%u.x      \n", d,
                                           static_cast<unsigned long long>(counter - 1), b);
                                } else {
                                    Append(t, "x: MUL         R%u.x,  R%u.x,  R%u.x      \n", d, a, b);
                                }
                                break;
                            case 1:
                                Append(t, "y: ADD         R%u.y,  R%u.y,  (0x%08X, %sf).x      \n", d, a,
                                       kLiterals[g.literal].bits, kLiterals[g.literal].text);
                                break;
                            case 2:
                                if (wrote[2]) {
                                    Append(t, "z: MULADD      R%u.z,  R%u.z,  C%u.z,  PV%llu.z      \n", d, a,
                                           g.constant, static_cast<unsigned long long>(counter - 1));
                                } else {
                                    Append(t, "z: MULADD      R%u.z,  R%u.z,  C%u.z,  R%u.z      \n", d, a, g.constant,
                                           b);
                                }
                                break;
                            case 3: Append(t, "w: MOV         R%u.w,  KC0[%u].w      \n", d, g.cache); break;
                            default: Append(t, "t: RCP_e       R%u.%c,  R%u.w      \n", d, "xyzw"[b & 3], a); break;
                        }
                        now[s] = true;
                    }
                    // Copied only after the whole group is printed, because its operations must
                    // see the flags of the group before and not their own.
                    for (size_t i = 0; i < 5; ++i) wrote[i] = now[i];
                    ++counter;
                }
                break;
            }
            case Kind::Tex:
            case Kind::Vtx: {
                const bool tex = item.kind == Kind::Tex;
                Append(t, "%02llu %s: ADDR(%llu) CNT(%u) \n", static_cast<unsigned long long>(cf), tex ? "TEX" : "VTX",
                       static_cast<unsigned long long>(item.addr), item.fetches);
                for (uint32_t f = 0; f < item.fetches; ++f) {
                    const uint32_t d = 1 + seq.Next(60), s = seq.Next(61);
                    if (tex) {
                        Append(t, "    %3llu  SAMPLE R%u, R%u, t%u, s%u\n", static_cast<unsigned long long>(counter), d,
                               s, seq.Next(8), seq.Next(8));
                    } else {
                        Append(t, "    %3llu  VFETCH R%u.xyz1, R%u.y, fc%u  MEGA(16) OFFSET(%u) \n",
                               static_cast<unsigned long long>(counter), d, s, seq.Next(16), 4 * seq.Next(8));
                    }
                    ++counter;
                }
                break;
            }
        }
        ++cf;
    }
    // The export takes the index after the last item and is the one instruction set aside when the
    // budget was made.
    Append(t, "%02llu EXP_DONE: PIX0, R0\nEND_OF_PROGRAM\n", static_cast<unsigned long long>(cf));
    return out;
}

} // namespace tevcl_bench
