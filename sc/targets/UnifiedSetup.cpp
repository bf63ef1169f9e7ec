// The unified target's set-up between IL translation and optimisation: it
// rewrites system inputs and special outputs into the forms the hardware
// takes (packed depth, stencil and sample-mask exports, the merged
// render-target and viewport indices, primitive, face, fog and
// window-position inputs, stream-out inputs), fences global-memory kills,
// gives vertex shaders a default position, and on kind 11 interpolates
// pixel inputs through the barycentric registers. It works before SSA form:
// sources still name register objects.
#include <algorithm>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/GraphEdits.h"
#include "sc/graph/ILTranslation.h"
#include "sc/graph/ShaderKindPasses.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

constexpr uint32_t kRegTypeEP = 6;
constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypePRIM = 17;
constexpr uint32_t kRegTypeINFOG = 27;
constexpr uint32_t kRegTypeFACE = 30;
constexpr uint32_t kRegTypeKN = 36;
constexpr uint32_t kRegTypeWP = 38;
constexpr uint32_t kRegTypePRIMC = 39;
constexpr uint32_t kRegTypePRIMT = 40;
constexpr uint32_t kRegTypePIVO = 41;
constexpr uint32_t kRegTypeG = 79;
constexpr uint32_t kRegTypeFT = 85;
constexpr uint32_t kRegTypeBary = 89;
// Write masks hold one byte per channel with x in the lowest byte: 0 writes the channel, 1 leaves
// it alone. 0x01010000 therefore writes x and y, and kNotWritten writes nothing until bytes are
// cleared in it.
constexpr uint32_t kMaskXY = 0x01010000u;
constexpr uint32_t kMaskZW = 0x00000101u;
constexpr uint32_t kNotWritten = 0x01010101u;
// These bits and the three window bits below share one word, the input's attribute word that
// Interpolation() returns. Bits 1, 2 and 8 choose the barycentric register; the window bits matter
// only for the window position input.
constexpr uint32_t kInterpBit1 = 0x1;
constexpr uint32_t kInterpBit2 = 0x2;
constexpr uint32_t kInterpBit4 = 0x4;
constexpr uint32_t kInterpBit8 = 0x8;
constexpr uint32_t kWindowBias = 0x10;
constexpr uint32_t kWindowInvert = 0x20;
constexpr uint32_t kWindowCentered = 0x40;

CFG* GraphOf(Compiler* compiler) { return CFG::Of(compiler); }

uint32_t Interpolation(const IRInst* inst) { return inst->AreaWord(IRInst::kAreaInputAttributes); }

// The input instructions of ENTRY (class 33) in order.
template <typename F>
void ForEachInput(CFG* graph, F f) {
    // The successor is read before f runs, so f may unlink the instruction or insert code behind
    // it without disturbing the walk. Code inserted directly behind it is not visited.
    for (IRInst* inst = graph->entry->FirstInst(); inst != nullptr;) {
        IRInst* next = inst->Next();
        if (inst->OpClass() == opclass::kInput) f(inst);
        inst = next;
    }
}

// The first input with a channel of the usage code; its channel in *c.
IRInst* FirstInputWithUsage(CFG* graph, uint32_t usage, uint32_t* c) {
    // The walk cannot be stopped early, so the null test on found keeps the first match, in
    // instruction order and then from x to w. Without a match *c is not written, so callers set it
    // beforehand.
    IRInst* found = nullptr;
    ForEachInput(graph, [&](IRInst* inst) {
        for (uint32_t ch = 0; ch < 4 && found == nullptr; ++ch) {
            if (inst->GetChannelByte2(ch) == usage) {
                found = inst;
                *c = ch;
            }
        }
    });
    return found;
}

// The input of a register type (the first one), or null.
IRInst* InputOfType(CFG* graph, uint32_t type) {
    IRInst* found = nullptr;
    ForEachInput(graph, [&](IRInst* inst) {
        if (found == nullptr && inst->ops[0].type == type) found = inst;
    });
    return found;
}

// Channel x when the mask writes nothing.
uint32_t FirstWrittenOrX(uint32_t mask) {
    const int32_t c = FirstWrittenChannel(mask);
    return c < 0 ? 0u : static_cast<uint32_t>(c);
}

