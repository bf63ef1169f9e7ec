// The expansion library against the conversion tables and the script word
// format: every expansion row of every table runs a script that exists; every
// script is well formed for the rows that run it (instructions complete on
// their last operand, operands exist in the row, calls resolve, conditional
// sections and regions balance); and a sample of scripts, shared forms and
// the interpreter's constant tables hold what their notation says.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/il/ExpansionForms.h"
#include "sc/il/ExpansionScript.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILOpcodeTable.h"
#include "tests/sc/core/CoreTestSupport.h"

namespace sc {
namespace {

using enum tevcl::il::ILOpcode;
using tevcl::il::ILOpcode;
using tevcl::il::ToU32;
using K = ILConversionKind;
using S = ExpansionScriptId;

// Copies the words so that tests can compare whole scripts and take parts of them. An id without a
// script gives an empty vector.
std::vector<uint32_t> Words(ExpansionScriptId id) {
    const ExpansionScriptWords s = GetExpansionScript(id);
    return std::vector<uint32_t>(s.words, s.words + s.count);
}

// A family's table and the target flag word its instructions are made under
// (bit 21: the derivative opcodes take a second input, as on the pixel targets).
struct Family {
    ILConversionTableId table;
    // Has to be in the target before an instruction is created, since the number of inputs can
    // depend on it.
    uint32_t targetFlags;
    const char* name;
};
// Bit 21 is 0x200000. It is set in the words of the two pixel families, 0x220080 and 0x10a81d80,
// and clear in the vertex and unified words.
constexpr Family kFamilies[] = {
    {ILConversionTableId::Oxe0Vertex, 0x12100, "OXE0 vertex"},
    {ILConversionTableId::Oxe0Pixel, 0x220080, "OXE0 pixel"},
    {ILConversionTableId::Nev0Pixel, 0x10a81d80, "NEV0 pixel"},
    {ILConversionTableId::Unified, 0x24509a5c, "unified"},
};

// The scripts the unified per-shader preparation installs, with the rows it
// installs them in.
const std::vector<std::pair<ILOpcode, ExpansionScriptId>> kPreparedScripts = {
    {IL_OP_I_SHL, S::ShlUnmasked},     {IL_OP_I_SHR, S::ShrUnmasked},    {IL_OP_U_SHR, S::UShrUnmasked},
    {IL_OP_SIN, S::SinScaled},         {IL_OP_COS, S::CosScaled},        {IL_OP_SINCOS, S::SinCosScaled},
    {IL_OP_DXSINCOS, S::SinCosScaled}, {IL_OP_SIN_VEC, S::SinVecScaled}, {IL_OP_COS_VEC, S::CosVecScaled},
    {IL_OP_TAN, S::TanScaled},
};

// Follows the link between rows and scripts in both directions. A row that expands must find
// words, and for the unified table an id must have words exactly when its row expands, so a script
// left behind after its row changed kind fails here too.
TEST(ExpansionLibrary, EveryExpansionRowRunsAScriptThatExists) {
    for (const Family& f : kFamilies) {
        const ILConversionTable& t = InitialILConversionTable(f.table);
        for (uint32_t op = 0; op < kILConversionRows; ++op) {
            if (t.rows[op].kind != K::PROCESS_EXPANSION) continue;
            const ExpansionScriptWords s = GetExpansionScript(t.rows[op].script);
            EXPECT_GT(s.count, 0u) << f.name << " row " << op;
        }
    }
    // These scripts are not named by the initial unified table, so the loop over its rows does not
    // reach them and they are looked up by id.
    for (const auto& [op, id] : kPreparedScripts) EXPECT_GT(GetExpansionScript(id).count, 0u) << ToU32(op);
    // A unified id has words exactly where the unified row expands: no script
    // waits under the id of a row that never runs it.
    const ILConversionTable& unified = InitialILConversionTable(ILConversionTableId::Unified);
    for (uint32_t op = 0; op < kILConversionRows; ++op) {
        const bool expands = unified.rows[op].kind == K::PROCESS_EXPANSION;
        EXPECT_EQ(GetExpansionScript(ExpansionScriptOf(op)).count > 0, expands) << op;
    }
    // every named id has its words
    for (uint32_t id = static_cast<uint32_t>(S::FirstNamed); id < kExpansionScriptIdCount; ++id)
        EXPECT_GT(GetExpansionScript(static_cast<ExpansionScriptId>(id)).count, 0u) << id;
}

// Operand-filling steps: what each fills a slot with.
bool FillsDestination(uint32_t op) {
    return (op >= XS_D0 && op <= XS_D0_TEMP) || (op >= XS_T0 && op <= XS_T8) || op == XS_KN || op == XS_LDS;
}
// Overlaps with FillsDestination: temporaries, XS_LDS and the destination codes can stand in a
// source slot as well, as in CNDE_V d, s0, d, s1. The code therefore does not tell which role it
// has; the slot being filled does.
bool FillsSource(uint32_t op) {
    switch (op) {
        case XS_FLOAT:
        case XS_INT:
        case XS_VEC4:
        case XS_LDS_SIZE:
        case XS_LDS_WAVE_BYTES:
        case XS_T_BID:
        case XS_LDS:
        case XS_INTERNAL_CONST:
        case XS_CMPVALUE: return true;
        default: return IsXsOperandCode(op) || (op >= XS_T0 && op <= XS_T8);
    }
}
// These words set something on the instruction being built and fill no slot, so they must come
// after XS_INST and before the operand that completes the instruction.
bool BoundToInstruction(uint32_t op) {
    switch (op) {
        case XS_TEXTURE_STAGE:
        case XS_RESOURCE_ID:
        case XS_LDS_MODE:
        case XS_LIST_B:
        case XS_AREA_WORD5:
        case XS_SRC1_SWIZZLE_MOVE: return true;
        default: return false;
    }
}
// Walk collects these opcodes in script order and checks their nesting once the whole script has
// been read.
bool IsRegionOp(uint32_t op) {
    switch (op) {
        case XS_OPEN_IF:
        case XS_REGION_ELSE:
        case XS_REGION_END:
        case XS_LOOP:
        case XS_ENDLOOP:
        case XS_BREAK:
        case XS_CONTINUE:
        case XS_BREAK_CONSTRUCT:
        case XS_REPEAT_ENDIF: return true;
        default: return false;
    }
}

// An open conditional section: 0 after cond, 1 in the if part, 2 in the else part.
struct Cond {
    // The stage moves 0, 1, 2 and the section closes from 2 alone, so a section needs its else
    // even when nothing stands in it, as in the "else; endif" of the LDS read script.
    int stage;
};

// Walks a script as the interpreter steps through it, for one row of one family,
// and reports every way the words disagree with the format or with the row.
class ScriptChecker : public test::CoreFixture {
public:
    // One checker serves one family. The flags are set and the opcode descriptors reset before the
    // first instruction is created, because the input counts that Walk depends on are read from
    // created instructions.
    explicit ScriptChecker(const Family& family) {
        target.flags = family.targetFlags;
        ResetOpInfoForTests(); // a derivative made under another family's flags changed its descriptor
    }

    // Entry point for a script that a row runs itself, at depth 0. Forms and sub-scripts reached
    // from it are walked at depth 1 against the same row.
    void Check(ExpansionScriptId id, const ILConversionRecord& row, std::string where) {
        visited.insert(id);
        Walk(id, row, where, 0);
    }

    // Collects forms and sub-scripts as well as the scripts of rows. The test joins the sets of
    // the four families to show that no script is left without a row that reaches it.
    std::set<ExpansionScriptId> visited;

private:
    // Checks that an operand code names something the row has. The replica numbers of the row
    // start with the destination, if there is one, and go on with the sources. Code 11 is source
    // 0, replica 3, so for a row with one destination replicas[1] must be at least 3: the entry is
    // the highest replica, not a count.
    void Require(const ILConversionRecord& row, uint32_t code, const std::string& at) {
        const XsOperandCode& c = XsOperandCodeOf(code);
        if (c.operand == XsOperand::Destination) {
            EXPECT_EQ(row.numDestinations, 1u) << at << ": the row has no destination";
            if (row.numDestinations == 1) {
                EXPECT_LE(c.replica, row.replicas[0]) << at;
            }
            return;
        }
        // Destination comes first among the operands, so taking 1 off gives the source number:
        // Source0 becomes 0 and Source2 becomes 2.
        const uint32_t n = static_cast<uint32_t>(c.operand) - 1;
        EXPECT_LT(n, row.numSources) << at << ": the row has no source " << n;
        // The expectation above does not stop the function, so the range is tested again before it
        // is used as an index.
        if (n < row.numSources) {
            EXPECT_LE(c.replica, row.replicas[row.numDestinations + n]) << at;
        }
    }