uint32_t ChannelMask(uint32_t c) { return OnlyChannel(c); }

// A system value read through its own interpolated load: a new
// IR_LOAD_INTERP writes the value into channel `into` of a temporary, the
// input's channel c becomes an ordinary one, and a move copies the value
// into channel c of the input's register.
void SplitInputChannel(IRInst* input, uint32_t c, uint32_t usage, uint32_t into, uint32_t interpolation, CFG* graph) {
    // The resulting order is input, load, move: the load goes behind the input and the move behind
    // the load. The move writes the input's own register, so existing readers of channel c need no
    // change. With `into` 3, the load fills t.w and the move copies t.wwww into channel c.
    Compiler* compiler = graph->compiler;
    VRegInfo* t = graph->NewTemp();
    IRInst* load = IRInst::Create(IROp::IR_LOAD_INTERP, compiler);
    load->SetOperandVReg(0, t);
    load->SetDestSwizzleWord(ChannelMask(into));
    load->SetAreaWord(kAreaUsage, input->AreaWord(kAreaUsage));
    load->SetAreaWord(kAreaUsageIndex, input->AreaWord(kAreaUsageIndex));
    load->SetAreaWord(IRInst::kAreaInputAttributes, interpolation);
    load->SetChannelWord2(into, input->GetChannelHighByte(c), usage, input->GetChannelValue(c));
    InsertAfterAndBind(input, load, graph);
    t->AddDef(load);
    // Only the usage code changes here; the high byte and the value of the channel word are
    // written back as they were.
    input->SetChannelWord2(c, input->GetChannelHighByte(c), 6, input->GetChannelValue(c));
    IRInst* mov = MakeInst2(Op(IROp::MOV_V), input->ops[0].reg, ChannelMask(c), t, ReplicateChannel(into), graph);
    InsertAfterAndBind(load, mov, graph);
}

// A move of (source register, swizzle) into channels of a temporary.
IRInst* MoveInto(VRegInfo* to, uint32_t mask, const IROperand& from, uint32_t swizzle, CFG* graph) {
    IRInst* mov = MakeInst2(Op(IROp::MOV_V), to, mask, from.reg, swizzle, graph);
    // An operand without a register object is named by number and type alone, so the move has to
    // take over that pair instead.
    if (from.reg == nullptr) mov->SetOperandRegister(1, from.number, from.type);
    // The sign modifiers of the source, with the move's own selectors
    // (CopyModifiers takes the selector too).
    mov->GetOperand(1)->CopyModifiers(from);
    mov->SetSwizzleWord(1, swizzle);
    return mov;
}

// An export is held both by its block and by the graph's list of roots, which LowerPrimitiveInputs
// walks, so it has to leave both.
void RemoveExport(IRInst* inst, CFG* graph) {
    graph->RemoveRootInst(inst);
    inst->RemoveFromBlock(false, graph->compiler);
}

// Before each kill of a KN register, a fence orders the global-memory
// writes; a shader that both writes and reads global memory starts with
// one on the later generations.
void FenceGlobalMemory(UnifiedTarget* target, CFG* graph) {
    Compiler* compiler = graph->compiler;
    bool stores = false;
    bool reads = false;
    // Kills are collected first and fenced after the scan, so the block walk never runs over
    // instructions it has just caused to be inserted.
    GrowArray* kills = GrowArray::Create(graph->ScratchArena());
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (IRInst* inst = b->FirstInst(); inst != nullptr; inst = inst->Next()) {
            const int32_t cls = inst->OpClass();
            if ((cls == opclass::kStore || cls == opclass::kStoreB) && inst->ops[0].type == kRegTypeG) stores = true;
            if (cls == opclass::kMemoryRead && inst->SourceCount() >= 1 && inst->ops[1].type == kRegTypeG) reads = true;
            if ((cls == opclass::kScalarKill || cls == opclass::kVectorKill) && inst->ops[0].type == kRegTypeKN)
                kills->PushBackPtr(inst);
        }
    }
    VRegTable* table = graph->regTable;
    // Each call builds a new fence that reads G and writes FT, since every place that needs one
    // must have its own instruction.
    auto makeFence = [&]() {
        IRInst* fence = IRInst::Create(IROp::FENCE, compiler);
        fence->SetOperandVReg(0, table->FindOrCreate(kRegTypeFT, 0, 0));
        fence->srcCount = 1;
        fence->SetOperandVReg(1, table->FindOrCreate(kRegTypeG, 0, 0));
        fence->SetSwizzleWord(1, kSwizzleIdentity);
        fence->SetAreaWord(0, 1); // wait
        return fence;
    };
    // The fences in front of kills depend on option 138; the entry fence further down does not.
    // The order becomes fence, projection, kill, and the projection defines G from the fence's FT
    // result, which ties G to the fence by data and not just by position.
    if (compiler->OptFlag(138)) {
        for (uint32_t i = 0; i < kills->Size(); ++i) {
            IRInst* kill = kills->PtrAt<IRInst>(i);
            IRInst* fence = makeFence();
            InsertBeforeAndBind(kill, fence, graph);
            IRInst* projection = IRInst::Create(IROp::IR_PROJECTION, compiler);
            projection->SetOperandVReg(0, table->FindOrCreate(kRegTypeG, 0, 0));
            projection->SetOperandVReg(1, fence->ops[0].reg);
            projection->SetSwizzleWord(1, kSwizzleIdentity);
            InsertAfterAndBind(fence, projection, graph);
        }
    }
    if (stores && reads && (target->IsSecondGeneration() || target->IsThirdGeneration()))
        PlaceAtEntryTop(makeFence(), graph);
}

} // namespace

// Type 0 merges the index exports, type 1 lowers pixel inputs and outputs, and type 2 lowers the
// emit counter. Global-memory fencing comes last and runs for every type. The result is 0 on each
// path, also when there is no graph or entry block to work on.
int32_t UnifiedTarget::BeginShaderType(uint32_t shaderType, Compiler* compiler) {
    CFG* graph = GraphOf(compiler);
    if (graph == nullptr || graph->entry == nullptr) return 0;
    if (shaderType == 0) {
        if (compiler->OptFlag(57)) GroupVertexFetches(graph);
        LowerStreamOut(graph, compiler);
        // The render-target index goes to z, the viewport index to w of one
        // export.
        IRInst* rt = graph->renderTargetIndexOutput;
        IRInst* vp = graph->viewportIndexOutput;
        // A recorded output may already have left its block. It then counts as absent, so that no
        // code is placed relative to it.
        if (rt != nullptr && !rt->TestFlagBit(kFlagInBlock)) rt = nullptr;
        if (vp != nullptr && !vp->TestFlagBit(kFlagInBlock)) vp = nullptr;
        if (rt != nullptr || vp != nullptr) {
            // The earlier export is kept and becomes the merged one. Both moves go in front of it,
            // so that t is filled before the export reads it.
            IRInst* first = const_cast<IRInst*>(EarlierInBlock(rt, vp));
            VRegInfo* t = graph->NewTemp();
            if (rt != nullptr) {
                // An index is a single value, so the selector of the first written channel is
                // enough. If the export writes x from source component y, c is 0, GetSwizzle(1, 0)
                // is 1, and the move copies .yyyy into t.z.
                const uint32_t c = FirstWrittenOrX(rt->GetDestSwizzleWord());
                InsertBeforeAndBind(
                    first, MoveInto(t, OnlyChannel(2), rt->ops[1], ReplicateChannel(rt->GetSwizzle(1, c)), graph),
                    graph);
            }
            if (vp != nullptr) {
                const uint32_t c = FirstWrittenOrX(vp->GetDestSwizzleWord());
                InsertBeforeAndBind(
                    first, MoveInto(t, OnlyChannel(3), vp->ops[1], ReplicateChannel(vp->GetSwizzle(1, c)), graph),
                    graph);
            }
            // This must follow the moves: until here the kept export still holds its original
            // source and masks, which the moves were built from.
            first->SetOperandVReg(1, t);
            first->SetSwizzleWord(1, kSwizzleIdentity);
            first->SetDestSwizzleWord(kMaskZW);
            t->AddUse(1, first);
            IRInst* other = first == rt ? vp : rt;
            if (other != nullptr) RemoveExport(other, graph);
        }
    } else if (shaderType == 1) {
        LowerPrimitiveInputs(graph, compiler);
        LowerStreamOut(graph, compiler);
        LowerOutputs(graph, compiler);
        uint32_t c = 0;
        // The value is loaded into w of the temporary. Bit 2 is forced and only bit 8 survives
        // from the input's own attributes: 0xD becomes 0x2 | 0x8 = 0xA.
        if (IRInst* input = FirstInputWithUsage(graph, 18, &c))
            SplitInputChannel(input, c, 18, 3, kInterpBit2 | (Interpolation(input) & kInterpBit8), graph);
    } else if (shaderType == 2) {
        // Inside an if or a loop the number of emits executed so far is known only at run time,
        // hence a counter.
        if ((graph->flags & (kGraphEmitInIf | kGraphEmitInLoop)) != 0)
            LowerGeometryEmitCounter(GetOutputCount(), compiler);
    }
    FenceGlobalMemory(this, graph);
    return 0;
}