    // Reads the script once from front to back as a small state machine. An instruction opens at
    // XS_INST and closes by itself when its last operand is filled; there is no closing word. A
    // modifier holds until the next operand, and the remaining opcodes are steps that must stand
    // between instructions. The assertions give up on this script alone, because after a word of
    // unknown length the positions that follow mean nothing.
    void Walk(ExpansionScriptId id, const ILConversionRecord& row, const std::string& where, int depth) {
        visited.insert(id);
        const std::vector<uint32_t> w = Words(id);
        const std::string name = where + " script " + std::to_string(static_cast<uint32_t>(id));
        ASSERT_GE(w.size(), 2u) << name;
        EXPECT_EQ(w.front(), XS_BEGIN) << name;
        EXPECT_EQ(w.back(), XS_END) << name;

        // True from XS_INST until the destination and the sources the opcode needs are filled.
        bool inInst = false;
        // How many sources the open instruction takes, as its descriptor says under the flags of
        // the family.
        int32_t inputs = 0;
        // The next slot to fill: 0 is the destination and 1 up to inputs are the sources.
        uint32_t slot = 0;
        bool pendingMask = false, pendingSource = false; // a modifier waits for its operand
        std::vector<Cond> conds;
        // Kept in order for the balance check after the loop, since a script with one region
        // opcode is judged differently from one with several.
        std::vector<uint32_t> regionOps;

        // No increment here: the step at the bottom depends on how many argument words the opcode
        // has.
        for (size_t i = 0; i < w.size();) {
            const uint32_t op = w[i];
            const std::string at = name + " word " + std::to_string(i);
            // Must hold before the argument count is asked for, as the count is looked up by
            // opcode.
            ASSERT_TRUE(IsXsOpcode(op)) << at << " = " << op;
            const uint32_t args = ExpansionScriptArgumentWords(op);
            // The last word is the end marker, so the arguments of an opcode before it have to fit
            // inside the vector as well.
            ASSERT_LT(i + args, w.size()) << at << ": arguments past the end";
            // An end marker in the middle would hide the words after it, so it has to be the last
            // word and not just be present there.
            if (op == XS_END) {
                EXPECT_EQ(i + 1, w.size()) << at << ": words after the end";
            }
            // A conditional section is skipped word by word up to the next else
            // or endif: no argument inside one may read as either.
            if (!conds.empty() && conds.back().stage > 0) {
                for (uint32_t k = 1; k <= args; ++k) {
                    EXPECT_NE(w[i + k], XS_ELSE) << at;
                    EXPECT_NE(w[i + k], XS_ENDIF) << at;
                }
            }

            bool fills = false;
            if (op == XS_INST) {
                EXPECT_FALSE(inInst) << at << ": the previous instruction is incomplete";
                const uint32_t ir = w[i + 1];
                // The descriptor is read through a created instruction, so the opcode must lie in
                // the described range first.
                ASSERT_GE(ir, kFirstDescribedOp) << at;
                ASSERT_LT(ir, kIROpCount) << at;
                // The instruction is created just to ask for its number of inputs. For the
                // derivative opcodes the answer differs with bit 21 of the target flags, which is
                // why a script is checked under the flags of its own family.
                inputs = IRInst::Create(ir, &compiler)->NumInputs();
                inInst = true;
                slot = 0;
            } else if (op == XS_MASK) {
                // The mask is written before the destination, so slot 0 must still be open when it
                // appears.
                EXPECT_TRUE(inInst && slot == 0) << at << ": a mask belongs to a destination";
                pendingMask = true;
            } else if (op == XS_SWIZZLE || op == XS_NEG || op == XS_ABS) {
                // Swizzle, negation and absolute value come before the source they change, so the
                // destination must already be filled.
                EXPECT_TRUE(inInst && slot >= 1) << at << ": a source modifier outside a source";
                pendingSource = true;
            } else if (FillsDestination(op) || FillsSource(op)) {
                fills = true;
                EXPECT_TRUE(inInst) << at << ": an operand outside an instruction";
                // Slot 0 must be filled by something that can be written, without a source
                // modifier waiting. The later slots must be filled by something that can be read,
                // without a mask waiting.
                if (slot == 0) {
                    EXPECT_TRUE(FillsDestination(op)) << at << ": not a destination";
                    EXPECT_FALSE(pendingSource) << at;
                } else {
                    EXPECT_TRUE(FillsSource(op)) << at << ": not a source";
                    EXPECT_FALSE(pendingMask) << at;
                }
                if (op == XS_SWIZZLE) {
                    EXPECT_GE(slot, 1u);
                }
                uint32_t code = op;
                if (op == XS_CMPVALUE) {
                    // without a compare value the next word fills the slot itself
                    ASSERT_LT(i + 1, w.size());
                    // A compare value takes the next word as its operand, and the two fill one
                    // slot. In SETGT_V t0, |(s0-cmpval)|, 0.0 the slots are t0, the pair, and the
                    // literal. The extra step over s0 keeps it from being counted as a fourth
                    // operand.
                    code = w[i + 1];
                    EXPECT_TRUE(IsXsOperandCode(code)) << at << ": compare value without its operand";
                    ++i;
                }
                // Temporaries and literals need nothing from the row; the operand codes do,
                // including the one that follows a compare value.
                if (IsXsOperandCode(code)) Require(row, code, at);
                // These operands have the same value in their channels, so a swizzle on them would
                // have no effect. A swizzle takes one argument, so its opcode stands two words
                // before the operand it belongs to.
                if (op == XS_LDS_SIZE || op == XS_LDS_WAVE_BYTES || op == XS_FLOAT || op == XS_INT) {
                    EXPECT_FALSE(pendingSource && w[i - 2] == XS_SWIZZLE) << at << ": a swizzle on a splat";
                }
                // The operand has used up its modifiers; the next one starts without any.
                pendingMask = pendingSource = false;
                ++slot;
            } else if (BoundToInstruction(op)) {
                EXPECT_TRUE(inInst) << at << ": an instruction's option outside an instruction";
                // The slot is at least 2 once the destination and source 1 are in. Since the
                // option must also stand inside the open instruction, at least one more source has
                // to follow it.
                if (op == XS_SRC1_SWIZZLE_MOVE) {
                    EXPECT_GE(slot, 2u) << at << ": source 1 is not filled yet";
                }
            } else if (op == XS_OPERAND_FLAG || op == XS_NOP || op == XS_BEGIN || op == XS_END) {
            } else {
                // What is left are steps: calls, conditions, regions, and the sample and fetch
                // opcodes. One of them here while an operand is missing means that the instruction
                // before it was cut short.
                EXPECT_FALSE(inInst) << at << ": opcode " << op << " inside an instruction";
                // Passes the first argument word, or 0 when the opcode has none. The open sections
                // go along by reference because a step may open, advance or close one.
                CheckStep(op, args > 0 ? w[i + 1] : 0, row, name, at, depth, conds);
                if (IsRegionOp(op)) regionOps.push_back(op);
            }
            // A destination and n sources make n + 1 slots, so MULADD_V with three sources closes
            // when slot reaches 4. A word too many then reports an operand outside an instruction,
            // and one too few leaves the instruction open for the next XS_INST or the end to
            // report.
            if (fills && inInst && static_cast<int32_t>(slot) == inputs + 1) inInst = false;
            i += 1 + args;
        }
        EXPECT_FALSE(inInst) << name << ": the last instruction is incomplete";
        EXPECT_TRUE(conds.empty()) << name << ": a conditional section is left open";
        // A script that opens and closes regions balances them; one that holds a
        // single region opcode is one half of an IL construct.
        if (regionOps.size() > 1) {
            // In "open if; break; region end" the count goes to 1, the break finds 1 open, and the
            // end brings it back to 0. The count may not drop below 0 on the way, so a close ahead
            // of its open is caught even when the totals agree.
            int open = 0;
            for (uint32_t op : regionOps) {
                if (op == XS_OPEN_IF || op == XS_LOOP) ++open;
                if (op == XS_REGION_END || op == XS_ENDLOOP) --open;
                if (op == XS_BREAK || op == XS_CONTINUE || op == XS_REGION_ELSE) {
                    EXPECT_GT(open, 0) << name;
                }
                EXPECT_GE(open, 0) << name;
            }
            EXPECT_EQ(open, 0) << name;
        }
    }