// Two separate cases share this method. A vertex graph in ring mode 2 writes the primitive id as
// an extra output; a pixel graph whose target info asks for it reads that id through its own load.
// Usage code 16 marks the value on both sides.
void UnifiedTarget::LowerStreamOut(CFGBase* base, Compiler* compiler) {
    CFG* graph = static_cast<CFG*>(base);
    const uint32_t mode = compiler->TargetInfoWord(kInfoRingMode);
    if ((graph->flags & kGraphKindVertex) != 0 && mode == 2) {
        // The primitive id goes out as one more interface value, numbered
        // after the highest one declared.
        const int32_t number = std::max(graph->outputIndexRange.max, -1) + 1;
        graph->outputIndexRange.max = number;
        if (graph->outputIndexRange.min > number) graph->outputIndexRange.min = number;
        VRegInfo* reg = graph->regTable->FindOrCreate(kRegTypePIVO, number, 0);
        IRInst* out = reg != nullptr ? reg->IoInstruction() : nullptr;
        if (out == nullptr) return;
        VRegInfo* prim = graph->regTable->FindOrCreate(kRegTypePRIM, 0, 0);
        // The output reads PRIM.x and writes only its own x. Its channel word carries code 16 and
        // the new number.
        out->SetOperandVReg(1, prim);
        out->SetSwizzleWord(1, ReplicateChannel(0));
        prim->AddUse(1, out);
        out->SetDestSwizzleWord(kMaskOnlyX);
        out->SetChannelWord(0, 16, static_cast<uint32_t>(number));
        return;
    }
    if ((graph->flags & kGraphKindPixel) != 0 && compiler->TargetInfoWord(kInfoPixelPrimitiveInput) == 1) {
        uint32_t c = 0;
        // The interpolation bits are fixed here; nothing of the input's own attributes is kept,
        // unlike for code 18 in BeginShaderType.
        if (IRInst* input = FirstInputWithUsage(graph, 16, &c))
            SplitInputChannel(input, c, 16, 0, kInterpBit1 | kInterpBit4, graph);
    }
}

// Depth, stencil and sample mask leave through one export: x, y and z of
// a temporary.
void UnifiedTarget::LowerOutputs(CFGBase* base, Compiler* /*compiler*/) {
    // Array position is channel position throughout: depth is 0 (x), stencil 1 (y), sample mask 2
    // (z). The loops and the update of the graph's records all rely on that order.
    CFG* graph = static_cast<CFG*>(base);
    IRInst* outputs[3] = {graph->depthExport, graph->stencilExport, graph->sampleMaskExport};
    uint32_t present = 0;
    IRInst* first = nullptr;
    for (IRInst*& o : outputs) {
        if (o != nullptr && !o->TestFlagBit(kFlagInBlock)) o = nullptr;
        if (o == nullptr) continue;
        ++present;
        first = const_cast<IRInst*>(EarlierInBlock(first, o));
    }
    // A lone export is left exactly as it is; merging pays only from two on.
    if (present < 2) return;
    VRegInfo* t = graph->NewTemp();
    uint32_t mask = kNotWritten;
    for (uint32_t c = 0; c < 3; ++c) {
        IRInst* o = outputs[c];
        if (o == nullptr) continue;
        // The export's swizzle word is passed on whole, so channel c gets the selector at position
        // c: stencil, for instance, comes through the selector of y.
        InsertBeforeAndBind(first, MoveInto(t, OnlyChannel(c), o->ops[1], o->GetSwizzleWord(1), graph), graph);
        // Clearing a byte marks that channel as written. Depth and sample mask without stencil
        // give 0x01010101, then 0x01010100, then 0x01000100: x and z are written, y and w are not.
        mask &= ~(0xFFu << (8 * c));
    }
    // The other exports go only after all moves exist, because the moves take their sources from
    // these exports.
    for (IRInst* o : outputs)
        if (o != nullptr && o != first) RemoveExport(o, graph);
    first->SetOperandVReg(1, t);
    first->SetSwizzleWord(1, kSwizzleIdentity);
    // The moves have already applied the source modifiers. Left on the export, a negation would be
    // applied a second time.
    first->GetOperand(1)->modifiers = 0;
    first->SetDestSwizzleWord(mask);
    t->AddUse(1, first);
    // The records name the export that stands for them now.
    for (uint32_t c = 0; c < 3; ++c)
        if (outputs[c] != nullptr)
            (c == 0 ? graph->depthExport : c == 1 ? graph->stencilExport : graph->sampleMaskExport) = first;
}