    void CheckStep(uint32_t op, uint32_t arg, const ILConversionRecord& row, const std::string& name,
                   const std::string& at, int depth, std::vector<Cond>& conds);
};

void ScriptChecker::CheckStep(uint32_t op, uint32_t arg, const ILConversionRecord& row, const std::string& name,
                              const std::string& at, int depth, std::vector<Cond>& conds) {
    // The loop and sample checks depend on which IL opcode the row belongs to, not on its operand
    // counts alone.
    const uint32_t il = row.ilOpcode;
    // The form is chosen by control bits that a row does not fix, so the 16 control values are
    // tried with the capability off and on. A form is walked against the calling row because it
    // reads the operands of that row: a form that uses s2 is valid just for a caller with three
    // sources.
    if (IsXsFormCall(op)) {
        EXPECT_EQ(depth, 0) << at << ": forms call no further";
        for (uint32_t control = 0; control < 16; ++control) {
            for (bool cap77 : {false, true}) {
                const ExpansionScriptId form = SharedFormOf(op, control, cap77);
                const bool relational =
                    op == XS_CALL_CMP || op == XS_CALL_CMPMASK || op == XS_CALL_SET || op == XS_CALL_SET_OLD;
                // The relation is the low three bits, with the values 0 to 5 in use. Controls 6,
                // 7, 14 and 15 leave 6 or 7 after the mask, for which no form may be selected.
                if (relational && (control & 7) >= 6) {
                    EXPECT_EQ(form, S::None) << at << " control " << control;
                    continue;
                }
                // For the remaining controls a form has to exist, and there is nothing to walk
                // without one.
                ASSERT_NE(form, S::None) << at << " control " << control;
                Walk(form, row, name + " form", depth + 1);
            }
        }
        return;
    }
    switch (op) {
        case XS_COND:
            EXPECT_TRUE(conds.empty()) << at << ": a section is skipped to the next else, never a nested one";
            // A condition outside this list is reported, so a new one has to be added here
            // together with the script that uses it.
            EXPECT_TRUE(arg == kXsCondBit18 || arg == kXsCondBit24 || arg == kXsCondTrue || arg == kXsCondLdsShared ||
                        arg == kXsCondLdsPerWave)
                << at << ": condition " << arg;
            conds.push_back({0});
            break;
        case XS_IF:
            ASSERT_FALSE(conds.empty()) << at;
            EXPECT_EQ(conds.back().stage, 0) << at;
            conds.back().stage = 1;
            break;
        case XS_ELSE:
            ASSERT_FALSE(conds.empty()) << at;
            EXPECT_EQ(conds.back().stage, 1) << at;
            conds.back().stage = 2;
            break;
        case XS_ENDIF:
            ASSERT_FALSE(conds.empty()) << at;
            EXPECT_EQ(conds.back().stage, 2) << at;
            conds.pop_back();
            break;
        case XS_OPEN_IF:
            // The kind decides what the if reads from the row: one source for the tests against
            // zero, two for a comparison, and for a case the value in an extra token, which is not
            // among the sources.
            switch (arg) {
                case kXsIfNotZero:
                case kXsIfLogicalZero:
                case kXsIfLogicalNotZero: EXPECT_GE(row.numSources, 1u) << at; break;
                case kXsIfFloatCompare: EXPECT_GE(row.numSources, 2u) << at; break;
                case kXsIfCase: EXPECT_GE(row.numExtraTokens, 1u) << at << ": the case value"; break;
                // A kind not listed here fails, since nothing is known about the operands it
                // needs.
                default: ADD_FAILURE() << at << ": if kind " << arg;
            }
            break;
        case XS_LOOP:
            // The while loop has no count and needs no source; the other loop rows must bring one.
            if (il != ToU32(IL_OP_WHILE)) {
                EXPECT_GE(row.numSources, 1u) << at << ": the loop constant";
            }
            break;
        case XS_BREAK_CONSTRUCT:
            EXPECT_EQ(depth, 0) << at;
            // The same break opcode leaves a loop or a switch, and the row does not say which, so
            // both sub-scripts must be valid for it.
            for (ExpansionScriptId sub : {kXsBreakLoopScript, kXsBreakSwitchScript}) Walk(sub, row, name, depth + 1);
            break;
        case XS_REPEAT_ENDIF:
            EXPECT_EQ(depth, 0) << at;
            // The closing sub-script is written once, however many cases a switch has, so one walk
            // covers it.
            Walk(kXsCloseCaseScript, row, name, depth + 1);
            break;
        case XS_SAMPLE: {
            // The lookup answers row 0 for an opcode it does not know. Comparing the opcode in the
            // answer with the one asked for is what reveals a missing row.
            const XsSampleRow& s = XsSampleRowOf(il);
            EXPECT_EQ(ToU32(s.il), il) << at << ": the IL opcode has no sample row";
            EXPECT_EQ(row.numDestinations, 1u) << at;
            // A row with gradients needs three sources, one that reads source 1 needs two, and the
            // rest need the coordinates alone. Gradients are tested first because they ask for
            // more.
            EXPECT_GE(row.numSources, (s.flags & kXsSampleGradients) != 0 ? 3u
                                      : (s.flags & kXsSampleSource1) != 0 ? 2u
                                                                          : 1u)
                << at;
            break;
        }
        case XS_TEXLDB:
        case XS_TEXLDB_NEV0:
            EXPECT_EQ(row.numDestinations, 1u) << at;
            EXPECT_GE(row.numSources, 2u) << at << ": coordinates and bias";
            break;
        case XS_TEXLDD:
            EXPECT_EQ(row.numDestinations, 1u) << at;
            // TEXLDD itself brings coordinates and two gradients. Another opcode that runs this
            // step has to bring just one source.
            EXPECT_GE(row.numSources, il == ToU32(IL_OP_TEXLDD) ? 3u : 1u) << at;
            break;
        default: break;
    }
}

// Checks the scripts in the setting they run in: the flags, the rows and the operand counts of
// their family. One script may serve several rows and is walked again for each, since it can fit
// one row and ask too much of another.
TEST(ExpansionLibrary, ScriptsAreWellFormedForTheRowsThatRunThem) {
    std::set<ExpansionScriptId> visited;
    for (const Family& f : kFamilies) {
        // A new checker for each family, because constructing it sets the target flags and resets
        // the descriptors.
        ScriptChecker checker(f);
        const ILConversionTable& t = InitialILConversionTable(f.table);
        for (uint32_t op = 0; op < kILConversionRows; ++op)
            if (t.rows[op].kind == K::PROCESS_EXPANSION)
                checker.Check(t.rows[op].script, t.rows[op], std::string(f.name) + " row " + std::to_string(op));
        // The prepared scripts replace the script of an existing unified row, so they must fit the
        // operand counts that this row already has.
        if (f.table == ILConversionTableId::Unified)
            for (const auto& [op, id] : kPreparedScripts)
                checker.Check(id, t.rows[ToU32(op)], "prepared row " + std::to_string(ToU32(op)));
        visited.insert(checker.visited.begin(), checker.visited.end());
    }
    // every script of the library is run by some row
    for (uint32_t id = 1; id < kExpansionScriptIdCount; ++id)
        if (GetExpansionScript(static_cast<ExpansionScriptId>(id)).count > 0) {
            // A script with words that no walk reached fails. Forms count as reached through their
            // callers, so removing the last caller of a form shows up here.
            EXPECT_EQ(visited.count(static_cast<ExpansionScriptId>(id)), 1u) << "no row runs script " << id;
        }
}

// The IEEE and projective substitutions of XS_INST change an opcode after its
// operands are written down: the substitute must complete on the same slot.
TEST(ExpansionLibrary, SubstitutedOpcodesTakeTheSameOperands) {
    // An instruction closes after the slot count of its opcode. If a substitute took another
    // number of inputs, it would close too early or stay open while the operands written for the
    // first opcode follow.
    test::CoreFixture fixture;
    const std::pair<IROp, IROp> kSubstitutes[] = {
        {IROp::MUL_V, IROp::MUL_IEEE},
        {IROp::MULADD_V, IROp::MULADD_IEEE},
        {IROp::MAX_V, IROp::MAX_DX10},
        {IROp::MIN_V, IROp::MIN_DX10},
        {IROp::DOT3_V, IROp::DOT3_IEEE},
        {IROp::DOT4_V, IROp::DOT4_ieee},
        {IROp::FETCHTEXTUREMAP, IROp::FETCHTEXTUREMAPPROJ},
    };
    for (const auto& [from, to] : kSubstitutes)
        EXPECT_EQ(IRInst::Create(from, &fixture.compiler)->NumInputs(),
                  IRInst::Create(to, &fixture.compiler)->NumInputs())
            << IROpName(Op(from));
}

// The test's reading of script words back into the notation the scripts were
// written from: one item per instruction or step, joined by "; ".
class Notation {
public:
    static std::string Of(ExpansionScriptId id) { return Of(Words(id)); }
    // Reads the words without checking them and expects the format that the script checker has
    // verified. XS_INST items are read by Instruction, which moves i itself; for a step i is moved
    // here, by its opcode and argument words.
    static std::string Of(const std::vector<uint32_t>& w) {
        std::vector<std::string> items;
        size_t i = 1; // past XS_BEGIN
        while (i < w.size() && w[i] != XS_END) {
            const uint32_t op = w[i];
            if (op == XS_INST) {
                items.push_back(Instruction(w, i));
                continue;
            }
            // A step that is the last word gets 0 as its argument in place of a read past the end.
            items.push_back(Step(op, i + 1 < w.size() ? w[i + 1] : 0));
            i += 1 + ExpansionScriptArgumentWords(op);
        }
        // Begin and end alone give this text, as for the default label of a switch, and so would
        // an id without words. The test that expansion rows have scripts is what separates the
        // two.
        if (items.empty()) return "(nothing)";
        std::string s;
        for (const std::string& item : items) s += (s.empty() ? "" : "; ") + item;
        return s;
    }

private:
    // Whole values below a million in size print with one decimal, so 0x43000000 reads "128.0".
    // Others get nine significant digits, enough to identify a float exactly: 0x3f317218 reads
    // "0.693147182".
    static std::string Float(uint32_t bits) {
        const float f = std::bit_cast<float>(bits);
        char buf[32];
        if (f == static_cast<float>(static_cast<int32_t>(f)) && f > -1e6f && f < 1e6f)
            std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(f));
        else
            std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
        return buf;
    }
    // The lowest byte belongs to x. In a swizzle the byte is the channel to read, so 0x03000201
    // gives 1, 2, 0, 3 and reads "yzxw". In a mask a zero byte means written, so 0x00010101 reads
    // "w".
    static std::string Channels(uint32_t word, bool mask) {
        static const char kNames[] = "xyzw";
        std::string s;
        for (int c = 0; c < 4; ++c) {
            const uint32_t b = word >> (8 * c) & 0xff;
            if (mask) {
                if (b == 0) s += kNames[c];
            } else {
                s += b < 4 ? kNames[b] : '?';
            }
        }
        return s;
    }
    // The operand codes follow one another from XS_D0, so the list is indexed by the distance from
    // it. "~" marks the destination taken through a temporary and the source 0 whose constant is
    // copied. The last entry is the alias, a second code for s0, and the two cannot be told apart
    // in the text.
    static std::string Operand(uint32_t op) {
        static const char* const kCodes[] = {"d",     "d[1]",  "d[2]", "d[3]",  "d~",    "s0",    "s0~", "s0[1]",
                                             "s0[2]", "s0[3]", "s1",   "s1[1]", "s1[2]", "s1[3]", "s2",  "s0"};
        if (IsXsOperandCode(op)) return kCodes[op - XS_D0];
        if (op >= XS_T0 && op <= XS_T8) return "t" + std::to_string(op - XS_T0);
        switch (op) {
            case XS_KN: return "KN";
            case XS_LDS: return "LDS";
            case XS_T_BID: return "T_BID";
            case XS_INTERNAL_CONST: return "K";
            case XS_LDS_SIZE: return "ldsSize";
            case XS_LDS_WAVE_BYTES: return "ldsWaveBytes";
            default: return "?" + std::to_string(op);
        }
    }
    // Starts on XS_INST and leaves i on the first word that no longer belongs to the instruction.
    // Modifiers stand before their operand in the words, so they are gathered until the operand
    // comes and then cleared.
    static std::string Instruction(const std::vector<uint32_t>& w, size_t& i) {
        std::string name = IROpName(w[i + 1]);
        i += 2;
        std::vector<std::string> operands, options;
        std::string prefix, suffix;
        bool abs = false;
        while (i < w.size()) {
            const uint32_t op = w[i];
            // The end is found by the kind of word, not by counting operands. An operand too many
            // would therefore show in the text and not be split off.
            if (op == XS_INST || op == XS_END ||
                (!FillsDestination(op) && !FillsSource(op) && op != XS_MASK && op != XS_SWIZZLE && op != XS_NEG &&
                 op != XS_ABS && !BoundToInstruction(op) && op != XS_OPERAND_FLAG))
                break;
            switch (op) {
                // A mask and a swizzle share the suffix, since one belongs to a destination and
                // the other to a source.
                case XS_MASK: suffix = "." + Channels(w[i + 1], true); break;
                case XS_SWIZZLE: suffix = "." + Channels(w[i + 1], false); break;
                case XS_NEG: prefix += "-"; break;
                case XS_ABS: abs = true; break;
                // Options are printed right after the opcode name wherever they stand in the
                // words. For DSY_V the move comes between source 1 and source 2, yet the text
                // reads "DSY_V [source-1 move] d, s0, ...".
                case XS_TEXTURE_STAGE: options.push_back("[texture stage]"); break;
                case XS_RESOURCE_ID: options.push_back("[resource id]"); break;
                case XS_LDS_MODE: options.push_back("[LDS mode]"); break;
                case XS_LIST_B: options.push_back("[list B]"); break;
                case XS_OPERAND_FLAG: options.push_back("[operand flag]"); break;
                case XS_SRC1_SWIZZLE_MOVE: options.push_back("[source-1 move]"); break;
                case XS_AREA_WORD5: {
                    char buf[48];
                    std::snprintf(buf, sizeof buf, "[area word 5 = 0x%08x]", w[i + 1]);
                    options.push_back(buf);
                    break;
                }
                default: {
                    std::string base;
                    if (op == XS_FLOAT)
                        base = Float(w[i + 1]);
                    else if (op == XS_INT)
                        base = "i" + std::to_string(static_cast<int32_t>(w[i + 1]));
                    else if (op == XS_VEC4)
                        base = "(" + Float(w[i + 1]) + "," + Float(w[i + 2]) + "," + Float(w[i + 3]) + "," +
                               Float(w[i + 4]) + ")";
                    else if (op == XS_CMPVALUE) {
                        // The operand inside a compare value is the next word. It is stepped over
                        // here so that the loop does not print it a second time.
                        base = "(" + Operand(w[i + 1]) + "-cmpval)";
                        ++i;
                    } else
                        base = Operand(op);
                    // The swizzle goes inside the bars and the sign outside, so a negated absolute
                    // value reads "-|t0|" whatever the order of the two modifier words.
                    std::string text = base + suffix;
                    if (abs) text = "|" + text + "|";
                    operands.push_back(prefix + text);
                    prefix.clear();
                    suffix.clear();
                    abs = false;
                }
            }
            i += 1 + ExpansionScriptArgumentWords(op);
        }
        for (const std::string& o : options) name += " " + o;
        for (size_t k = 0; k < operands.size(); ++k) name += (k == 0 ? " " : ", ") + operands[k];
        return name;
    }
    // Some different opcodes get one text: the two biased fetches both read "texldb", and the two
    // square root calls on t0 both read "form RSQ_T0". Where the difference matters, the
    // word-for-word test has to check it.
    static std::string Step(uint32_t op, uint32_t arg) {
        switch (op) {
            case XS_OPEN_IF: return "open if (kind " + std::to_string(arg) + ")";
            case XS_REGION_ELSE: return "region else";
            case XS_REGION_END: return "region end";
            case XS_LOOP: return "loop";
            case XS_ENDLOOP: return "end loop";
            case XS_BREAK: return "break";
            case XS_CONTINUE: return "continue";
            case XS_BREAK_CONSTRUCT: return "break construct";
            case XS_REPEAT_ENDIF: return "close switch cases";
            case XS_COND: return "cond " + std::to_string(arg);
            case XS_IF: return "if";
            case XS_ELSE: return "else";
            case XS_ENDIF: return "endif";
            case XS_SAMPLE: return "sample";
            case XS_TEXLDB:
            case XS_TEXLDB_NEV0: return "texldb";
            case XS_TEXLDD: return "texldd";
            case XS_FAIL: return "fatal 13";
            case XS_MARK_ADDRESS: return "[address mark]";
            case XS_CALL_LOG: return "form LOG";
            case XS_CALL_LOGP: return "form LOGP";
            case XS_CALL_LN: return "form LN";
            case XS_CALL_RCP_X: return "form RCP.x";
            case XS_CALL_RCP_Y: return "form RCP.y";
            case XS_CALL_RCP_Z: return "form RCP.z";
            case XS_CALL_RCP_W: return "form RCP.w";
            case XS_CALL_RCP: return "form RCP";
            case XS_CALL_RSQ: return "form RSQ";
            case XS_CALL_RSQ_T0:
            case XS_CALL_RSQ_T0_2: return "form RSQ_T0";
            case XS_CALL_REFLECT: return "form REFLECT";
            case XS_CALL_CMP: return "form CMP";
            case XS_CALL_CMPMASK: return "form CMPMASK";
            case XS_CALL_SET: return "form SET";
            case XS_CALL_SET_OLD: return "form SET_OLD";
            default: return "?" + std::to_string(op);
        }
    }
};

const ILConversionTable& Table(ILConversionTableId id) { return InitialILConversionTable(id); }
ExpansionScriptId ScriptOf(ILConversionTableId id, ILOpcode op) { return Table(id).rows[ToU32(op)].script; }

// A sample of rows, their sequences copied from the notation: every script
// opcode, every structured opcode, each kind of operand and literal.
TEST(ExpansionLibrary, SampledRowsBuildTheirNotatedSequences) {
    using T = ILConversionTableId;
    // Together the cases give opcodes that several families expand in their own way. LIT, for
    // example, is one instruction for the OXE0 vertex table and a sequence of logarithm, multiply
    // and exponent for the unified and OXE0 pixel tables.
    struct Case {
        T table;
        // A plain number, because rows 245 and 247 are given by number next to the named opcodes.
        uint32_t op;
        // "d[1]" and "s0[1]" are replicas, the further registers of a matrix operand. A word in
        // brackets after an opcode is an option, and "K", "KN" and "T_BID" are special operands.
        const char* notation;
    } cases[] = {
        {T::Unified, ToU32(IL_OP_ABS), "MAX_V d, s0, -s0"},
        {T::Unified, ToU32(IL_OP_ASIN),
         "MOV_V t3, s0.wwww; MOV_V t1.w, |t3|; MIN_V t1.w, t1.wwww, 1.0; MAX_V t1.w, t1.wwww, 0.0; MULADD_V t0.x, "
         "-0.0187292993, t1.wwww, 0.0742609948; MULADD_V t0.x, t0.xxxx, t1.wwww, -0.212114394; MULADD_V t0.x, "
         "t0.xxxx, t1.wwww, 1.57072878; ADD_V t2.w, 1.0, -t1.wwww; RECIPSQRT_FF t2.w, t2.wwww; RECIP_FF t2.w, t2; "
         "MUL_V t1.w, t2.wwww, t0.xxxx; ADD_V t1.w, -t1.wwww, 1.57079637; CNDGE_V d, t3.wwww, t1.wwww, -t1.wwww"},
        {T::Unified, ToU32(IL_OP_BREAK), "break construct"},
        {T::Unified, ToU32(IL_OP_BREAKC), "open if (kind 102); break; region end"},
        {T::Unified, ToU32(IL_OP_CONTINUE_LOGICALNZ), "open if (kind 104); continue; region end"},
        {T::Unified, ToU32(IL_OP_CMOV), "CNDE_V d, s0, d, s1"},
        {T::Unified, ToU32(IL_OP_CRS),
         "MOV_V t1, s0; MOV_V t2, s1; MUL_V t0, t1.yzxw, t2.zxyw; MULADD_V d.xyz, -t2.yzxw, t1.zxyw, t0"},
        {T::Unified, ToU32(IL_OP_DET),
         "MUL_V t0, s0[2].wwzw, s0[3].yxxw; MUL_V t1, s0[2].yxxw, s0[3].wwzw; ADD_V t8, t1, -t0; MUL_V t5, "
         "s0[1].zzyy, t8.xyyz; MUL_V t0, s0[2].wwzw, s0[3].zyyw; MUL_V t1, s0[2].zyyw, s0[3].wwzw; ADD_V t7, t1, "
         "-t0; MUL_V t4, s0[1].yxxx, t7.xxyz; MUL_V t0, s0[2].yxxw, s0[3].zzyw; MUL_V t1, s0[2].zzyw, s0[3].yxxw; "
         "ADD_V t6, t0, -t1; MUL_V t3, s0[1].wwwz, t6.xyzz; ADD_V t2, t4, -t5; ADD_V t1, t2, t3; MUL_V t0, s0, t1; "
         "ADD_V t1.x, t0.xxxx, -t0.yyyy; ADD_V t1.x, t1.xxxx, t0.zzzz; ADD_V t1.x, t1.xxxx, -t0.wwww; MOV_V d, "
         "t1.xxxx"},
        {T::Unified, ToU32(IL_OP_DIV), "MOV_V t0, s1; form RCP.x; form RCP.y; form RCP.z; form RCP.w; MUL_V d, s0, t0"},
        {T::Unified, ToU32(IL_OP_ELSE), "region else"},
        {T::Unified, ToU32(IL_OP_ENDIF), "region end"},
        {T::Unified, ToU32(IL_OP_ENDLOOP), "end loop"},
        {T::Unified, ToU32(IL_OP_WHILE), "loop"},
        {T::Unified, ToU32(IL_OP_CASE), "open if (kind 111)"},
        {T::Unified, ToU32(IL_OP_DEFAULT), "(nothing)"},
        {T::Unified, ToU32(IL_OP_ENDSWITCH), "close switch cases"},
        {T::Unified, ToU32(IL_OP_IFNZ), "open if (kind 101)"},
        {T::Unified, ToU32(IL_OP_IF_LOGICALZ), "open if (kind 103)"},
        {T::Unified, ToU32(IL_OP_EXPP),
         "MOV_V t2, s0.wwww; FRACT_V t0, t2; ADD_V t1, t2, -t0; EXP d.x, t1.xxxx; FRACT d.y, t2.wwww; EXP d.z, "
         "t2.wwww; MOV_V d.w, 1.0"},
        {T::Unified, ToU32(IL_OP_KILL),
         "MIN_V t0.z, s0.xxxx, s0.yyyy; MIN_V t0.w, s0.zzzz, s0.wwww; MIN_V t1.w, t0.zzzz, t0.wwww; KILLGT_V KN, "
         "-t1.wwww, 0.0"},
        {T::Unified, ToU32(IL_OP_LIT),
         "MAX_V t1.y, s0.xxxx, 0.0; MOV_V t1.xw, 1.0; LOG_CLAMP t1.z, s0.yyyy; MUL_LIT t1.z, s0.wwww, t1.zzzz, "
         "s0.xxxx; EXP t1.z, t1.zzzz; MOV_V d, t1"},
        {T::Unified, ToU32(IL_OP_LOD), "GETCOMPTEXLOD [texture stage] d, s0"},
        {T::Unified, ToU32(IL_OP_MOD),
         "MOV_V t0, s1; MOV_V t2, s0; RECIP_IEEE t1.x, |t0.xxxx|; RECIP_IEEE t1.y, |t0.yyyy|; RECIP_IEEE t1.z, "
         "|t0.zzzz|; RECIP_IEEE t1.w, |t0.wwww|; MUL_V t1, |t2|, t1; TRUNC_V t1, t1; MULADD_V t1, -t1, |t0|, |t2|; "
         "ADD_V t3, t1, -|t0|; SETGE_V t4, t1, |t0|; CNDE_V t4, t4, t1, t3; ADD_V t3, t4, |t0|; CNDGT_V t4, -t4, t3, "
         "t4; CNDGT_V t4, -s0, -t4, t4; CNDE_V d, t0, t2, t4"},
        {T::Unified, ToU32(IL_OP_MOVA), "[address mark]; MOV_V d, s0"},
        {T::Unified, ToU32(IL_OP_NOISE), "fatal 13"},
        {T::Unified, ToU32(IL_OP_NRM),
         "MOV_V t3, s0; cond 64; if; DOT4_V t0, t3, t3; else; DOT3_V t0, t3, t3; endif; form RSQ_T0; MOV_V t1.w, "
         "t0; MUL_V d, t1.wwww, t3"},
        {T::Unified, ToU32(IL_OP_PIREDUCE),
         "MULADD_V t0, s0, (3.14159274,6.28318548,0.159154937,0.5).zzzz, (3.14159274,6.28318548,0.159154937,0.5)"
         ".wwww; FRACT_V t0, t0; MULADD_V d, t0, (3.14159274,6.28318548,0.159154937,0.5).yyyy, "
         "-(3.14159274,6.28318548,0.159154937,0.5).xxxx"},
        {T::Unified, ToU32(IL_OP_TRANSPOSE),
         "MOV_V t0.x, s0.xxxx; MOV_V t0.y, s0[1].xxxx; MOV_V t0.z, s0[2].xxxx; MOV_V t0.w, s0[3].xxxx; MOV_V t1.x, "
         "s0.yyyy; MOV_V t1.y, s0[1].yyyy; MOV_V t1.z, s0[2].yyyy; MOV_V t1.w, s0[3].yyyy; MOV_V t2.x, s0.zzzz; "
         "MOV_V t2.y, s0[1].zzzz; MOV_V t2.z, s0[2].zzzz; MOV_V t2.w, s0[3].zzzz; MOV_V t3.x, s0.wwww; MOV_V t3.y, "
         "s0[1].wwww; MOV_V t3.z, s0[2].wwww; MOV_V t3.w, s0[3].wwww; MOV_V d, t0; MOV_V d[1], t1; MOV_V d[2], t2; "
         "MOV_V d[3], t3"},
        {T::Unified, ToU32(IL_OP_SAMPLE_C_LZ), "sample"},
        {T::Unified, ToU32(IL_OP_DISCARD_LOGICALNZ), "KILLNE_INT KN, s0, 0.0"},
        {T::Unified, ToU32(IL_OP_I_NEGATE), "SUBi d, 0.0, s0"},
        {T::Unified, ToU32(IL_OP_CMOV_LOGICAL), "CNDE_INT d, s0, s2, s1"},
        {T::Unified, ToU32(IL_OP_INV_MOV), "MOV_V [list B] d, s0"},
        {T::Unified, ToU32(IL_OP_DLT), "PRED_SETGT_64 t0.x, s1, s0; NOTi d, t0.xxxx"},
        {T::Unified, ToU32(IL_OP_D_DIV),
         "FREXP_64 t0, s1.xyxy; FLT64_TO_FLT32 t1.x, t0.zwzw; RECIP_IEEE t1.x, t1.xxxx; FLT32_TO_FLT64 t0.zw, "
         "t1.xxxx; SUBi t0.y, i0, t0.yyyy; LDEXP_64 t3.xy, t0.zwzw, t0.yyyy; FLT32_TO_FLT64 t4.xy, 1.0; "
         "FLT32_TO_FLT64 t5.xy, -1.0; MUL_64 t5.xy, t5.xyxy, s1.xyxy; MULADD_64 t2.xy, t5.xyxy, t3.xyxy, t4.xyxy; "
         "MULADD_64 t3.xy, t2.xyxy, t3.xyxy, t3.xyxy; MULADD_64 t2.xy, t5.xyxy, t3.xyxy, t4.xyxy; MULADD_64 t3.xy, "
         "t2.xyxy, t3.xyxy, t3.xyxy; MUL_64 t4.xy, s0.xyxy, t3.xyxy; MULADD_64 t2.xy, t5.xyxy, t4.xyxy, s0.xyxy; "
         "MULADD_64 t3.xy, t2.xyxy, t3.xyxy, t4.xyxy; MOV_V d, t3.xyxy"},
        {T::Unified, ToU32(IL_OP_LDS_READ_VEC),
         "ANDi t0.x, s0.xxxx, i3; cond 115; if; ANDi t0.y, s0.xxxx, i63; LSHR_INT t0.y, t0.yyyy, i2; else; LSHR_INT "
         "t0.y, s0.xxxx, i2; endif; MULLO_INT t0.y, t0.yyyy, ldsSize; ADDi t0.y, t0.yyyy, s0.yyyy; cond 117; if; "
         "ANDi t1.x, T_BID, K; MULLO_INT t1.x, t1.xxxx, ldsWaveBytes; ADDi t0.y, t0.yyyy, t1.xxxx; else; endif; "
         "DS_LOAD [LDS mode] d, LDS, t0.xyxy"},
        {T::Unified, ToU32(IL_OP_LDS_READ_CMP_XCHG), "LDS_CMP_XCHG LDS, s0, s1, s2; LDS_QPOP d, LDS"},
        {T::Unified, ToU32(IL_OP_U_DIV),
         "RECIP_UINT t0.x, s1.xxxx; RECIP_UINT t0.y, s1.yyyy; RECIP_UINT t0.z, s1.zzzz; RECIP_UINT t0.w, s1.wwww; "
         "MULLO_UINT t1.x, s1.xxxx, t0.xxxx; MULLO_UINT t1.y, s1.yyyy, t0.yyyy; MULLO_UINT t1.z, s1.zzzz, t0.zzzz; "
         "MULLO_UINT t1.w, s1.wwww, t0.wwww; MULHI_UINT t2.x, s1.xxxx, t0.xxxx; MULHI_UINT t2.y, s1.yyyy, t0.yyyy; "
         "MULHI_UINT t2.z, s1.zzzz, t0.zzzz; MULHI_UINT t2.w, s1.wwww, t0.wwww; SUBi t3, i0, t1; CNDE_INT t1, t2, "
         "t3, t1; MULHI_UINT t1.x, t1.xxxx, t0.xxxx; MULHI_UINT t1.y, t1.yyyy, t0.yyyy; MULHI_UINT t1.z, t1.zzzz, "
         "t0.zzzz; MULHI_UINT t1.w, t1.wwww, t0.wwww; SUBi t3, t0, t1; ADDi t1, t1, t0; CNDE_INT t1, t2, t1, t3; "
         "MULHI_UINT t0.x, t1.xxxx, s0.xxxx; MULHI_UINT t0.y, t1.yyyy, s0.yyyy; MULHI_UINT t0.z, t1.zzzz, s0.zzzz; "
         "MULHI_UINT t0.w, t1.wwww, s0.wwww; MULLO_UINT t1.x, t0.xxxx, s1.xxxx; MULLO_UINT t1.y, t0.yyyy, s1.yyyy; "
         "MULLO_UINT t1.z, t0.zzzz, s1.zzzz; MULLO_UINT t1.w, t0.wwww, s1.wwww; SUBi t3, s0, t1; ADDi t2, t0, i1; "
         "SETGEui t1, t3, s1; CNDE_INT t3, t1, t0, t2; CNDE_INT t3, s1, i-1, t3; MOV_V t4, s0; MOV_V t5, s1; "
         "UDIV_PREVN d, t4, t5, t3"},
        {T::Unified, 245,
         "DOT3_V t1.x, s0, s1; DOT3_V t1.y, s0, s1[1]; DOT3_V t1.z, s0, s1[2]; DOT3_V t1.w, s0, s1[3]; MOV_V d, t1"},
        {T::Unified, 247, "DOT3_V t1.x, s0, s1; DOT3_V t1.y, s0, s1[1]; MOV_V d.xy, t1"},
        {T::Oxe0Vertex, ToU32(IL_OP_CMP), "form CMPMASK; ADD_V t1, -t0, 1.0; MUL_V t2, s1, t0; MULADD_V d, s2, t1, t2"},
        {T::Oxe0Vertex, ToU32(IL_OP_FWIDTH),
         "GETGRADIENTS [operand flag] [area word 5 = 0x02000200] t0.xy, s0.xyxy; GETGRADIENTS [operand flag] [area "
         "word 5 = 0x02000200] t0.zw, s0.zwzw; GETGRADIENTS [operand flag] [area word 5 = 0x03010301] t1.xy, "
         "s0.xyxy; GETGRADIENTS [operand flag] [area word 5 = 0x03010301] t1.zw, s0.zwzw; ADD_V d, |t0|, |t1|"},
        {T::Oxe0Vertex, ToU32(IL_OP_EXPP), "EXPP t0.xzw, s0.wwww; FRACT_V t0.y, s0.wwww; MOV_V d, t0"},
        {T::Oxe0Vertex, ToU32(IL_OP_LIT), "LIT_V d, s0.xxxx, s0.yyyy, s0.wwww"},
        {T::Oxe0Vertex, ToU32(IL_OP_SET), "form SET_OLD"},
        {T::Oxe0Vertex, ToU32(IL_OP_TEXLDD), "FETCHTEXTUREMAP [texture stage] d~, s0"},
        {T::Oxe0Vertex, ToU32(IL_OP_SQRT), "MOV_V t0, s0; form RSQ_T0; MUL_V d, s0, t0"},
        {T::Oxe0Vertex, ToU32(IL_OP_DXSINCOS),
         "MOV_V t1, s0; MUL_V t0.z, t1.wwww, t1.wwww; MULADD_V t0.xy, t0.zzzz, s1, s1.wzzw; MULADD_V t0.xy, t0, "
         "t0.zzzz, s2; MULADD_V t0.xy, t0, t0.zzzz, s2.wzzw; MUL_V t0.x, t0.xxxx, t1.wwww; MUL_V t0.xy, t0, "
         "t0.xxxx; ADD_V t0.xy, t0, t0; ADD_V t0.x, -t0.xxxx, s2.zzzz; MOV_V d.xy, t0"},
        {T::Oxe0Vertex, ToU32(IL_OP_COS),
         "MOV_V t1, s0; MUL_V t0.z, t1.wwww, t1.wwww; MULADD_V t0.xy, t0.zzzz, "
         "(-1.55009923e-06,-2.17013894e-05,0.00260416674,0.00026041668), "
         "(-1.55009923e-06,-2.17013894e-05,0.00260416674,0.00026041668).wzzw; MULADD_V t0.xy, t0, t0.zzzz, "
         "(-0.020833334,-0.125,1.0,0.5); MULADD_V t0.xy, t0, t0.zzzz, (-0.020833334,-0.125,1.0,0.5).wzzw; MUL_V "
         "t0.x, t0.xxxx, t1.wwww; MUL_V t0.xy, t0, t0.xxxx; ADD_V t0.xy, t0, t0; ADD_V t0.x, -t0.xxxx, "
         "(-0.020833334,-0.125,1.0,0.5).zzzz; MOV_V d, t0.xxxx"},
        // The angle is squared from w, as everywhere else in the expansion (the
        // notation squares z there, which mixes two source channels).
        {T::Oxe0Pixel, ToU32(IL_OP_TAN),
         "MOV_V t1, s0; MUL_V t0.z, t1.wwww, t1.wwww; MUL_V t2.w, t1.wwww, (-0.020833334,-0.125,1.0,0.5).wwww; "
         "MULADD_V t0.xy, t0.zzzz, (-1.55009923e-06,-2.17013894e-05,0.00260416674,0.00026041668), "
         "(-1.55009923e-06,-2.17013894e-05,0.00260416674,0.00026041668).wzzw; MULADD_V t0.xy, t0, t0.zzzz, "
         "(-0.020833334,-0.125,1.0,0.5); MUL_V t0.w, t1.wwww, t0.zzzz; MULADD_V t0.y, t0.yyyy, t0.zzzz, "
         "(-0.020833334,-0.125,1.0,0.5).zzzz; MULADD_V t0.w, t0.xxxx, t0.wwww, t2.wwww; MUL_V t0.y, t0.wwww, "
         "t0.yyyy; MULADD_V t0.w, t0.wwww, -t0.wwww, (-0.020833334,-0.125,1.0,0.5).wwww; ADD_V t0.y, t0, t0; ADD_V "
         "t0.x, t0.wwww, t0.wwww; RECIP_IEEE t0.x, t0.xxxx; MUL_V d, t0.xxxx, t0.yyyy"},
        {T::Oxe0Pixel, ToU32(IL_OP_KILL), "FETCHTEXTUREMAPKILL [resource id] KN, s0"},
        {T::Oxe0Pixel, ToU32(IL_OP_CONTINUE), "fatal 13"},
        {T::Oxe0Pixel, ToU32(IL_OP_TEXLDB), "texldb"},
        {T::Oxe0Pixel, ToU32(IL_OP_LIT),
         "MIN_V t0, 128.0, s0.wwww; MAX_V t0, -128.0, t0; MOV_V t3.xw, 1.0; MAX_V t3.y, s0.xxxx, 0.0; LOG_IEEE t1, "
         "s0.yyyy; MUL_V t1, t1, t0; EXP t1, t1; CNDGT_V t2, s0.xxxx, t1, 0.0; CNDGT_V t3.z, s0.yyyy, t2, 0.0; "
         "MOV_V d, t3"},
        {T::Oxe0Pixel, ToU32(IL_OP_SGN), "CNDGT_V t1, s0, 1.0, 0.0; CNDGT_V t2, -s0, -1.0, 0.0; ADD_V d, t1, t2"},
        {T::Nev0Pixel, ToU32(IL_OP_DSY), "DSY_V [source-1 move] d, s0, -(1.0,1.0,1.0,1.0)"},
        {T::Nev0Pixel, ToU32(IL_OP_DXSINCOS), "MUL_V t1, s0, 0.159154937; COS d.x, t1; SIN d.y, t1"},
        {T::Nev0Pixel, ToU32(IL_OP_TEXLDB), "texldb"},
        {T::Nev0Pixel, ToU32(IL_OP_TEXLDD), "texldd"},
        {T::Nev0Pixel, ToU32(IL_OP_TRC),
         "MOV_V t0, s0; FRACT_V t1, |t0|; ADD_V t2, t0, -t1; ADD_V t3, t0, t1; CNDGT_V d, t0, t2, t3"},
    };
    // The notations can be checked by hand. PIREDUCE with 4 gives 4 * 0.159154937 + 0.5 = 1.1366,
    // fraction 0.1366, times 6.2832 less 3.1416 = -2.2832, which is 4 less two pi. At the end of
    // U_DIV, 10 / 3 with an estimate of 2 leaves 10 - 6 = 4; that is at least 3, so the quotient
    // plus one, 3, is taken.
    for (const Case& c : cases) {
        const ILConversionRecord& r = Table(c.table).rows[c.op];
        // The script field is compared just for rows that expand. A row that was moved to another
        // kind stops the test here with its opcode number.
        ASSERT_EQ(r.kind, K::PROCESS_EXPANSION) << c.op;
        EXPECT_EQ(Notation::Of(r.script), c.notation) << static_cast<uint32_t>(c.table) << " row " << c.op;
    }
}

// The selector of each call opcode against the shared-form table: the form
// chosen for a control field, read back as notation.
TEST(ExpansionLibrary, CallsSelectTheirSharedForms) {
    // Forms are selected by call opcode, control field and capability together, so a case gives
    // the three and the text of the form they must lead to.
    struct Case {
        uint32_t call;
        // For reciprocals, square roots and logarithms the low two bits choose clamped, FF or IEEE
        // arithmetic, and 3 is IEEE like 2. For the relational calls the low three bits mean not
        // equal, equal, at least, greater, at most and less, from 0 to 5. Control 4 has no opcode
        // of its own: CMP exchanges the two results of a greater test, and SET exchanges its
        // operands.
        uint32_t control;
        // For SET the capability allows a direct comparison such as SETGE_V d, s1, s0. Without it
        // the form subtracts s1 from s0 and lets a conditional move choose between a vector of
        // ones and a vector of zeros.
        bool cap77;
        const char* notation; // nullptr: nothing is called
    } cases[] = {
        {XS_CALL_RCP, 0, false, "RECIP_CLAMP d, s0.wwww"},
        {XS_CALL_RCP, 1, false, "RECIP_FF d, s0.wwww"},
        {XS_CALL_RCP, 2, false, "RECIP_IEEE d, s0.wwww"},
        {XS_CALL_RCP, 3, true, "RECIP_IEEE d, s0.wwww"},
        {XS_CALL_RCP_Z, 1, false, "RECIP_FF t0.z, t0.zzzz"},
        {XS_CALL_RCP_W, 0, false, "RECIP_CLAMP t0.w, t0.wwww"},
        {XS_CALL_RSQ, 0, false, "RECIPSQRT_CLAMP d, s0.wwww"},
        {XS_CALL_RSQ, 2, false, "RECIPSQRT_IEEE d, s0.wwww"},
        {XS_CALL_RSQ_T0, 1, false, "RECIPSQRT_FF t0, t0.xxxx"},
        // the normalise opcode's bit 18 (control 4) is not part of the mode
        {XS_CALL_RSQ_T0_2, 4, false, "RECIPSQRT_CLAMP t0, t0.xxxx"},
        {XS_CALL_RSQ_T0_2, 5, false, "RECIPSQRT_FF t0, t0.xxxx"},
        {XS_CALL_RSQ_T0_2, 6, false, "RECIPSQRT_IEEE t0, t0.xxxx"},
        {XS_CALL_LOG, 0, false, "LOG_CLAMP d, s0.wwww"},
        {XS_CALL_LOG, 3, false, "LOG_IEEE d, s0.wwww"},
        {XS_CALL_LOGP, 1, false,
         "LOG_IEEE t1.z, s0.wwww; FRACT_V t0, t1.zzzz; ADD_V t1.x, t1.zzzz, -t0; EXP t1.y, t1.xxxx; RECIP_IEEE t1.y, "
         "t1.yyyy; MUL_V t1.y, t1.yyyy, s0.wwww; MOV_V t1.w, 1.0; CNDGT_V t1.y, s0.wwww, t1.yyyy, t1.wwww; MOV_V d, "
         "t1"},
        {XS_CALL_LN, 0, false,
         "MOV_V t3, s0; CNDGT_V t1, t3.wwww, t3.wwww, -t3.wwww; LOG_CLAMP t1, t1.wwww; MUL_V t1, t1, 0.693147182; "
         "CNDE_V d, t3, -3.40282347e+38, t1"},
        {XS_CALL_REFLECT, 1, false,
         "DOT4_V t0, s0, s1; DOT4_V t1, s1, s1; ADD_V t0, t0, t0; MUL_V t0, t0, s1; MULADD_V d, t1.wwww, s0, -t0"},
        {XS_CALL_REFLECT, 2, false, "DOT4_V t0, s0, s1; ADD_V t0, t0, t0; MULADD_V d, -t0.wwww, s1, s0"},
        {XS_CALL_CMP, 0, false, "CNDE_V d, (s0-cmpval), s2, s1"},
        {XS_CALL_CMP, 1, false, "CNDE_V d, (s0-cmpval), s1, s2"},
        {XS_CALL_CMP, 2, false, "CNDGE_V d, (s0-cmpval), s1, s2"},
        {XS_CALL_CMP, 3, false, "CNDGT_V d, (s0-cmpval), s1, s2"},
        {XS_CALL_CMP, 4, false, "CNDGT_V d, (s0-cmpval), s2, s1"},
        {XS_CALL_CMP, 5, true, "CNDGE_V d, (s0-cmpval), s2, s1"},
        {XS_CALL_CMP, 6, false, nullptr},
        {XS_CALL_CMP, 0xF, false, nullptr},
        {XS_CALL_CMP, 0x9, false, "CNDE_V d, (s0-cmpval), s1, s2"}, // only the low three bits relate
        {XS_CALL_CMPMASK, 0, false, "SETGT_V t0, |(s0-cmpval)|, 0.0"},
        {XS_CALL_CMPMASK, 1, false, "SETGE_V t0, 0.0, |(s0-cmpval)|"},
        {XS_CALL_CMPMASK, 4, false, "SETGE_V t0, 0.0, (s0-cmpval)"},
        {XS_CALL_CMPMASK, 5, false, "SETGT_V t0, 0.0, (s0-cmpval)"},
        {XS_CALL_CMPMASK, 7, false, nullptr},
        {XS_CALL_SET, 0, true, "SETNE_V d, s0, s1"},
        {XS_CALL_SET, 1, true, "SETE_V d, s0, s1"},
        {XS_CALL_SET, 4, true, "SETGE_V d, s1, s0"},
        {XS_CALL_SET, 5, true, "SETGT_V d, s1, s0"},
        {XS_CALL_SET, 0, false, "ADD_V t0, s0, -s1; CNDE_V d, t0, (0.0,0.0,0.0,0.0), (1.0,1.0,1.0,1.0)"},
        {XS_CALL_SET, 2, false, "ADD_V t0, s0, -s1; CNDGE_V d, t0, (1.0,1.0,1.0,1.0), (0.0,0.0,0.0,0.0)"},
        {XS_CALL_SET, 4, false, "ADD_V t0, s0, -s1; CNDGT_V d, t0, (0.0,0.0,0.0,0.0), (1.0,1.0,1.0,1.0)"},
        {XS_CALL_SET, 6, true, nullptr},
        {XS_CALL_SET_OLD, 0, true, "ADD_V t0, s0, -s1; SETGT_V d, |t0|, 0.0"},
        {XS_CALL_SET_OLD, 1, true, "ADD_V t0, s0, -s1; SETGE_V d, 0.0, |t0|"},
        {XS_CALL_SET_OLD, 3, true, "SETGT_V d, s0, s1"},
        {XS_CALL_SET_OLD, 1, false, "ADD_V t0, s0, -s1; CNDE_V d, t0, (1.0,1.0,1.0,1.0), (0.0,0.0,0.0,0.0)"},
        {XS_CALL_SET_OLD, 5, false, "ADD_V t0, s0, -s1; CNDGE_V d, t0, (0.0,0.0,0.0,0.0), (1.0,1.0,1.0,1.0)"},
        {XS_CALL_SET_OLD, 7, false, nullptr},
    };
    for (const Case& c : cases) {
        const ExpansionScriptId form = SharedFormOf(c.call, c.control, c.cap77);
        // Relations 6 and 7 have no form. They are settled before the notation is read, since
        // there is nothing to read for them.
        if (c.notation == nullptr) {
            EXPECT_EQ(form, S::None) << c.call << " control " << c.control;
            continue;
        }
        ASSERT_NE(form, S::None) << c.call << " control " << c.control;
        // LOGP splits a number into exponent and mantissa. For 10 the logarithm is 3.32 and its
        // whole part 3; 10 times the reciprocal of 8 gives 1.25, so the result is (3, 1.25, 3.32,
        // 1). An input that is not greater than zero gets 1 as its mantissa.
        EXPECT_EQ(Notation::Of(form), c.notation) << c.call << " control " << c.control << " cap77 " << c.cap77;
    }
    EXPECT_EQ(SharedFormOf(XS_SAMPLE, 0, false), S::None); // not a call
    // The construct break runs sub-scripts too, but these are not chosen by the control field, so
    // it must not pass as a form call.
    EXPECT_FALSE(IsXsFormCall(XS_BREAK_CONSTRUCT));
    EXPECT_TRUE(IsXsFormCall(XS_CALL_RSQ_T0_2));
}

// A few scripts word for word, with the selector, mask and float words typed as
// numbers: the named word constants and the literal decimals are what they say.
TEST(ExpansionLibrary, SampledScriptsHoldTheirWords) {
    // kW4 reads w into four channels. In the masks a 1 byte leaves a channel out, so kMaskW writes
    // w alone and kMaskY, with its zero in the second byte, writes y alone.
    const uint32_t kW4 = 0x03030303, kMaskW = 0x00010101, kMaskY = 0x01010001;
    // Normalisation: the dot product of the source with itself, the reciprocal square root of
    // that, and the source scaled by it. With the three-channel product (3, 4, 0) gives 25, then
    // 0.2, then (0.6, 0.8, 0). The condition word decides whether w takes part in the length.
    const std::vector<uint32_t> nrm = {
        XS_BEGIN,
        XS_INST,
        Op(IROp::MOV_V),
        XS_T3,
        XS_S0,
        XS_COND,
        64,
        XS_IF,
        XS_INST,
        Op(IROp::DOT4_V),
        XS_T0,
        XS_T3,
        XS_T3,
        XS_ELSE,
        XS_INST,
        Op(IROp::DOT3_V),
        XS_T0,
        XS_T3,
        XS_T3,
        XS_ENDIF,
        XS_CALL_RSQ_T0_2, // the mode in control & 3, bit 2 (bit 18) being the dot-product choice
        XS_INST,
        Op(IROp::MOV_V),
        XS_MASK,
        kMaskW,
        XS_T1,
        XS_T0,
        XS_INST,
        Op(IROp::MUL_V),
        XS_D0,
        XS_SWIZZLE,
        kW4,
        XS_T1,
        XS_T3,
        XS_END,
    };
    EXPECT_EQ(Words(ExpansionScriptOf(ToU32(IL_OP_NRM))), nrm);
    // Uses e^x = 2^(x * 1.44269502), the factor being the base-2 logarithm of e. The exponent
    // reads the w of t0, so the one scalar result goes to the whole destination.
    const std::vector<uint32_t> exn = {
        XS_BEGIN, XS_INST,       Op(IROp::MUL_V), XS_T0,      XS_S0, XS_FLOAT, 0x3fb8aa3b, // 1.44269502
        XS_INST,  Op(IROp::EXP), XS_D0,           XS_SWIZZLE, kW4,   XS_T0,    XS_END,
    };
    EXPECT_EQ(Words(ExpansionScriptOf(ToU32(IL_OP_EXN))), exn);
    // The natural logarithm is the base-2 one times 0.693147182. The first conditional move picks
    // t3 or its negative and so takes the absolute value: 8 and -8 both give 3 * 0.693147182 =
    // 2.0794415. The last one replaces the result by the lowest finite float where the source is
    // zero. Control 2 selects the IEEE logarithm.
    const std::vector<uint32_t> lnIeee = {
        XS_BEGIN,
        XS_INST,
        Op(IROp::MOV_V),
        XS_T3,
        XS_S0,
        XS_INST,
        Op(IROp::CNDGT_V),
        XS_T1,
        XS_SWIZZLE,
        kW4,
        XS_T3,
        XS_SWIZZLE,
        kW4,
        XS_T3,
        XS_NEG,
        XS_SWIZZLE,
        kW4,
        XS_T3,
        XS_INST,
        Op(IROp::LOG_IEEE),
        XS_T1,
        XS_SWIZZLE,
        kW4,
        XS_T1,
        XS_INST,
        Op(IROp::MUL_V),
        XS_T1,
        XS_T1,
        XS_FLOAT,
        0x3f317218, // 0.693147182
        XS_INST,
        Op(IROp::CNDE_V),
        XS_D0,
        XS_T3,
        XS_FLOAT,
        0xff7fffff,
        XS_T1, // -3.40282347e+38
        XS_END,
    };
    EXPECT_EQ(Words(SharedFormOf(XS_CALL_LN, 2, false)), lnIeee);
    // The mask is 1 where source 0 differs from the compare value: 5 against 3 leaves 2, which is
    // above 0, while 3 against 3 leaves 0 and gives 0. XS_S0 is part of the compare-value operand
    // and not a source of its own.
    const std::vector<uint32_t> cmpMaskNe = {
        XS_BEGIN, XS_INST, Op(IROp::SETGT_V), XS_T0, XS_ABS, XS_CMPVALUE, XS_S0, XS_FLOAT, 0, XS_END,
    };
    EXPECT_EQ(Words(SharedFormOf(XS_CALL_CMPMASK, 0, false)), cmpMaskNe);
    // One reciprocal form handles one channel of t0 in place, so the division calls four of them
    // in turn. Swizzle and mask must name the same channel, or a result would land in the place of
    // another.
    const std::vector<uint32_t> rcpY = {
        XS_BEGIN, XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kMaskY, XS_T0, XS_SWIZZLE, 0x01010101, XS_T0, XS_END,
    };
    EXPECT_EQ(Words(SharedFormOf(XS_CALL_RCP_Y, 2, false)), rcpY);
    // Just the end of the long division script is typed as words; its whole sequence is compared
    // as notation in the sampled rows. The all-ones choice has to come after the quotient has been
    // corrected, or the correction could replace it.
    const std::vector<uint32_t> uDivTail = {
        XS_INST, Op(IROp::CNDE_INT),   XS_T3, XS_S1, XS_INT,  0xFFFFFFFF,      XS_T3, // a zero divisor gives all ones
        XS_INST, Op(IROp::MOV_V),      XS_T4, XS_S0, XS_INST, Op(IROp::MOV_V), XS_T5,  XS_S1,
        XS_INST, Op(IROp::UDIV_PREVN), XS_D0, XS_T4, XS_T5,   XS_T3,           XS_END,
    };
    const std::vector<uint32_t> uDiv = Words(ExpansionScriptOf(ToU32(IL_OP_U_DIV)));
    // The tail is cut by stepping back from the end, so a script shorter than the tail has to stop
    // the test before the iterator leaves the vector.
    ASSERT_GE(uDiv.size(), uDivTail.size());
    EXPECT_EQ(std::vector<uint32_t>(uDiv.end() - static_cast<std::ptrdiff_t>(uDivTail.size()), uDiv.end()), uDivTail);
    const std::vector<uint32_t> dsx = {
        XS_BEGIN,
        // the source-1 move follows source 1, which it inspects, and precedes the
        // last operand, which completes the instruction
        XS_INST,
        Op(IROp::DSX_V),
        XS_D0,
        XS_S0,
        XS_SRC1_SWIZZLE_MOVE,
        XS_NEG,
        XS_VEC4,
        0x3f800000,
        0x3f800000,
        0x3f800000,
        0x3f800000,
        XS_END,
    };
    // The derivative takes a second source here, the vector of minus ones, because the flag word
    // of this family has bit 21 set. Under a family without that bit the instruction would already
    // be complete after source 0.
    EXPECT_EQ(Words(ScriptOf(ILConversionTableId::Nev0Pixel, IL_OP_DSX)), dsx);
    // XS_LDS stands in the destination slot, and the two sources of the row fill the remaining
    // slots.
    const std::vector<uint32_t> lds = {
        XS_BEGIN, XS_INST, Op(IROp::LDS_ADD), XS_LDS, XS_S0, XS_S1, XS_END,
    };
    EXPECT_EQ(Words(ExpansionScriptOf(ToU32(IL_OP_LDS_ADD))), lds);
    // the NEV0 table's biased fetch is the form that allows the lod fetch
    EXPECT_EQ(Words(ScriptOf(ILConversionTableId::Nev0Pixel, IL_OP_TEXLDB)),
              (std::vector<uint32_t>{XS_BEGIN, XS_TEXLDB_NEV0, XS_END}));
    EXPECT_EQ(Words(ScriptOf(ILConversionTableId::Oxe0Vertex, IL_OP_TEXLDB)),
              (std::vector<uint32_t>{XS_BEGIN, XS_TEXLDB, XS_END}));
    // The arctangent runs its approximation at min(|x|, 1) / max(|x|, 1).
    const std::vector<uint32_t> atanHead = {
        XS_BEGIN,
        XS_INST,
        Op(IROp::MOV_V),
        XS_MASK,
        kMaskW,
        XS_T5,
        XS_ABS,
        XS_SWIZZLE,
        kW4,
        XS_S0,
        XS_INST,
        Op(IROp::MAX_V),
        XS_MASK,
        kMaskW,
        XS_T6,
        XS_SWIZZLE,
        kW4,
        XS_T5,
        XS_FLOAT,
        0x3f800000,
        XS_INST,
        Op(IROp::RECIP_IEEE),
        XS_MASK,
        kMaskW,
        XS_T6,
        XS_SWIZZLE,
        kW4,
        XS_T6,
        XS_INST,
        Op(IROp::MIN_V),
        XS_MASK,
        kMaskW,
        XS_T7,
        XS_SWIZZLE,
        kW4,
        XS_T5,
        XS_FLOAT,
        0x3f800000,
        XS_INST,
        Op(IROp::MUL_V),
        XS_MASK,
        kMaskW,
        XS_T3,
        XS_SWIZZLE,
        kW4,
        XS_T7,
        XS_SWIZZLE,
        kW4,
        XS_T6,
        XS_INST,
        Op(IROp::MUL_V),
        XS_T0,
        XS_SWIZZLE,
        kW4,
        XS_T3,
        XS_SWIZZLE,
        kW4,
        XS_T3,
        XS_INST,
        Op(IROp::MULADD_V),
        XS_T1,
        XS_FLOAT,
        0x3edcf805,
        XS_T0,
        XS_FLOAT,
        0x3f800000, // 0.431579739
        XS_INST,
        Op(IROp::MUL_V),
        XS_T1,
        XS_SWIZZLE,
        kW4,
        XS_T3,
        XS_T1,
        XS_INST,
        Op(IROp::MULADD_V),
        XS_T2,
        XS_FLOAT,
        0x3d6ee04d,
        XS_T0,
        XS_FLOAT,
        0x3f43b24e, // 0.0583193786, 0.764439464
    };
    // For 2 the words give |x| = 2, reciprocal of the maximum 0.5, minimum 1, and so 0.5 in t3;
    // for 0.5 they give 1, 0.5 and again 0.5. The argument thus stays between 0 and 1, and t0
    // holds its square, 0.25, for the polynomials. Neither the sign nor whether |x| exceeded 1 can
    // be read from t3, so t5 and s0 keep that information.
    const std::vector<uint32_t> atan = Words(ExpansionScriptOf(ToU32(IL_OP_ATAN)));
    // Protects the step forward from the beginning, as a script shorter than the head would put it
    // past the end.
    ASSERT_GE(atan.size(), atanHead.size());
    EXPECT_EQ(std::vector<uint32_t>(atan.begin(), atan.begin() + static_cast<std::ptrdiff_t>(atanHead.size())),
              atanHead);
    // the construct opcodes' one-opcode sub-scripts
    EXPECT_EQ(Words(kXsBreakLoopScript), (std::vector<uint32_t>{XS_BEGIN, XS_BREAK, XS_END}));
    // A case label opens an if, so leaving a switch means going to the else part of that if, where
    // the following cases stand. The closing script ends one such region.
    EXPECT_EQ(Words(kXsBreakSwitchScript), (std::vector<uint32_t>{XS_BEGIN, XS_REGION_ELSE, XS_END}));
    EXPECT_EQ(Words(kXsCloseCaseScript), (std::vector<uint32_t>{XS_BEGIN, XS_REGION_END, XS_END}));
}

// The letters are read from the lowest byte up. WZZW is 0x03020203: 3, 2, 2, 3. In a mask a 1
// marks the channel left out, so XZW is 0x00000100, with y as the one byte set.
TEST(ExpansionLibrary, WordConstantsAreTheirChannels) {
    struct Case {
        uint32_t word, expected;
    } cases[] = {
        {kXsSwizzleYZXW, 0x03000201}, {kXsSwizzleZXYW, 0x03010002}, {kXsSwizzleWZZW, 0x03020203},
        {kXsSwizzleXYXY, 0x01000100}, {kXsSwizzleYXXX, 0x00000001}, {kXsSwizzleWWWZ, 0x02030303},
        {kXsMaskXYZ, 0x01000000},     {kXsMaskXW, 0x00010100},      {kXsMaskXZW, 0x00000100},
        {kXsMaskZW, 0x00000101},      {kXsMaskXY, 0x01010000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.word, c.expected) << std::hex << c.expected;
}

// Fixes the numbering that scripts store in their words. Codes 2 to 5 are the destination with its
// replicas, 6 the destination through a temporary, 7 to 11 source 0 and its variants, 12 to 15
// source 1, 16 source 2, and 17 once more source 0.
TEST(ExpansionTables, OperandCodesNameTheirOperands) {
    struct Case {
        // Typed as a number on purpose of the check: a code that moved would still agree with its
        // own name, but not with the number.
        uint32_t code;
        XsOperand operand;
        uint8_t replica;
        uint8_t flags;
    } cases[] = {
        {2, XsOperand::Destination, 0, 0},
        {5, XsOperand::Destination, 3, 0},
        {6, XsOperand::Destination, 0, kXsOperandThroughTemp},
        {7, XsOperand::Source0, 0, 0},
        {8, XsOperand::Source0, 0, kXsOperandCopyConstant},
        {11, XsOperand::Source0, 3, 0},
        {12, XsOperand::Source1, 0, 0},
        {14, XsOperand::Source1, 2, 0},
        {16, XsOperand::Source2, 0, 0},
        {17, XsOperand::Source0, 0, 0},
    };
    for (const Case& c : cases) {
        const XsOperandCode& e = XsOperandCodeOf(c.code);
        EXPECT_EQ(e.operand, c.operand) << c.code;
        EXPECT_EQ(e.replica, c.replica) << c.code;
        EXPECT_EQ(e.flags, c.flags) << c.code;
    }
    // Code 1 lies just below the first operand code. XS_ABS changes an operand without being one,
    // so it must be refused too.
    EXPECT_FALSE(IsXsOperandCode(1));
    EXPECT_FALSE(IsXsOperandCode(XS_ABS));
    EXPECT_TRUE(IsXsOperandCode(XS_S0_ALIAS));
}

// Compares the table that one sampling step uses for many IL opcodes: the row found by opcode
// supplies the instruction and the flags that say which sources are read.
TEST(ExpansionTables, SampleRowsByOpcode) {
    struct Case {
        ILOpcode il;
        uint32_t flags;
        // The second opcode is for cube arrays. Where a row has no separate one, as for LOAD,
        // TEXLDD and TEXWEIGHT, it repeats the first.
        IROp op, cubeArray;
    } cases[] = {
        {IL_OP_SAMPLE_G, 0x89, IROp::SAMPLE_G, IROp::SAMPLE_G_CA},
        {IL_OP_SAMPLE_B, 0x85, IROp::FETCHTEXTUREMAPBIAS, IROp::SAMPLE_B_CA},
        {IL_OP_SAMPLE_L, 0xC1, IROp::SAMPLE_L, IROp::Sample_l_ca},
        {IL_OP_LOAD, 0x80, IROp::FETCH_TEX_LOAD, IROp::FETCH_TEX_LOAD},
        {IL_OP_TEXLDD, 0x9, IROp::FETCHTEXTUREMAPGRADIENTS, IROp::FETCHTEXTUREMAPGRADIENTS},
        {IL_OP_TEXWEIGHT, 0x20, IROp::GETWEIGHTS, IROp::GETWEIGHTS},
    };
    for (const Case& c : cases) {
        const XsSampleRow& r = XsSampleRowOf(ToU32(c.il));
        EXPECT_EQ(r.il, c.il);
        EXPECT_EQ(r.flags, c.flags) << ToU32(c.il);
        EXPECT_EQ(r.op, c.op) << ToU32(c.il);
        EXPECT_EQ(r.cubeArrayOp, c.cubeArray) << ToU32(c.il);
    }
    // an opcode not in the table takes row 0
    EXPECT_EQ(&XsSampleRowOf(ToU32(IL_OP_ADD)), &kXsSampleRows[0]);
    // Row 0 belongs to SAMPLE_G, so an unknown opcode gets a usable row with the wrong opcode in
    // it. The sample check of the script checker relies on this difference to notice the miss.
    EXPECT_EQ(XsSampleRowOf(ToU32(IL_OP_ADD)).il, IL_OP_SAMPLE_G);
    // every IL opcode once; the resource forms are the IL-2 sampling opcodes
    std::set<ILOpcode> seen;
    for (const XsSampleRow& r : kXsSampleRows) {
        // The insertion reports false for an opcode already seen, so a second row for the same
        // opcode fails.
        EXPECT_TRUE(seen.insert(r.il).second) << ToU32(r.il);
        const bool resource = (r.flags & kXsSampleResource) != 0;
        const bool older = r.il == IL_OP_TEXLD || r.il == IL_OP_TEXLDB || r.il == IL_OP_TEXLDD ||
                           r.il == IL_OP_TEXLDMS || r.il == IL_OP_TEXWEIGHT;
        // The two flags must differ, which means that a row is either a resource form or one of
        // the five older fetches. LOAD, with flag word 0x80, has to count as a resource form,
        // while TEXLDD with 0x9 must not.
        EXPECT_NE(resource, older) << ToU32(r.il);
    }
}

} // namespace
} // namespace sc