// Besides primitive inputs this handles fog, window position and face, each step independent of
// the others and skipped when its input is missing. The usual pattern is to compute an adjusted
// copy in a temporary at the top of the entry block and then point the input's readers to it.
void UnifiedTarget::LowerPrimitiveInputs(CFGBase* base, Compiler* compiler) {
    CFG* graph = static_cast<CFG*>(base);
    // 1. Primitive inputs: the coverage of x, y from |z|, |w| and the sign
    // of the primitive type.
    for (uint32_t type : {kRegTypePRIMC, kRegTypePRIMT}) {
        IRInst* input = InputOfType(graph, type);
        if (input == nullptr) continue;
        for (uint32_t c = 0; c < 4; ++c) input->SetChannelWord2(c, 3, 5, input->GetChannelValue(c));
        VRegInfo* reg = input->ops[0].reg;
        VRegInfo* t = graph->NewTemp();
        IRInst* inst;
        if (type == kRegTypePRIMC) {
            // Selector bytes 2 and 3 make x read z and y read w, so with the absolute value t.x =
            // |z| and t.y = |w|. The two upper selectors do not matter, as z and w are not
            // written.
            inst = MakeInst2(Op(IROp::MOV_V), t, kMaskXY, reg, 0x03030302u, graph);
            inst->SetAbs(1, true);
        } else {
            // Only the sign bit of x and y is kept: 0xBF800000 (-1.0) gives 0x80000000, and
            // 0x3F800000 (1.0) gives 0.
            inst = MakeInst2(Op(IROp::ANDi), t, kMaskXY, reg, kSwizzleIdentity, graph);
            SetSourceInt(inst, 2, 0x80000000u, graph);
        }
        PlaceAtEntryTop(inst, graph);
        // The instruction that computes t is handed over too: it must go on reading the input
        // register, or it would read its own result.
        RedirectReads(reg, t, inst, kKeepSwizzle);
    }
    // 2. Fog: the colour export 0 carries it, the fog input reads x.
    if (TargetInfoWord21Set(compiler) && TargetInfoWord22Set(compiler)) {
        for (uint32_t i = 0; i < graph->roots->Size(); ++i) {
            IRInst* e = graph->roots->PtrAt<IRInst>(i);
            if (e == nullptr || !e->TestFlagBit(kFlagInBlock) || e->OpClass() != opclass::kExport) continue;
            // Only colour export 0 qualifies, and it must have a register object as source, since
            // the fog instruction needs a register to work on.
            if (e->ops[0].type != kRegTypeEC || e->ops[0].number != 0 || e->GetOperand(1)->reg == nullptr) continue;
            VRegInfo* value = e->GetOperand(1)->reg;
            // Fog is applied in place, with the same register as source and destination, so the
            // export needs no change. This is possible because registers may still have several
            // definitions at this stage.
            InsertBeforeAndBind(e, MakeInst2(Op(IROp::COLOR_FOG), value, kMaskAll, value, kSwizzleIdentity, graph),
                                graph);
        }
        if (IRInst* fog = InputOfType(graph, kRegTypeINFOG)) {
            fog->SetChannelWord2(0, 3, 4, fog->GetChannelValue(0));
            // Only channel x carries the fog value, so every reader's selectors are turned to x
            // whatever they named before.
            SetReadSwizzles(fog->ops[0].reg, ReplicateChannel(0));
        }
    }
    // 3. Window position: bias, inversion of y and the pixel centre.
    IRInst* wp = InputOfType(graph, kRegTypeWP);
    // Without a window-position register, the first input with a channel of usage code 0 takes its
    // place. The channel found is not used, because the whole register is adjusted.
    if (wp == nullptr) {
        uint32_t c = 0;
        wp = FirstInputWithUsage(graph, 0, &c);
    }
    if (wp != nullptr) {
        const uint32_t a = Interpolation(wp);
        VRegInfo* reg = wp->ops[0].reg;
        VRegInfo* t = graph->NewTemp();
        // t starts as a full copy and the steps below update it in place. They must run in this
        // sequence: y is biased first, then negated, then shifted, so with a bias b, y ends as -(y
        // + b) - 0.5 when all three bits are set.
        IRInst* copy = MakeInst2(Op(IROp::MOV_V), t, kMaskAll, reg, kSwizzleIdentity, graph);
        PlaceAtEntryTop(copy, graph);
        if ((a & kWindowBias) != 0) {
            IRInst* add = MakeInst3(Op(IROp::ADD_V), t, kMaskXY, t, kSwizzleIdentity, nullptr, 0, graph);
            // The mask writes x and y only, so just the first two pairs take effect; the last two
            // merely fill the vector.
            const LiteralPair bias[4] = {{1, 11}, {1, 12}, {1, 11}, {1, 12}};
            add->SetSwizzleWord(2, kSwizzleIdentity);
            add->SetSourceLiteral(graph, 2, bias, compiler);
            PlaceAtEntryTop(add, graph);
        }
        if ((a & kWindowInvert) != 0) {
            IRInst* neg = MakeInst2(Op(IROp::MOV_V), t, OnlyChannel(1), t, ReplicateChannel(1), graph);
            neg->SetNeg(1, true);
            PlaceAtEntryTop(neg, graph);
        }
        if ((a & kWindowCentered) != 0) {
            IRInst* add = MakeInst3(Op(IROp::ADD_V), t, kMaskAll, t, kSwizzleIdentity, nullptr, 0, graph);
            SetSourceFloat(add, 2, -0.5f, graph);
            PlaceAtEntryTop(add, graph);
        }
        // With none of the three bits set, readers stay on the input register and the copy has no
        // reader.
        if ((a & (kWindowBias | kWindowInvert | kWindowCentered)) != 0) RedirectReads(reg, t, copy, kKeepSwizzle);
    }
    // 4. The face input is read from w.
    if (IRInst* face = InputOfType(graph, kRegTypeFACE)) {
        // The channel word of w gets its new code while its value is kept, and all readers are
        // then turned to w.
        face->SetChannelWord2(3, 3, 9, face->GetChannelValue(3));
        SetReadSwizzles(face->ops[0].reg, ReplicateChannel(3));
    }
}

// A vertex program that writes no position and does not feed the ring
// exports (0, 0, 0, 1).
void UnifiedTarget::EnsurePositionExport(IRInst* positionExport, CFGBase* base, Compiler* compiler) {
    // Nothing is added when a position export exists, when the graph is not a vertex graph, or in
    // ring mode 1, where the outputs feed the ring.
    CFG* graph = static_cast<CFG*>(base);
    if (positionExport != nullptr || (graph->flags & kGraphKindVertex) == 0) return;
    if (compiler->TargetInfoWord(kInfoRingMode) == 1) return;
    // The move is appended to the first predecessor of the exit block, behind the code already
    // there.
    Block* last = graph->exit->GetPred(0);
    if (last == nullptr) return;
    VRegInfo* ep = graph->regTable->FindOrCreate(kRegTypeEP, 0, 0);
    if (ep == nullptr) return;
    IRInst* mov = MakeInst2(Op(IROp::MOV_V), ep, kMaskAll, nullptr, 0, graph);
    const float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    SetSourceFloats(mov, 1, values, graph);
    graph->AppendInst(mov, last);
}

// This step rewrites nothing; it only reports bad IL when the graph carries the linked mode C
// flag.
void UnifiedTarget::PrepareSSA(CFGBase* graph, Compiler* compiler) {
    if ((graph->flags & kGraphLinkedModeC) != 0) compiler->Error(kErrorBadIL);
}

// ---- Kind 11: barycentric interpolation. ----

int32_t UnifiedTargetPIKx::BarycentricRegister(uint32_t interpolation) {
    // Results run from 0 to 5: three choices, plus 3 when bit 8 is set. Bit 1 wins over bit 2, and
    // with neither set the choice is 2. So 0x1 gives 1, 0x0 gives 2, 0xA gives 3 and 0x9 gives 4.
    // AssignInterpolants sizes its tables for these six numbers.
    const int32_t sample = (interpolation & kInterpBit8) != 0 ? 3 : 0;
    if ((interpolation & kInterpBit1) != 0) return 1 + sample;
    if ((interpolation & kInterpBit2) == 0) return 2 + sample;
    return sample;
}

namespace {

// INTERP_XY or INTERP_ZW of an input's parameter from a barycentric
// register, into channels of a register.
IRInst* MakeInterpolation(bool zw, VRegInfo* to, VRegInfo* bary, uint32_t parameter, CFG* graph) {
    // One instruction yields two channels, so a full vector takes an XY and a ZW instruction. Both
    // read x and y of the barycentric register and take the parameter number as an integer third
    // source.
    IRInst* inst = MakeInst3(Op(zw ? IROp::INTERP_ZW : IROp::INTERP_XY), to, zw ? kMaskZW : kMaskXY, bary,
                             ReplicateChannel(0), bary, ReplicateChannel(1), graph);
    SetSourceInt(inst, 3, parameter, graph);
    inst->SetFlagBit(kFlagNeverDead);
    return inst;
}

// Whether source k names component first or second in any channel (a
// whole-vector reader may read channels it does not write).
bool ReadsAnyOf(const IRInst* user, uint32_t k, uint32_t first, uint32_t second) {
    // The destination mask is ignored on purpose: at worst this costs an interpolation nobody
    // needs, but it never misses one. Selectors x, x, y, y ask for the XY half alone.
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s = user->GetSwizzle(k, c);
        if (s == first || s == second) return true;
    }
    return false;
}

} // namespace

// Replaces one input where it stands. Both halves write the input's own register, so its readers
// stay as they are, whereas BeginShaderType below gives each reader a temporary of its own.
void UnifiedTargetPIKx::LowerInterpolatedInput(IRInst* input, CFGBase* base, Compiler* /*compiler*/) {
    CFG* graph = static_cast<CFG*>(base);
    if (input == nullptr || input->OpClass() != opclass::kInput || input->ops[0].reg == nullptr) return;
    VRegInfo* bary = graph->regTable->FindOrCreate(kRegTypeBary, BarycentricRegister(Interpolation(input)), 0);
    const uint32_t parameter = static_cast<uint32_t>(input->ops[0].number);
    for (bool zw : {false, true}) {
        IRInst* interp = MakeInterpolation(zw, input->ops[0].reg, bary, parameter, graph);
        InsertBeforeAndBind(input, interp, graph);
    }
    // The input goes last because it marks the place where the two interpolations are inserted.
    input->RemoveFromBlock(false, graph->compiler);
}

// Packs the barycentric registers in use two to a hardware register, in ascending order, the first
// in xy and the second in zw. With 0, 2 and 3 in use, 0 gets r0.xy, 2 gets r0.zw and 3 gets r1.xy.
// Loads with a number outside 0 to 5 are left untouched.
void UnifiedTargetPIKx::AssignInterpolants(GrowArray* loads, CFGBase* base, Compiler* /*compiler*/) {
    CFG* graph = static_cast<CFG*>(base);
    bool used[6] = {};
    for (uint32_t i = 0; i < loads->Size(); ++i) {
        const int32_t n = loads->PtrAt<IRInst>(i)->ops[0].number;
        if (n >= 0 && n < 6) used[n] = true;
    }
    int32_t where[6];
    bool zwHalf[6] = {};
    int32_t r = 0;
    bool zw = false;
    for (int32_t n = 0; n < 6; ++n) {
        // where[n] stays unset for unused numbers. That holds up because the loop below looks up
        // only numbers taken from the same loads that filled used.
        if (!used[n]) continue;
        where[n] = r;
        zwHalf[n] = zw;
        graph->ClaimRegister(r);
        // The register number advances only after its zw half has been handed out.
        if (zw) ++r;
        zw = !zw;
    }
    for (uint32_t i = 0; i < loads->Size(); ++i) {
        IRInst* load = loads->PtrAt<IRInst>(i);
        const int32_t n = load->ops[0].number;
        if (n < 0 || n >= 6) continue;
        load->ops[0].type = kRegTypeR;
        load->ops[0].number = where[n];
        // The low two selectors name the half assigned, 0 and 1 for xy or 2 and 3 for zw; the
        // upper two are 4, which names no component.
        load->SetSwizzleWord(1, zwHalf[n] ? 0x04040302u : 0x04040100u);
        load->SetFlagBit(kFlagGivenRegister);
    }
}

// The pixel prologue: every read of an interpolated input reads a
// temporary interpolated right before it.
int32_t UnifiedTargetPIKx::BeginShaderType(uint32_t shaderType, Compiler* compiler) {
    // Only type 1 is handled, and UnifiedTarget's version of this method is not called from here.
    CFG* graph = GraphOf(compiler);
    if (shaderType != 1 || graph == nullptr || graph->entry == nullptr) return 0;
    ForEachInput(graph, [&](IRInst* input) {
        const uint32_t type = input->ops[0].type;
        if (type != kRegTypePIVO && type != 23 && type != 24 && type != 25 && type != 26) return;
        VRegInfo* reg = input->ops[0].reg;
        if (reg == nullptr || reg->uses == nullptr) return;
        VRegInfo* bary = graph->regTable->FindOrCreate(kRegTypeBary, BarycentricRegister(Interpolation(input)), 0);
        const uint32_t parameter = static_cast<uint32_t>(input->ops[0].number);
        GrowArray* users = GrowArray::Create(graph->ScratchArena());
        // The users are copied first because the loop below removes entries from reg->uses. A user
        // listed twice has no operand left on reg at its second visit, so no second interpolation
        // is inserted.
        for (uint32_t i = 0; i < reg->uses->Size(); ++i) users->PushBackWord(reg->uses->Get(i));
        for (uint32_t i = 0; i < users->Size(); ++i) {
            IRInst* user = users->PtrAt<IRInst>(i);
            if (user == nullptr || user->block == nullptr || !user->TestFlagBit(kFlagInBlock)) continue;
            // Both halves write the same temporary at their usual channel places, so a reader of x
            // and z finds both in one register and keeps its swizzle.
            VRegInfo* t = graph->NewTemp();
            bool xy = false;
            bool zwRead = false;
            // All sources are examined before anything is inserted, so a user that reads the input
            // through several operands still gets each half at most once.
            for (uint32_t k = 1; k <= user->SourceCount(); ++k) {
                const IROperand* o = user->GetOperand(k);
                if (o == nullptr || o->reg != reg) continue;
                xy = xy || ReadsAnyOf(user, k, 0, 1);
                zwRead = zwRead || ReadsAnyOf(user, k, 2, 3);
            }
            if (xy) InsertBeforeAndBind(user, MakeInterpolation(false, t, bary, parameter, graph), graph);
            if (zwRead) InsertBeforeAndBind(user, MakeInterpolation(true, t, bary, parameter, graph), graph);
            for (uint32_t k = 1; k <= user->SourceCount(); ++k) {
                IROperand* o = user->GetOperand(k);
                if (o == nullptr || o->reg != reg) continue;
                // Operands are switched only after the interpolations stand in front of the user,
                // and each switched operand is recorded as a use of t.
                user->SetOperandVReg(k, t);
                t->AddUse(static_cast<int32_t>(k), user);
            }
            reg->RemoveUse(user);
        }
    });
    return 0;
}

} // namespace sc
