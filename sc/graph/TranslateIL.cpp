// The IL-to-IR translation of one shader: reads the IL reader's normalised
// instruction sequence and builds IR inside the graph, one IL instruction
// at a time, by the conversion kind of its record: a one-to-one conversion
// (whole or by element), an expansion script, or the opcode-specific code
// of declarations, subroutines, switch, emits, resources and the local data
// share. Expects a graph with ENTRY, EXIT and its register table; leaves
// the program between them, translation flag 0x2 set and the block range
// normalised.

#include <cstring>
#include <initializer_list>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ExpansionInterpreter.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILReader.h"
#include "sc/il/ILSourceModifiers.h"
#include "sc/il/ILTokens.h"

namespace sc {

using namespace tevcl::il;

namespace {

constexpr uint32_t kTargetFlagMemInit = 0x8;
// Stands in for the minimum of a range that holds nothing yet, with -1 as its maximum, so the
// first register number passed to Widen replaces both ends.
constexpr uint32_t kRangeEmpty = 99999;
constexpr uint32_t kRegTypeMEM = 49;
constexpr uint32_t kRegTypeLDS = 86;
constexpr uint32_t kRegTypeP78 = 78;
constexpr uint32_t kRegTypeADDR = 48;
constexpr uint32_t kRegTypeM_RSC = 52;
constexpr uint32_t kRegTypeICB = 72;
constexpr uint32_t kRegTypePIVO = 41;
// ResourceInfo singles out these two dimensions: for 8 it corrects the y channel of the size
// result, for 9 the z channel.
constexpr uint32_t kDimension1DArray = 8;
constexpr uint32_t kDimension2DArray = 9;
constexpr uint32_t kOpClassExport = 18;
constexpr uint32_t kOpClassRingExport = 14;
// HandOverFirstStream subtracts this from an export's register number to get its slot in array 1,
// so register 32 lands in slot 0.
constexpr uint32_t kFirstStreamExportBase = 32;

uint32_t O(ILOpcode op) { return ToU32(op); }
uint32_t Byte2(uint32_t token) { return token >> 16 & 0xFFu; }

// Both tests are independent, not an if/else, because the first number put into an empty range has
// to move both ends. Starting from {99999, -1}, 5 gives {5, 5} and a following 3 gives {3, 5}.
// Both ends are inclusive.
void Widen(IndexRange& range, int32_t n) {
    if (n < range.min) range.min = n;
    if (n > range.max) range.max = n;
}

// A missing target or a target without a conversion table ends in the error. The dereference that
// follows relies on Error not returning.
const ILConversionTable& TableOf(Compiler* c) {
    const ILConversionTable* t = c->target != nullptr ? c->target->GetILConversionTable() : nullptr;
    if (t == nullptr) c->Error(kErrorBadIL);
    return *t;
}

// Component c of a declaration is enabled when its 2-bit mode is 1; all are
// without a modifier token.
uint32_t EnabledComponents(const uint32_t* operand) {
    // Bit c stands for component c, so modes 1, 0, 1, 0 give 0x5. The polarity is the reverse of a
    // destination swizzle word, where a zero byte means the channel is written; a caller that
    // needs such a word has to invert the bits into bytes.
    uint32_t mask = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if (GetILDstComponentMode(operand, c) == 1) mask |= 1u << c;
    return mask;
}

} // namespace

// The translation object lives for this call alone. Results that must outlast it are stored in the
// graph, and the lists it builds come from the compiler's IR arena.
void CFG::TranslateIL(ILReader* reader) {
    ILTranslation translation(this, reader);
    translation.Run();
}

ILTranslation::ILTranslation(CFG* g, ILReader* r) : graph(g), compiler(g->compiler), reader(r) {
    Arena* arena = compiler->irArena;
    // These three lists serve as stacks of the open constructs, with the innermost one at the end.
    // Finish refuses a program that leaves an entry on any of them.
    loops = GrowArray::Create(arena);
    ifs = GrowArray::Create(arena);
    switches = GrowArray::Create(arena);
    // The two pending lists order the helper instructions around the one being built: preList
    // collects what must run before it, mainly source preparation, and postList what must run
    // after it, mainly destination handling. A handler has to flush preList before it appends its
    // own instruction, and postList afterwards.
    preList = GrowArray::Create(arena);
    postList = GrowArray::Create(arena);
    // The set is made with at least one bit, so a graph without resources still gets a valid set.
    declaredStages = BitSet::Create(g->resourceCount > 0 ? g->resourceCount : 1, arena);
}

// The block gets the current nesting depth but is neither placed nor connected. The caller inserts
// it into the layout and adds its edges.
Block* ILTranslation::NewSimple() {
    Block* b = Block::Make<Block>(compiler);
    b->loopDepth = depth;
    return b;
}

// Two positions are tracked: last is the end of the block layout and current is the block that
// receives instructions. This moves last only, so a caller that wants later code in the new block
// must also set current, and must add the edge itself.
void ILTranslation::PlaceAfterLast(Block* block) {
    graph->InsertBlockAfter(last, block);
    last = block;
}

void ILTranslation::Append(IRInst* inst) { graph->AppendInst(inst, current); }

// Finish uses this to reject unclosed constructs, and Fence to reject a barrier inside one.
bool ILTranslation::InsideConstruct() const { return loops->Size() > 0 || ifs->Size() > 0 || switches->Size() > 0; }

// Gives null when no loop is open, as the two lookups below do for ifs and switches, so callers
// have to test the result.
LoopHeaderBlock* ILTranslation::InnermostLoop() const {
    return loops->Size() > 0 ? loops->PtrAt<LoopHeaderBlock>(loops->Size() - 1) : nullptr;
}

IfHeaderBlock* ILTranslation::InnermostIf() const {
    return ifs->Size() > 0 ? ifs->PtrAt<IfHeaderBlock>(ifs->Size() - 1) : nullptr;
}

SwitchRecord* ILTranslation::InnermostSwitch() const {
    return switches->Size() > 0 ? switches->PtrAt<SwitchRecord>(switches->Size() - 1) : nullptr;
}

uint32_t ILTranslation::OpcodeToken() const { return reader->OpcodeToken(); }
// Fourteen bits are kept, so a value taken from here, such as the maximum vertex count, is at most
// 0x3FFF.
uint32_t ILTranslation::Control() const { return reader->OpcodeToken() >> kILControlShift & 0x3FFFu; }

// The reader counts sources from 0 while IR operands count from 1, hence the separate s and k.
// This binds the register and applies the IL modifiers, nothing more: callers run
// TranslateILSource on the same source first and flush preList before appending inst, so that the
// queued preparation precedes the read.
void ILTranslation::ReadSource(uint32_t s, IRInst* inst, uint32_t k) {
    uint32_t* src = reader->Source(s);
    if (src == nullptr) compiler->Error(kErrorBadIL);
    const ILRegister r = graph->ILRegisterOf(src);
    inst->SetOperandVReg(k, graph->Register(r.irType, r.number));
    uint32_t select = kSwizzleIdentity;
    ApplyILSourceModifiers(&select, src, k, inst);
}

// Final step of the handlers that compute into a temporary. They must have called
// TranslateILDestination beforehand, since that fills postList; the list is flushed after the move
// because its instructions follow the write of the destination.
void ILTranslation::MoveToDestination(VRegInfo* value) {
    IRInst* out = MakeInst2(Op(IROp::MOV_V), nullptr, kMaskAll, value, kSwizzleIdentity, graph);
    WriteDestination(out);
    Append(out);
    graph->FlushPendingInsts(postList, current);
}

void ILTranslation::WriteDestination(IRInst* inst) {
    uint32_t* dst = reader->Destination(0);
    if (dst == nullptr) compiler->Error(kErrorBadIL);
    graph->SetDestinationFromIL(0, dst, inst, false);
}

// ---- The whole translation. ----

void ILTranslation::Run() {
    Start();
    // A reader that already stands in its second stream has no first stream to hand over, so the
    // flag starts true and the hand-over is skipped.
    bool second = reader->InSecondStream();
    while (reader->NextInstruction()) {
        // The test sits between fetching an instruction and translating it, so the first
        // instruction of the second stream already finds the first stream's exports turned into
        // placeholders.
        if (!second && reader->InSecondStream()) {
            second = true;
            HandOverFirstStream();
        }
        const uint32_t op = reader->Opcode();
        // In linked modes A and C the program ends at its first emit, and that emit is not
        // translated. Finish still runs, so an emit inside an open if, loop or switch fails its
        // check for closed constructs.
        if (op == O(ILOpcode::IL_OP_EMIT) && (graph->flags & (kGraphLinkedModeA | kGraphLinkedModeC)) != 0) break;
        Translate();
    }
    // A second stream without instructions is still entered.
    if (!second && reader->InSecondStream()) HandOverFirstStream();
    Finish();
}

void ILTranslation::Start() {
    graph->dynamicReturns = GrowArray::Create(compiler->irArena);
    Block* first = NewSimple();
    // The first block hangs on ENTRY only. Its way to EXIT is added later, by EndMain or by
    // Finish.
    graph->InsertBlockAfter(graph->entry, first);
    Block::AddEdge(graph->entry, first);
    current = last = first;
    graph->rangeFlags = 0;
    // Both ranges start empty and grow through Widen as declarations name registers. A program
    // that declares none keeps a minimum above its maximum.
    graph->outputIndexRange = IndexRange{static_cast<int32_t>(kRangeEmpty), -1};
    graph->vertexInputRange = IndexRange{static_cast<int32_t>(kRangeEmpty), -1};
    graph->highestIndexField = -1;
    graph->CopyClientConstantsToReader(reader);
}

// The first stream's exports become placeholders its second stream reads:
// each leaves its block and the roots, and a move naming its value stands
// at its output register number in array 1.
void ILTranslation::HandOverFirstStream() {
    GrowArray* roots = graph->roots;
    // The exports are gathered in a list of their own first, because the second loop removes
    // entries from the roots and would otherwise disturb the list it is walking.
    GrowArray* exports = GrowArray::Create(compiler->irArena);
    for (uint32_t i = 0; i < roots->Size(); ++i) {
        IRInst* inst = roots->PtrAt<IRInst>(i);
        const int32_t cls = inst->OpClass();
        if (inst->block != nullptr && (cls == kOpClassExport || cls == kOpClassRingExport)) exports->PushBackPtr(inst);
    }
    for (uint32_t i = 0; i < exports->Size(); ++i) {
        IRInst* out = exports->PtrAt<IRInst>(i);
        if (out->block == nullptr) continue;
        // Outputs numbered below the first-stream base have no slot.
        const int64_t slot = static_cast<int64_t>(out->AreaWord(5)) - kFirstStreamExportBase;
        // For example register 35 gives slot 3, while register 31 gives -1 and is rejected.
        // DeclareOutput stores the register number in area word 5, which is where this value comes
        // from.
        if (slot < 0 || slot > 0xFFFF) compiler->Error(kErrorBadIL);
        VRegInfo* value = out->GetOperand(1)->reg;
        // A nonzero byte in the destination word means the channel is not written, so with
        // 0x01010101 this move writes nothing. It exists to name the value for the second stream.
        IRInst* mov = MakeInst2(Op(IROp::MOV_V), value, 0x01010101u, value, kSwizzleIdentity, graph);
        // The export is taken out of the roots as well as its block, and its block pointer and
        // in-block flag are cleared by hand, so a test of any of these sees it as no longer
        // placed.
        graph->RemoveRootInst(out);
        out->Unlink();
        out->block = nullptr;
        out->ClearFlagBit(kFlagInBlock);
        *graph->arrays[1]->At(static_cast<uint32_t>(slot)) = reinterpret_cast<Word>(mov);
    }
    if (compiler->target != nullptr) compiler->target->ApplyTargetInfoFlags(graph, compiler);
}

void ILTranslation::Translate() {
    // Redirects and the projective fetch state belong to one IL instruction. Clearing them here
    // keeps the previous instruction's state from leaking into this one.
    graph->ClearRedirects();
    graph->projectiveFetch = 0;
    const uint32_t op = reader->Opcode();
    if (op == O(ILOpcode::IL_OP_REFLECT)) graph->flags |= kGraphHasReflect;
    const ILConversionTable& table = TableOf(compiler);
    const ILConversionRecord& record = table.Record(op);
    // The record's kind alone picks the route. Undetermined opcodes go through Special too, where
    // an opcode without a case of its own produces nothing.
    switch (record.kind) {
        case ILConversionKind::PROCESS_UNDETERMINED:
        case ILConversionKind::PROCESS_SPECIAL: Special(op); break;
        // These three kinds add no IR and raise no error; the instruction is simply passed over.
        case ILConversionKind::PROCESS_ERROR:
        case ILConversionKind::PROCESS_PREPROCESSED:
        case ILConversionKind::PRE_PROCESS_EXPANSION: break;
        // There is no break here: the case relies on Error not returning, since control would
        // otherwise run on into Convert.
        case ILConversionKind::PROCESS_ERROR_OP_FLT64: compiler->Error(kErrorDoublePrecision);
        case ILConversionKind::PROCESS_CONVERSION:
        case ILConversionKind::PROCESS_CONVERSION_BY_ELEMENT: Convert(record); break;
        case ILConversionKind::PROCESS_EXPANSION: RunExpansion(*this, record); break;
    }
}

// ---- Conversions. ----

void ILTranslation::Convert(const ILConversionRecord& record) {
    // One IL instruction becomes one IR instruction, possibly with a replicating move behind it.
    // Translating the operands may queue helpers in preList and postList, which is why the
    // instruction is built completely before anything is appended.
    const uint32_t opTok = OpcodeToken();
    IRInst* inst = graph->NewInstForILOpcode(reader->Opcode(), Control());
    if (record.numDestinations > 0) {
        uint32_t* dst = reader->Destination(0);
        if (dst == nullptr) compiler->Error(kErrorBadIL);
        // Runs before the sources are handled, and whatever it queues waits in postList until the
        // instruction itself is in the block.
        graph->TranslateILDestination(postList, opTok, dst, loops, &twoD);
        WriteDestination(inst);
    }
    const bool byElement = record.kind == ILConversionKind::PROCESS_CONVERSION_BY_ELEMENT;
    const bool scalar = IRInst::IsScalarOnlyOp(compiler, inst);
    for (uint32_t i = 1; i <= record.numSources; ++i) {
        uint32_t* src = reader->Source(i - 1);
        if (src == nullptr) compiler->Error(kErrorBadIL);
        graph->TranslateILSource(preList, opTok, src, loops, &twoD);
        const ILRegister r = graph->ILRegisterOf(src);
        inst->SetOperandVReg(i, graph->Register(r.irType, r.number));
        uint32_t select = kSwizzleIdentity;
        // A scalar-only opcode starts from a replicated select: w for source 1, x for the others.
        // The by-element route keeps the identity here, because ConvertByElement chooses the
        // component for each channel itself.
        if (!byElement && scalar) select = i == 1 ? ReplicateChannel(3) : ReplicateChannel(0);
        ApplyILSourceModifiers(&select, src, i, inst);
    }
    if (byElement) {
        ConvertByElement(inst, record);
        return;
    }
    IRInst* replicate = nullptr;
    TargetQueries* t = compiler->target;
    // With a single written channel there is nothing to copy, so the extra move is made for two or
    // more.
    if (t != nullptr && t->OpHasFlag100(inst) && inst->NumWrittenChannels() > 1) {
        // One value for every channel: the instruction writes the first,
        // a move copies it into the others.
        const uint32_t mask = inst->GetDestSwizzleWord();
        // A zero byte marks a written channel, so the loop stops at the lowest written one. With
        // mask 0x00010001, which writes y and w, first becomes 1: the instruction is narrowed to
        // y, and the move gets 0x00010101, writing w alone from y.
        uint32_t first = 0;
        while (first < 4 && (mask >> (8 * first) & 0xFF) != 0) ++first;
        inst->SetDestSwizzleWord(OnlyChannel(first));
        replicate = IRInst::Create(Op(IROp::MOV_V), compiler);
        const IROperand& d = inst->ops[0];
        // The move both reads and writes the instruction's own destination register, so number,
        // type and register record are copied together to keep the three in agreement.
        replicate->SetOperandRegister(0, d.number, d.type)->reg = d.reg;
        replicate->SetDestSwizzleWord(mask | (1u << (8 * first)));
        replicate->SetOperandRegister(1, d.number, d.type)->reg = d.reg;
        replicate->SetSwizzleWord(1, ReplicateChannel(first));
    }
    // The order is fixed: source helpers, the instruction, the replicating move, then the
    // destination helpers. The move must come before postList, whose instructions would otherwise
    // run while the other channels are still unwritten.
    graph->FlushPendingInsts(preList, current);
    Append(inst);
    if (replicate != nullptr) Append(replicate);
    graph->FlushPendingInsts(postList, current);
}

// Splits a vector operation into one instruction per written channel. They write a common
// temporary and a single move then fills the real destination, so a destination that is also a
// source is not overwritten while later copies still read it. With x, z and w written, copies are
// made for x and z, and inst itself handles w.
void ILTranslation::ConvertByElement(IRInst* inst, const ILConversionRecord& record) {
    const uint32_t declared = inst->GetDestSwizzleWord();
    uint32_t written[4];
    uint32_t n = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if ((declared >> (8 * c) & 0xFF) == 0) written[n++] = c;
    // With no channel written there is nothing to split. The instruction is still appended, with
    // its helpers on either side, and keeps its original destination.
    if (n == 0) {
        graph->FlushPendingInsts(preList, current);
        Append(inst);
        graph->FlushPendingInsts(postList, current);
        return;
    }
    const bool scalar = IRInst::IsScalarOnlyOp(compiler, inst);
    // Saved before operand 0 is redirected to the temporary; the closing move gets its destination
    // from this copy.
    IROperand dest = inst->ops[0];
    VRegInfo* temp = graph->NewTemp();
    inst->SetOperandVReg(0, temp);
    // A scalar unit reads source 1 in its w lane, source 2 in x, source 3 in z.
    auto repoint = [&](IRInst* copy, uint32_t c) {
        // A scalar opcode gets the component that channel c would have read, replicated over the
        // whole select, so it does not matter which lane the unit reads. For source swizzle yxwz
        // and channel z that component is w. Other opcodes keep the full swizzle, since their
        // destination mask already selects the lane.
        for (uint32_t k = 1; k <= record.numSources; ++k) {
            const uint32_t component = inst->GetSwizzle(k, c);
            copy->SetSwizzleWord(k, scalar ? ReplicateChannel(component) : inst->GetSwizzleWord(k));
        }
    };
    // Runs up to but not including the last written channel, which inst takes over. The copies go
    // to the end of preList, behind the source preparation that Convert queued and before inst.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const uint32_t c = written[i];
        IRInst* copy = graph->NewInstForILOpcode(reader->Opcode(), Control());
        copy->SetOperandVReg(0, temp);
        copy->SetDestSwizzleWord(OnlyChannel(c));
        for (uint32_t k = 1; k <= record.numSources; ++k) {
            const IROperand* o = inst->GetOperand(k);
            copy->SetOperandVReg(k, o->reg);
            // SetOperandVReg names the register only, so negate and absolute value have to be
            // carried over one by one. Clamp belongs to the instruction and is copied further
            // down.
            copy->SetNeg(k, (o->modifiers & kModNeg) != 0);
            copy->SetAbs(k, (o->modifiers & kModAbs) != 0);
        }
        repoint(copy, c);
        copy->clamp = inst->clamp;
        preList->PushBackPtr(copy);
    }
    const uint32_t lastChannel = written[n - 1];
    // Must come after the loop. The copies read their components from inst's swizzles, and for
    // scalar opcodes this call overwrites them.
    repoint(inst, lastChannel);
    inst->SetDestSwizzleWord(OnlyChannel(lastChannel));
    IRInst* mov = MakeInst2(Op(IROp::MOV_V), nullptr, declared, temp, kSwizzleIdentity, graph);
    mov->ops[0].number = dest.number;
    mov->ops[0].type = dest.type;
    if (dest.reg != nullptr) mov->SetOperandVReg(0, dest.reg);
    mov->SetDestSwizzleWord(declared);
    // The move goes to the front of postList because Convert has already queued destination
    // helpers there, and those must see the destination after it has been filled from the
    // temporary.
    postList->InsertAt(0);
    postList->data[0] = reinterpret_cast<Word>(mov);
    graph->FlushPendingInsts(preList, current);
    Append(inst);
    graph->FlushPendingInsts(postList, current);
}

// ---- End. ----

void ILTranslation::CheckStructuresClosed() {
    // An if, loop or switch still open would leave a region without its
    // footer.
    if (InsideConstruct()) compiler->Error(kErrorBadIL);
}

void ILTranslation::Finish() {
    // Checked before the graph is completed, so none of the steps below works on a program with an
    // open construct.
    CheckStructuresClosed();
    graph->ApplyClientConstants();
    graph->SplitConstantFileSources();
    // In a program without subroutines the current block runs into EXIT here. With subroutines the
    // current block may lie in a function body, so main's edge to EXIT has to come from EndMain.
    if (graph->subroutines->Size() == 0) Block::AddEdge(current, graph->exit);
    TargetQueries* t = compiler->target;
    // LdsWrite sets the flag, but a closing fence is made only for groups of more than 64 threads.
    // Without a thread base, address 0 is passed.
    if (ldsFenceNeeded && graph->threadsPerGroup > 64) {
        const int32_t address = graph->ldsThreadBase != nullptr ? graph->ldsThreadBase->ops[0].number : 0;
        graph->ldsFence = graph->MakeLdsFence(graph->ldsThreadBase, address);
        graph->AppendInst(graph->ldsFence, graph->exit);
    }
    graph->flags |= kGraphTranslated;
    if ((graph->flags & kGraphLinkedModeB) != 0 && t != nullptr) t->LowerShaderPre(graph, compiler);
    // Comes last, so that the blocks and edges added during the whole translation fall within the
    // range it normalises.
    graph->NormalizeBlockRange(graph->entry, graph->exit);
}

// ---- Opcode-specific handling. ----

void ILTranslation::Special(uint32_t op) {
    switch (static_cast<ILOpcode>(op)) {
        case ILOpcode::IL_OP_CALL: Call(); break;
        case ILOpcode::IL_OP_FUNC: Function(); break;
        case ILOpcode::IL_OP_RET: Return(); break;
        case ILOpcode::IL_OP_ENDMAIN: EndMain(); break;
        case ILOpcode::IL_OP_ENDINLINEFUNC: EndInlineFunction(); break;
        case ILOpcode::IL_OP_SWITCH: Switch(); break;
        case ILOpcode::IL_OP_RET_DYN: DynamicReturn(op); break;
        case ILOpcode::IL_OP_DCLDEF: DeclareDefault(); break;
        case ILOpcode::IL_OP_DCLPT: DeclareStage(); break;
        case ILOpcode::IL_DCL_RESOURCE: DeclareResource(); break;
        case ILOpcode::IL_OP_DEF:
        case ILOpcode::IL_OP_DEFB:
        case ILOpcode::IL_DCL_LITERAL: DefineConstant(op); break;
        case ILOpcode::IL_DCL_CONST_BUFFER:
        case ILOpcode::IL_DCL_INDEXED_TEMP_ARRAY: DeclareBuffer(); break;
        case ILOpcode::IL_DCL_INPUT_PRIMITIVE: graph->inputPrimitive = Control(); break;
        case ILOpcode::IL_DCL_MAX_OUTPUT_VERTEX_COUNT:
            graph->maxOutputVertices = static_cast<int32_t>(Control());
            break;
        case ILOpcode::IL_DCL_OUTPUT_TOPOLOGY: graph->outputTopology = Control(); break;
        case ILOpcode::IL_OP_DCL_NUM_THREAD_PER_GROUP:
        case ILOpcode::IL_OP_DCL_TOTAL_NUM_THREAD_GROUP: DeclareThreads(); break;
        case ILOpcode::IL_OP_DCL_LDS_SIZE_PER_THREAD:
        case ILOpcode::IL_OP_DCL_LDS_SHARING_MODE: DeclareLds(op); break;
        case ILOpcode::IL_OP_LDS_WRITE_VEC: LdsWrite(); break;
        case ILOpcode::IL_OP_FENCE: Fence(); break;
        case ILOpcode::IL_OP_DCL_SHARED_TEMP:
        case ILOpcode::IL_DCL_PERSIST: DeclareMemory(op); break;
        case ILOpcode::IL_OP_CUT:
        case ILOpcode::IL_OP_EMIT:
        case ILOpcode::IL_OP_EMIT_THEN_CUT: Emit(op); break;
        case ILOpcode::IL_OP_RESINFO: ResourceInfo(); break;
        case ILOpcode::IL_OP_SAMPLEINFO: SampleInfo(); break;
        case ILOpcode::IL_OP_SAMPLEPOS: SamplePosition(); break;
        case ILOpcode::IL_OP_DCLPI:
        case ILOpcode::IL_OP_DCLPP:
        case ILOpcode::IL_OP_DCLPIN: DeclarePixelInput(op); break;
        case ILOpcode::IL_DCL_INPUT: DeclareInput(); break;
        case ILOpcode::IL_DCL_OUTPUT: DeclareOutput(); break;
        case ILOpcode::IL_OP_DCLV: DeclareVertexInput(); break;
        case ILOpcode::IL_OP_DCLVOUT: DeclareVertexOutput(); break;
        case ILOpcode::IL_OP_DCLARRAY: DeclareArray(); break;
        case ILOpcode::IL_OP_MEMEXPORT: MemoryExport(); break;
        // The older chips' memory import and scatter come with their targets;
        // built as nothing they would lose the instruction's result.
        case ILOpcode::IL_OP_MEMIMPORT:
        case ILOpcode::IL_OP_SCATTER: compiler->Error(kErrorBadIL);
        default:
            // This opcode is not among the case labels, so it is matched by number here. Other
            // opcodes that reach the default add nothing.
            if (op == kILOpSwitchBreakNested) DynamicReturn(op);
            break;
    }
}

// A call can come before the body it names, so whichever of Call and Function mentions a number
// first creates the entry block, and the other finds the same one. This keeps one entry block per
// function number.
SubrEntryBlock* ILTranslation::FindOrMakeSubroutine(uint32_t number) {
    GrowArray* list = graph->subroutines;
    for (uint32_t i = 0; i < list->Size(); ++i) {
        SubrEntryBlock* s = list->PtrAt<SubrEntryBlock>(i);
        if (s->functionNumber == number) return s;
    }
    SubrEntryBlock* s = Block::Make<SubrEntryBlock>(compiler, number);
    list->PushBackPtr(s);
    return s;
}

// The call gets a block of its own and the code after it starts a fresh one. The flow edge leads
// from the call to that next block; the callee is tied in through the callee pointer and its list
// of call sites, not by an edge.
void ILTranslation::Call() {
    CallBlock* call = Block::Make<CallBlock>(compiler, reader->ExtraToken(0));
    call->loopDepth = depth;
    Block* from = last;
    PlaceAfterLast(call);
    Block::AddEdge(from, call);
    if (IfHeaderBlock* h = InnermostIf()) h->headerFlags[0] = 0;
    SubrEntryBlock* callee = FindOrMakeSubroutine(call->calleeNumber);
    call->callee = callee;
    callee->AddCallSite(call);
    Block* next = NewSimple();
    PlaceAfterLast(next);
    Block::AddEdge(call, next);
    current = next;
}

// Places the entry block, which an earlier call may already have created, at the end of the layout
// and opens a body block behind it. Setting function makes later returns close this subroutine
// instead of the main program.
void ILTranslation::Function() {
    SubrEntryBlock* entry = FindOrMakeSubroutine(reader->ExtraToken(0));
    Block* from = last;
    PlaceAfterLast(entry);
    Block::AddEdge(from, entry);
    function = entry;
    Block* body = NewSimple();
    PlaceAfterLast(body);
    Block::AddEdge(entry, body);
    current = body;
}

void ILTranslation::Return() {
    // Outside any function a return is the end of the main program.
    if (function == nullptr) {
        EndMain();
        return;
    }
    SubrExitBlock* exit = Block::Make<SubrExitBlock>(compiler);
    exit->loopDepth = depth;
    Block* from = last;
    PlaceAfterLast(exit);
    Block::AddEdge(from, exit);
    // Entry and exit of the subroutine point at each other, so either can be reached from the
    // other. If a function held several returns, the entry would keep the last one.
    function->exit = exit;
    exit->entry = function;
    current = exit;
}

void ILTranslation::EndMain() {
    // Moving last to EXIT makes the functions that follow main land behind the exit block in the
    // layout. current is left alone, so a Function has to open a new block before more code is
    // appended.
    Block::AddEdge(current, graph->exit);
    last = graph->exit;
}

// Marks the end of an inlined body with a block carrying the function number from the extra token,
// then continues in a fresh block, in the same way as Call.
void ILTranslation::EndInlineFunction() {
    auto* end = Block::Make<InlineFuncEndBlock>(compiler, reader->ExtraToken(0));
    end->loopDepth = depth;
    Block* from = last;
    PlaceAfterLast(end);
    Block::AddEdge(from, end);
    Block* next = NewSimple();
    PlaceAfterLast(next);
    Block::AddEdge(end, next);
    current = next;
}

void ILTranslation::Switch() {
    // The record joins the stack of open switches at once, so InsideConstruct reports true from
    // here on.
    auto* record = ArenaNew<SwitchRecord>(compiler->irArena);
    switches->PushBackPtr(record);
    uint32_t* src = reader->Source(0);
    if (src == nullptr) compiler->Error(kErrorBadIL);
    graph->TranslateILSource(preList, OpcodeToken(), src, loops, &twoD);
    // The selector is copied into a temporary of its own, and the record keeps that register's
    // number. A later write to the source register inside the switch body therefore leaves the
    // selected value unchanged.
    VRegInfo* temp = graph->NewTemp();
    record->valueRegister = temp->number;
    IRInst* mov = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, nullptr, 0, graph);
    ReadSource(0, mov, 1);
    graph->FlushPendingInsts(preList, current);
    Append(mov);
}

void ILTranslation::DynamicReturn(uint32_t op) {
    // Both kinds of dynamic return share this path and are collected in the graph's list. The
    // nested switch break uses another opcode and takes no depth word.
    const bool nested = op == kILOpSwitchBreakNested;
    IRInst* ret = IRInst::Create(nested ? Op(IROp::RET_DYN_SW) : Op(IROp::RET_DYN), compiler);
    // Without inlined calls no depth token comes: the main program's 0.
    if (!nested) ret->SetAreaWord(0, reader->ExtraTokenCount() > 0 ? reader->ExtraToken(0) : 0);
    Append(ret);
    graph->dynamicReturns->PushBackPtr(ret);
}

void ILTranslation::DeclareDefault() {
    const uint32_t tok = OpcodeToken();
    uint32_t* dst = reader->Destination(0);
    const uint32_t ilType = dst != nullptr ? ILRegTypeOf(dst[0]) : 0;
    // Two bits per component, x lowest, starting at bit 16. A token of 0x00E40000 gives 0, 1, 2
    // and 3 for x, y, z and w. Without a destination token the defaults go to register type 0.
    for (uint32_t c = 0; c < 4; ++c) graph->SetComponentDefault(ilType, c, tok >> (16 + 2 * c) & 3u);
}

void ILTranslation::DeclareStage() {
    const uint32_t tok = OpcodeToken();
    const uint32_t s = Byte2(tok);
    if (s >= graph->resourceCount) compiler->Error(kErrorResourceLimit);
    ResourceEntry& e = graph->resourceTable[s];
    e.kind = tok >> 27 & 3u;
    e.flag = tok >> 29 & 1u;
    // A dimension field of 0 means none was given, and the entry keeps the dimension it already
    // had. DeclareResource follows the same rule with a field one bit wider.
    if ((tok >> 24 & 7u) != 0) e.dimension = tok >> 24 & 7u;
    declaredStages->Set(s);
}

void ILTranslation::DeclareResource() {
    const uint32_t tok = OpcodeToken();
    // The offset can yield a negative number, so the sign is tested before the cast; a cast alone
    // would turn it into a large index.
    const int32_t r = graph->LinkedRegisterOffset1(static_cast<int32_t>(Byte2(tok)));
    if (r < 0 || static_cast<uint32_t>(r) >= graph->resourceCount) compiler->Error(kErrorResourceLimit);
    declaredStages->Set(static_cast<uint32_t>(r));
    ResourceEntry& e = graph->resourceTable[r];
    // Bit 31 decides the kind, 2 when set and 1 when clear. DeclareStage reads its kind directly
    // from bits 27 and 28 instead.
    e.kind = (tok & 0x80000000u) != 0 ? 2 : 1;
    if ((tok >> 24 & 0xFu) != 0) e.dimension = tok >> 24 & 0xFu;
}

void ILTranslation::DefineConstant(uint32_t op) {
    uint32_t* dst = reader->Destination(0);
    if (dst == nullptr) compiler->Error(kErrorBadIL);
    uint32_t values[4] = {};
    // At most four values are taken. Components without a token stay 0 in the array, and count
    // tells DefineLiteral how many were really given.
    const uint32_t count = reader->ExtraTokenCount() < 4 ? reader->ExtraTokenCount() : 4;
    for (uint32_t i = 0; i < count; ++i) values[i] = reader->ExtraToken(i);
    const ILRegister r = graph->ILRegisterOf(dst);
    graph->DefineLiteral(r.ilType, r.number, count, values, true);
    // Only literals declared by IL_DCL_LITERAL while the output list is active raise this mark;
    // the two DEF opcodes leave it unchanged.
    if (op == O(ILOpcode::IL_DCL_LITERAL) && graph->OutputListActive() && r.number > graph->highestIndexField)
        graph->highestIndexField = r.number;
}

void ILTranslation::DeclareBuffer() {
    const uint32_t tok = OpcodeToken();
    const bool constBuffer = reader->Opcode() == O(ILOpcode::IL_DCL_CONST_BUFFER);
    if (constBuffer && (tok & kILImmediateConstBuffer) != 0) {
        // The buffer's data stays in the token stream, which outlives the
        // reader; the graph points at its count token.
        const uint32_t* data = reader->OperandToken(0);
        if (data == nullptr) compiler->Error(kErrorBadIL);
        graph->immConstBuffer = data;
        IRInst* inst = IRInst::Create(Op(IROp::IMMED_CONST_BUFFER), compiler);
        inst->SetOperandVReg(0, graph->Register(kRegTypeICB, graph->NewTempNumber()));
        inst->SetDestSwizzleWord(kMaskAll);
        graph->immConstBufferInst = inst;
        graph->AppendInst(inst, graph->entry);
        return;
    }
    uint32_t* src = reader->Source(0);
    if (src == nullptr) compiler->Error(kErrorBadIL);
    const ILRegister r = graph->ILRegisterOf(src);
    // The size is an immediate behind the register token. A modifier token, when present, comes
    // first and pushes it from index 1 to index 2. Without an immediate the size is 0.
    const uint32_t size = (src[0] & kILRegImmediateFollows) != 0 ? src[(src[0] & kILRegModifierFollows) ? 2 : 1] : 0;
    TargetQueries* t = compiler->target;
    const bool memInit = t != nullptr && (t->TargetFlags() & kTargetFlagMemInit) != 0;
    if (!constBuffer) {
        // An indexed-temp array is a memory of the graph, by its id.
        const int32_t id = graph->AddIndexedTemp(r.number);
        // On targets with the memory-init flag the array gets an instruction that carries its
        // size; on the others the size is recorded in the graph alone.
        if (memInit) {
            IRInst* mem = NewMemInit(id, graph->IndexedTempOffset(id), compiler);
            graph->SetMemorySize(mem, static_cast<int32_t>(size));
            graph->BindOperands(mem);
        } else {
            graph->SetIndexedTempSize(id, static_cast<int32_t>(size));
        }
        return;
    }
    const int32_t number = graph->LinkedRegisterOffset3(r.number);
    if (graph->constBufferSizes == nullptr) graph->constBufferSizes = GrowArray::Create(compiler->irArena);
    // Numbers outside 0 to 0xFFFF are left out of the size table, which keeps a negative or huge
    // number from being used as an index.
    if (number >= 0 && number <= 0xFFFF) *graph->constBufferSizes->At(static_cast<uint32_t>(number)) = size;
    if (memInit) {
        // Put into the entry block rather than the current one, so the buffer is set up ahead of
        // the program's code wherever the declaration stands.
        IRInst* init = IRInst::Create(Op(IROp::MEM_INIT), compiler);
        init->SetOperandVReg(0, graph->Register(r.irType, number));
        init->SetDestSwizzleWord(kMaskAll);
        init->SetAreaWord(0, size);
        graph->AppendInst(init, graph->entry);
    }
}

void ILTranslation::DeclareThreads() {
    const uint32_t n = reader->ExtraTokenCount();
    if (n == 0) return;
    if (reader->Opcode() == O(ILOpcode::IL_OP_DCL_TOTAL_NUM_THREAD_GROUP)) {
        // The last of the extra tokens is taken as the total, whereas the group size below comes
        // from the first.
        graph->totalThreadGroups = reader->ExtraToken(n - 1);
        return;
    }
    graph->threadsPerGroup = reader->ExtraToken(0);
    // The thread base needs both the group size and the data size per thread. DeclareLds makes the
    // same test from its side, so whichever declaration comes second builds the base, and the null
    // check keeps it from being built twice.
    if (graph->groupDataPerThread != 0 && graph->ldsThreadBase == nullptr) {
        graph->ExpandLdsThreadBase(preList, &graph->ldsThreadBase);
        graph->FlushPendingInsts(preList, current);
    }
}

void ILTranslation::DeclareLds(uint32_t op) {
    if (op == O(ILOpcode::IL_OP_DCL_LDS_SHARING_MODE)) {
        graph->groupSharingMode = Control();
        return;
    }
    graph->groupDataPerThread = Control();
    IRInst* decl = IRInst::Create(Op(IROp::MEM_INIT), compiler);
    decl->SetOperandVReg(0, graph->Register(kRegTypeLDS, 0));
    decl->SetDestSwizzleWord(kMaskAll);
    decl->SetAreaWord(0, graph->groupDataPerThread);
    graph->AppendInst(decl, graph->entry);
    // Counterpart of the test in DeclareThreads, for programs that declare the group size first.
    if (graph->threadsPerGroup != 0 && graph->ldsThreadBase == nullptr) {
        graph->ExpandLdsThreadBase(preList, &graph->ldsThreadBase);
        graph->FlushPendingInsts(preList, current);
    }
}

void ILTranslation::LdsWrite() {
    // Both declarations must come before the first write: with no thread count, or a data size per
    // thread below 4, the write is rejected.
    if (graph->groupDataPerThread < 4 || graph->threadsPerGroup == 0) compiler->Error(kErrorBadIL);
    const uint32_t tok = OpcodeToken();
    uint32_t* dst = reader->Destination(0);
    uint32_t* src = reader->Source(0);
    if (dst == nullptr || src == nullptr) compiler->Error(kErrorBadIL);
    IRInst* store = IRInst::Create(Op(IROp::DS_STORE), compiler);
    // Bits 16 and 17 of the token go to area word 1, and bits 18 to 23 to area word 0.
    store->SetAreaWord(1, tok >> 16 & 3u);
    store->SetAreaWord(0, tok >> 18 & 0x3Fu);
    const ILRegister d = graph->ILRegisterOf(dst);
    store->SetOperandVReg(0, graph->Register(d.irType, d.number));
    uint32_t mask = 0;
    // Builds a destination word in which a zero byte means written. Any nonzero mode enables the
    // component here, unlike EnabledComponents, which accepts mode 1 alone.
    for (uint32_t c = 0; c < 4; ++c) mask |= (GetILDstComponentMode(dst, c) != 0 ? 0u : 1u) << (8 * c);
    store->SetDestSwizzleWord(mask);
    graph->TranslateILSource(preList, tok, src, loops, &twoD);
    ReadSource(0, store, 1);
    graph->FlushPendingInsts(preList, current);
    Append(store);
    // Finish reads this to decide whether a fence has to close the program.
    ldsFenceNeeded = true;
}

void ILTranslation::Fence() {
    const uint32_t tok = OpcodeToken();
    // A fence with bit 16 set in a group of more than 64 threads becomes a block of its own, which
    // splits the current block in two. That split is refused inside an open if, loop or switch.
    // With 64 threads or fewer the same token yields the ordinary instruction below.
    if ((tok & 0x10000u) != 0 && graph->threadsPerGroup > 64) {
        if (InsideConstruct()) compiler->Error(kErrorBadIL);
        const int32_t address = graph->ldsThreadBase != nullptr ? graph->ldsThreadBase->ops[0].number : 0;
        IRInst* fence = graph->MakeLdsFence(graph->ldsThreadBase, address);
        auto* barrier = Block::Make<BarrierBlock>(compiler, fence);
        barrier->loopDepth = depth;
        Block* from = current;
        PlaceAfterLast(barrier);
        Block::AddEdge(from, barrier);
        // The barrier block holds the fence from its making.
        graph->BindOperands(fence);
        Block* next = NewSimple();
        PlaceAfterLast(next);
        Block::AddEdge(barrier, next);
        current = next;
        return;
    }
    IRInst* fence = IRInst::Create(Op(IROp::FENCE), compiler);
    fence->SetOperandVReg(0, graph->Register(85, 0));
    fence->SetDestSwizzleWord(kMaskAll);
    // Token bits 17, 18 and 19 map to area words 1, 3 and 2 in that order, so the word numbers do
    // not simply follow the bits.
    if ((tok & 0x20000u) != 0) fence->SetAreaWord(1, 1);
    if ((tok & 0x40000u) != 0) fence->SetAreaWord(3, 1);
    if ((tok & 0x80000u) != 0) fence->SetAreaWord(2, 1);
    Append(fence);
}

void ILTranslation::DeclareMemory(uint32_t op) {
    uint32_t* src = reader->Source(0);
    if (src == nullptr) compiler->Error(kErrorBadIL);
    const ILRegister r = graph->ILRegisterOf(src);
    // Same token layout as in DeclareBuffer: the immediate is at index 1, or at 2 behind a
    // modifier token.
    const uint32_t size = (src[0] & kILRegImmediateFollows) != 0 ? src[(src[0] & kILRegModifierFollows) ? 2 : 1] : 0;
    if (op == O(ILOpcode::IL_DCL_PERSIST)) {
        IRInst* init = IRInst::Create(Op(IROp::MEM_INIT), compiler);
        init->SetOperandVReg(0, graph->Register(kRegTypeP78, r.number));
        init->SetDestSwizzleWord(kMaskAll);
        init->SetAreaWord(0, size);
        graph->AppendInst(init, graph->entry);
        return;
    }
    // Shared temporaries: one SR register per index. Register numbers are
    // 16-bit in the IL, so a range reaching past them is malformed (and a
    // count near 2^32 would otherwise build billions of instructions).
    if (r.number < 0 || static_cast<uint64_t>(r.number) + size > 0x10000u) compiler->Error(kErrorBadIL);
    graph->sharedTempCount = size;
    graph->sharedTempBase = r.number;
    for (uint32_t i = 0; i < size; ++i) {
        IRInst* init = IRInst::Create(Op(IROp::MEM_INIT), compiler);
        init->SetOperandVReg(0, graph->Register(kRegTypeSR, r.number + static_cast<int32_t>(i)));
        init->SetDestSwizzleWord(kMaskAll);
        graph->AppendInst(init, graph->entry);
    }
}

void ILTranslation::Emit(uint32_t op) {
    // Counts cuts as well as emits, including a cut that is dropped on the next line, so a loop's
    // emit behind an earlier cut is not taken for the first.
    ++emitCount;
    if (op == O(ILOpcode::IL_OP_CUT) && (graph->flags & kGraphLinkedModeB) != 0) return;
    if (ifs->Size() > 0) graph->flags |= kGraphEmitInIf;
    if (loops->Size() > 0) {
        graph->flags |= kGraphEmitInLoop;
        // The flag is set when the first counted instruction stands in a loop, and the other
        // branch clears it as soon as one is found outside any loop.
        if (emitCount == 1) graph->flags |= kGraphFirstEmitInLoop;
    } else {
        graph->flags &= ~kGraphFirstEmitInLoop;
    }
    IRInst* inst = IRInst::Create(TableOf(compiler).Record(op).irOpcode, compiler);
    // The emit both writes and reads MEM 0, so consecutive emits and cuts form a chain through
    // that register. The geometry emit analysis walks this chain, and it keeps the order of the
    // side effects visible in the data flow.
    inst->SetOperandVReg(0, graph->Register(kRegTypeMEM, 0));
    inst->SetDestSwizzleWord(kMaskOnlyX);
    inst->SetOperandVReg(1, graph->Register(kRegTypeMEM, 0));
    inst->SetSwizzleWord(1, ReplicateChannel(0));
    // Source 1 has been set above, so the count must cover it; otherwise code that walks the
    // sources by count would miss the link to the previous emit.
    if (inst->SourceCount() < 1) inst->srcCount = 1;
    Append(inst);
    if ((graph->flags & kGraphLinkedModeB) != 0) {
        // In linked mode B the block ends with the emit, and the code behind it starts in a new
        // block.
        Block* next = NewSimple();
        Block* from = current;
        PlaceAfterLast(next);
        Block::AddEdge(from, next);
        current = next;
    }
}

// Level (source 0) to sizes and mip count, converted to float unless the
// control asks for integers.
void ILTranslation::ResourceInfo() {
    const uint32_t tok = OpcodeToken();
    const int32_t r = graph->LinkedRegisterOffset1(static_cast<int32_t>(Byte2(tok)));
    // The resource table has an entry per resource the target knows.
    if (r < 0 || static_cast<uint32_t>(r) >= graph->resourceCount) compiler->Error(kErrorResourceLimit);
    graph->NoteTempRegister(r);
    uint32_t* dst = reader->Destination(0);
    uint32_t* src = reader->Source(0);
    if (dst == nullptr || src == nullptr) compiler->Error(kErrorBadIL);
    graph->TranslateILDestination(postList, tok, dst, loops, &twoD);
    graph->TranslateILSource(preList, tok, src, loops, &twoD);
    graph->FlushPendingInsts(preList, current);
    // The level gets a temporary of its own because the array correction below overwrites its x
    // channel with a comparison result.
    VRegInfo* level = graph->NewTemp();
    IRInst* mov = MakeInst2(Op(IROp::MOV_V), level, kMaskAll, nullptr, 0, graph);
    ReadSource(0, mov, 1);
    Append(mov);
    VRegInfo* t = graph->NewTemp();
    IRInst* info = MakeInst2(Op(IROp::RES_INFO), t, kMaskAll, level, kSwizzleIdentity, graph);
    info->SetAreaWord(1, static_cast<uint32_t>(r));
    Append(info);
    const uint32_t dimension = graph->ResourceDimension(static_cast<uint32_t>(r));
    // For array resources with option 98 on, the layer count is corrected in two steps. A count of
    // 0 is first raised to 1. Then the mip count in w is compared with the level, and the count
    // becomes 0 if the level is not below it. With 4 mips, level 5 gives 0 and level 3 keeps the
    // count.
    if (compiler->OptFlag(98) && (dimension == kDimension1DArray || dimension == kDimension2DArray)) {
        const uint32_t c = dimension == kDimension1DArray ? 1 : 2;
        IRInst* one = MakeInst4(Op(IROp::CNDE_INT), t, OnlyChannel(c), t, ReplicateChannel(c), nullptr, 0, t,
                                ReplicateChannel(c), graph);
        SetSourceInt(one, 2, 1, graph);
        Append(one);
        Append(
            MakeInst3(Op(IROp::SETGTui), level, kMaskOnlyX, t, ReplicateChannel(3), level, ReplicateChannel(0), graph));
        IRInst* zero = MakeInst4(Op(IROp::CNDE_INT), t, OnlyChannel(c), level, ReplicateChannel(0), nullptr, 0, t,
                                 ReplicateChannel(c), graph);
        SetSourceInt(zero, 2, 0, graph);
        Append(zero);
    }
    // A control field of 1 asks for integers and skips the conversion. Otherwise w is converted
    // first, then as many size channels as the dimension has: dimension 8 converts w, x and y and
    // leaves z as it was.
    if ((tok >> 24 & 0x1Fu) != 1) {
        uint32_t sizes = 3;
        if (dimension == 1) sizes = 1;
        if (dimension == 2 || dimension == 5 || dimension == 8) sizes = 2;
        for (uint32_t c : {3u, 0u, 1u, 2u}) {
            if (c != 3 && c >= sizes) continue;
            Append(MakeInst2(Op(IROp::INT_TO_FLT), t, OnlyChannel(c), t, ReplicateChannel(c), graph));
        }
    }
    MoveToDestination(t);
}

void ILTranslation::SampleInfo() {
    const uint32_t tok = OpcodeToken();
    const int32_t r = graph->LinkedRegisterOffset1(static_cast<int32_t>(Byte2(tok)));
    uint32_t* dst = reader->Destination(0);
    if (dst == nullptr) compiler->Error(kErrorBadIL);
    graph->TranslateILDestination(postList, tok, dst, loops, &twoD);
    TargetQueries* target = compiler->target;
    VRegInfo* t = graph->NewTemp();
    // With bit 24 set, the value comes from a buffer load at the position the target reports;
    // otherwise the SAMPLEINFO instruction asks the resource named in the token. Both leave it in
    // x of the temporary, so the steps after the branch are shared.
    if ((tok & 0x1000000u) != 0) {
        int32_t word = -1;
        const int32_t buffer = target != nullptr ? target->GetTargetInfoWord18(&word, compiler) : -1;
        IRInst* set = MakeInst2(Op(IROp::MOV_V), t, kMaskOnlyX, nullptr, 0, graph);
        SetSourceInt(set, 1, static_cast<uint32_t>(word), graph);
        Append(set);
        IRInst* load = MakeInst2(Op(IROp::LD_BUFFER), t, kMaskAll, t, ReplicateChannel(0), graph);
        load->SetAreaWord(1, static_cast<uint32_t>(buffer));
        load->SetAreaWord(5, 0x07070700u); // x only
        Append(load);
    } else {
        graph->NoteTempRegister(r);
        IRInst* info = MakeInst2(Op(IROp::SAMPLEINFO), t, kMaskAll, nullptr, 0, graph);
        info->SetAreaWord(1, static_cast<uint32_t>(r));
        info->SetAreaWord(5, 0x07070703u); // w into x
        Append(info);
    }
    // The value is converted to float unless bit 25 asks for the integer.
    if ((tok & 0x2000000u) == 0) Append(MakeInst2(Op(IROp::INT_TO_FLT), t, kMaskOnlyX, t, ReplicateChannel(0), graph));
    MoveToDestination(t);
}

void ILTranslation::SamplePosition() {
    const uint32_t tok = OpcodeToken();
    TargetQueries* target = compiler->target;
    uint32_t* dst = reader->Destination(0);
    uint32_t* src = reader->Source(0);
    if (dst == nullptr || src == nullptr) compiler->Error(kErrorBadIL);
    graph->TranslateILDestination(postList, tok, dst, loops, &twoD);
    graph->TranslateILSource(preList, tok, src, loops, &twoD);
    graph->FlushPendingInsts(preList, current);
    int32_t word = -1;
    const int32_t info = target != nullptr ? target->GetTargetInfoWord18(&word, compiler) : -1;
    // Bit 24 selects the entry the target reports; otherwise the entry is the number in the
    // token's second byte.
    const uint32_t entryIndex = (tok & 0x1000000u) != 0 ? static_cast<uint32_t>(word) : Byte2(tok);
    VRegInfo* e = graph->NewTemp();
    IRInst* set = MakeInst2(Op(IROp::MOV_V), e, kMaskOnlyX, nullptr, 0, graph);
    SetSourceInt(set, 1, entryIndex, graph);
    Append(set);
    // The same temporary first holds the entry index and then receives the loaded entry. The code
    // below takes the sample count from its x and the start of its positions from its z.
    graph->AppendBufferLoad(e, static_cast<uint32_t>(info), 0x07020700u, preList);
    graph->FlushPendingInsts(preList, current);
    VRegInfo* i = graph->NewTemp();
    IRInst* index = MakeInst2(Op(IROp::MOV_V), i, kMaskOnlyX, nullptr, 0, graph);
    ReadSource(0, index, 1);
    Append(index);
    // A sample index past the count reads position 0.
    VRegInfo* ok = graph->NewTemp();
    Append(MakeInst3(Op(IROp::SETGTui), ok, kMaskOnlyX, e, ReplicateChannel(0), i, ReplicateChannel(0), graph));
    VRegInfo* at = graph->NewTemp();
    // Position index is the entry's start plus the sample index. With count 4 and start 6, sample
    // 2 reads position 8; for sample 5 the comparison 4 > 5 fails and the select below replaces
    // the sum with 0.
    Append(MakeInst3(Op(IROp::ADDi), at, kMaskOnlyX, e, ReplicateChannel(2), i, ReplicateChannel(0), graph));
    IRInst* pick =
        MakeInst4(Op(IROp::CNDE), at, kMaskOnlyX, ok, ReplicateChannel(0), nullptr, 0, at, ReplicateChannel(0), graph);
    SetSourceInt(pick, 2, 0, graph);
    Append(pick);
    const int32_t positions = target != nullptr ? target->GetTargetInfoWord19(compiler) : -1;
    // Loads x and y of the position into the register that held its index, which then serves as
    // the result.
    graph->AppendBufferLoad(at, static_cast<uint32_t>(positions), 0x07070100u, preList);
    graph->FlushPendingInsts(preList, current);
    MoveToDestination(at);
}

// ---- Declarations of inputs and outputs. ----

void ILTranslation::DeclarePixelInput(uint32_t op) {
    if ((graph->flags & kGraphKindPixel) == 0) return;
    const uint32_t tok = OpcodeToken();
    uint32_t* dst = reader->Destination(0);
    if (dst == nullptr) compiler->Error(kErrorBadIL);
    const ILRegister r = graph->ILRegisterOf(dst);
    VRegInfo* reg = graph->Register(r.irType, r.number);
    // The declaration refines the instruction that already defines the input register. If the
    // register has none, there is nothing to refine and the declaration is passed over.
    IRInst* input = reg->FirstDef();
    if (input == nullptr) return;
    if (op == O(ILOpcode::IL_OP_DCLPIN)) {
        const uint32_t usage = tok >> 16 & 0x1Fu;
        if (usage >= kUsageTableAEntries) compiler->Error(kErrorBadIL);
        const uint32_t code = UsageTableA(usage);
        const uint32_t index = tok >> 21 & 0xFFu;
        // Without a modifier token 0xFF applies: mode 3 for all four components, and bits 8 to 10
        // clear, so attribute 0x1 is set and attributes 0x4 and 0x8 are not.
        const uint32_t modifier = reader->ModifierTokenCount() > 0 ? reader->Token(1) : 0xFFu;
        Widen(graph->outputIndexRange, r.number);
        graph->rangeRegType = kRegTypePIVO;
        // This bit works in reverse of the next two: the attribute is set when the bit is clear.
        if ((modifier & 0x100u) == 0) input->SetInputAttribute(0x1, 1);
        if ((modifier & 0x200u) != 0) input->SetInputAttribute(0x4, 1);
        if ((modifier & 0x400u) != 0) input->SetInputAttribute(0x8, 1);
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t mode = modifier >> (2 * c) & 3u;
            if (mode != 0) input->SetChannelWord2(c, mode, code, index);
        }
        return;
    }
    for (uint32_t c = 0; c < 4; ++c)
        input->SetChannelWord2(c, tok >> (16 + 2 * c) & 3u, 0, static_cast<uint32_t>(r.number));
    input->SetInputAttribute(0x1, tok >> 24 & 1u);
    input->SetInputFlag16(tok >> 25 & 1u);
    input->SetInputFlag32(tok >> 26 & 1u);
    input->SetInputFlag64(tok >> 27 & 1u);
}

void ILTranslation::DeclareInput() {
    const uint32_t tok = OpcodeToken();
    uint32_t* dst = reader->Destination(0);
    if (dst == nullptr) compiler->Error(kErrorBadIL);
    const uint32_t control = tok >> 16 & 0x1Fu;
    // The table has a fixed number of entries while the five-bit field could name others, so the
    // check has to precede the lookup below.
    if (control >= kUsageTableAEntries) compiler->Error(kErrorBadIL);
    const uint32_t usage = UsageTableA(control);
    const uint32_t mode = tok >> 21 & 7u;
    const uint32_t enabled = EnabledComponents(dst);
    const ILRegister r = graph->ILRegisterOf(dst);
    TargetQueries* t = compiler->target;
    if ((graph->flags & kGraphKindVertex) != 0) {
        Widen(graph->vertexInputRange, r.number);
        // The expansion tells the vertex and instance ids (IL usages 10
        // and 11) from fetched inputs: it gets the IL usage.
        if ((graph->flags & kGraphLinkedModes) == 0 && t != nullptr)
            t->ExpandILInstruction(graph, dst[0], current, control, compiler);
        return;
    }
    if ((graph->flags & kGraphKindPixel) != 0) {
        Widen(graph->outputIndexRange, r.number);
        VRegInfo* reg = graph->Register(r.irType, r.number);
        IRInst* input = reg->FirstDef();
        if (input == nullptr) return;
        // Each mode turns on a combination of attributes. Mode 5 sets 0x8 alone, mode 1 sets 0x1
        // and 0x4, and mode 7 sets 0x1, 0x2 and 0x8.
        if (mode != 3 && mode != 5) input->SetInputAttribute(0x1, 1);
        if (mode == 1) input->SetInputAttribute(0x4, 1);
        if (mode == 6 || mode == 7) input->SetInputAttribute(0x2, 1);
        if (mode == 4 || mode == 5 || mode == 7) input->SetInputAttribute(0x8, 1);
        if (usage == 0) {
            input->SetInputFlag16(tok >> 25 & 1u);
            input->SetInputFlag32(tok >> 26 & 1u);
            input->SetInputFlag64(tok >> 27 & 1u);
        }
        // Components that are not enabled keep the channel word they had.
        for (uint32_t c = 0; c < 4; ++c)
            if ((enabled >> c & 1u) != 0) input->SetChannelWord2(c, 1, usage, static_cast<uint32_t>(r.number));
        return;
    }
    if (control == 11) {
        // The second index of the declaration names the input register.
        const bool dimension = (dst[0] & kILRegDimension) != 0;
        // The second index follows the register token, or the modifier token when there is one.
        // Without the dimension bit the declared register number itself is used.
        const uint32_t at = (dst[0] & kILRegModifierFollows) != 0 ? 2 : 1;
        twoD.registerNumber = dimension ? static_cast<int16_t>(dst[at] & 0xFFFFu) : r.number;
        uint32_t mask = 0;
        // Turns the enable bits into mask bytes, where 0 means enabled. Enabling x and y, bits
        // 0x3, gives 0x01010000.
        for (uint32_t c = 0; c < 4; ++c) mask |= ((enabled >> c & 1u) != 0 ? 0u : 1u) << (8 * c);
        twoD.componentMask = mask;
    }
}

void ILTranslation::DeclareOutput() {
    const uint32_t tok = OpcodeToken();
    uint32_t* dst = reader->Destination(0);
    if (dst == nullptr) compiler->Error(kErrorBadIL);
    const uint32_t control = tok >> 16 & 0x1Fu;
    const uint32_t enabled = EnabledComponents(dst);
    const ILRegister r = graph->ILRegisterOf(dst);
    TargetQueries* t = compiler->target;
    // Other shader kinds do not record their outputs here, so the declaration is left without
    // effect before its usage is even checked.
    if ((graph->flags & kGraphKindVertex) == 0 && (graph->flags & kGraphGeometry) == 0) return;
    if (control >= kUsageTableAEntries) compiler->Error(kErrorBadIL);
    if ((graph->flags & kGraphGeometry) != 0) {
        // A geometry output is recorded by its register, which is also its
        // slot in the ring vertex.
        if (control == 0) graph->regTable->aliasNumbers[0] = r.number;
        const uint32_t number = static_cast<uint32_t>(r.number);
        if (t != nullptr)
            t->AddInterfaceRecord(r.number, MapUsageToExportKind(UsageTableA(control)), number, kSwizzleIdentity, 0, 0,
                                  0, 0, enabled & 0xFu, number, kSwizzleIdentity, graph);
        return;
    }
    const uint32_t usage = UsageTableA(control);
    uint32_t type = r.irType;
    // While the output list is active, the register keeps the type from the IL, and neither the
    // output range nor the alias numbers are touched.
    if (!graph->OutputListActive()) {
        if (usage == 0) graph->regTable->aliasNumbers[0] = r.number;
        if (usage == 1) graph->regTable->aliasNumbers[1] = r.number;
        Widen(graph->outputIndexRange, r.number);
        graph->rangeRegType = kRegTypePIVO;
        // Usages 12 to 15 replace the register type, so the lookup below finds a register of type
        // 67, 70 or 68 instead of the one the IL type maps to.
        if (usage == 14 || usage == 15) {
            graph->regTable->NoteAliasNumber(r.number);
            type = 68;
        } else if (usage == 12) {
            type = 67;
        } else if (usage == 13) {
            type = 70;
        }
    }
    VRegInfo* reg = graph->Register(type, r.number);
    IRInst* out = reg->IoInstruction();
    if (out == nullptr) return;
    out->SetAreaWord(5, static_cast<uint32_t>(r.number));
    // Tested before the mask bytes below are cleared, because those make channels count as
    // written. A second declaration of the same register therefore leaves its channel words as the
    // first one set them.
    if (!out->WritesChannel(0) && !out->WritesChannel(1) && !out->WritesChannel(2) && !out->WritesChannel(3))
        for (uint32_t c = 0; c < 4; ++c) out->SetChannelWord(c, usage, static_cast<uint32_t>(r.number));
    // Either every channel is marked written or just the enabled ones. The narrower mask applies
    // when the target reports that the vertex output does not go to a ring.
    const bool all = t == nullptr || !t->VertexNotToRing(compiler);
    for (uint32_t c = 0; c < 4; ++c)
        if (all || (enabled >> c & 1u) != 0) out->SetDestMaskByte(c, 0);
}

void ILTranslation::DeclareVertexInput() {
    uint32_t* dst = reader->Destination(0);
    if (dst == nullptr) compiler->Error(kErrorBadIL);
    const ILRegister r = graph->ILRegisterOf(dst);
    Widen(graph->vertexInputRange, r.number);
    TargetQueries* t = compiler->target;
    if (t != nullptr) t->ExpandILInstruction(graph, dst[0], current, OpcodeToken() >> 16 & 0x3Fu, compiler);
}

void ILTranslation::DeclareVertexOutput() {
    const uint32_t tok = OpcodeToken();
    uint32_t* dst = reader->Destination(0);
    if (dst == nullptr) compiler->Error(kErrorBadIL);
    const uint32_t control = tok >> 16 & 0x1Fu;
    if (control >= kUsageTableAEntries) compiler->Error(kErrorBadIL);
    const uint32_t usage = UsageTableA(control);
    const ILRegister r = graph->ILRegisterOf(dst);
    if (usage == 0) graph->regTable->aliasNumbers[0] = r.number;
    if (usage == 1) graph->regTable->aliasNumbers[1] = r.number;
    Widen(graph->outputIndexRange, r.number);
    graph->rangeRegType = kRegTypePIVO;
    // Without a modifier token 0x55 applies, which is mode 1 for all four components, so each
    // channel gets its usage and index.
    const uint32_t modifier = reader->ModifierTokenCount() > 0 ? reader->Token(1) : 0x55u;
    VRegInfo* reg = graph->Register(r.irType, r.number);
    IRInst* out = reg->IoInstruction();
    if (out == nullptr) return;
    for (uint32_t c = 0; c < 4; ++c)
        if ((modifier >> (2 * c) & 3u) != 0) out->SetChannelWord(c, usage, tok >> 21 & 0xFFu);
}

void ILTranslation::DeclareArray() {
    if ((graph->flags & kGraphGeometry) != 0) return;
    uint32_t* first = reader->Source(0);
    uint32_t* lastToken = reader->Source(1);
    if (first == nullptr || lastToken == nullptr) compiler->Error(kErrorBadIL);
    const uint32_t a = FixupILOperandToken(first[0], compiler);
    const uint32_t b = FixupILOperandToken(lastToken[0], compiler);
    // The low 16 bits are read as a signed number, so 0xFFFF means -1 and not 65535.
    const int32_t from = static_cast<int16_t>(a & 0xFFFFu);
    const int32_t to = static_cast<int16_t>(b & 0xFFFFu);
    const uint32_t type = graph->MapILRegisterType(ILRegTypeOf(a));
    const bool vertex = (graph->flags & kGraphKindVertex) != 0;
    if (type == 23 || type == 29) {
        if (vertex) {
            graph->rangeFlags |= kRangeWorkingInputCopied;
            Widen(graph->workingInputRange, from);
            Widen(graph->workingInputRange, to);
            for (int32_t n = from; n < to; ++n) graph->Register(type, n);
        } else {
            Widen(graph->workingOutputRange, from);
            Widen(graph->workingOutputRange, to);
            graph->rangeRegType = type;
            graph->rangeFlags |= kRangeWorkingOutputValid;
        }
        return;
    }
    if (type == 24 || type == kRegTypePIVO) {
        Widen(graph->workingOutputRange, from);
        Widen(graph->workingOutputRange, to);
        graph->rangeRegType = type;
        graph->rangeFlags |= kRangeWorkingOutputValid;
        // In a vertex program the registers of the whole working range are created, both ends
        // included. The range can be wider than this declaration if an earlier one has already
        // stretched it.
        if (vertex)
            for (int32_t n = graph->workingOutputRange.min; n <= graph->workingOutputRange.max; ++n)
                graph->Register(type, n);
    }
}

// The older chips' memory export: an address from source 0 and the
// export stream, then the value of source 1 into MEM s.
void ILTranslation::MemoryExport() {
    const uint32_t tok = OpcodeToken();
    uint32_t stream = tok >> 23 & 0x3Fu;
    // Streams 0 to 4 are accepted, and a larger number falls back to stream 0.
    if (stream > 4) stream = 0;
    IRInst* alloc = IRInst::Create(Op(IROp::IR_ALLOC_MEM), compiler);
    alloc->SetOperandVReg(0, graph->Register(kRegTypeM_RSC, 0));
    alloc->SetDestSwizzleWord(kMaskAll);
    alloc->SetAreaWord(0, 0);
    Append(alloc);
    // Both sources are prepared before the single flush, so the helpers for the address and the
    // value stand ahead of the two instructions that read them.
    for (uint32_t s = 0; s < 2; ++s) {
        uint32_t* src = reader->Source(s);
        if (src == nullptr) compiler->Error(kErrorBadIL);
        graph->TranslateILSource(preList, tok, src, loops, &twoD);
    }
    graph->FlushPendingInsts(preList, current);
    VRegInfo* addr = graph->Register(kRegTypeADDR, 0);
    IRInst* mad = MakeInst2(Op(IROp::MULADD_V), addr, kMaskAll, nullptr, 0, graph);
    ReadSource(0, mad, 1);
    // The address is a single component: whichever one the IL swizzle puts in x is spread over all
    // four lanes.
    mad->SetSwizzleWord(1, ReplicateChannel(mad->GetSwizzle(1, 0)));
    // With this scale the multiply keeps the address in y alone. The other three lanes come out as
    // zero plus their literal.
    const float scale[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    SetSourceFloats(mad, 2, scale, graph);
    const uint32_t control = tok >> 16 & 0x3Fu;
    LiteralPair pairs[4];
    static constexpr uint32_t kLow[4] = {0x13, 0x12, 0x11, 0x10};
    // Every lane's literal has its low part from the table and the token's six control bits from
    // bit 16 up.
    for (uint32_t c = 0; c < 4; ++c) pairs[c] = LiteralPair{1, kLow[c] | control << 16};
    mad->SetSourceLiteral(graph, 3, pairs, compiler);
    mad->SetSwizzleWord(3, kSwizzleIdentity);
    // The resource register is added as an extra source behind the three operands of the
    // multiply-add, which ties the address to the allocation made above.
    mad->srcCount = 4;
    mad->SetOperandVReg(4, graph->Register(kRegTypeM_RSC, 0));
    // From the second export on, the address instruction also reads the previous value of the
    // address register. That dependence keeps successive exports in program order.
    if (graph->memoryExports++ > 0) {
        mad->srcCount = 5;
        mad->SetOperandVReg(5, addr);
    }
    // Nothing in the program has to read this result, so it is flagged and made a root to keep it
    // from being removed as dead. The data move below gets the same treatment.
    mad->SetFlagBit(kFlagNeverDead);
    graph->AddRootInst(mad);
    Append(mad);
    IRInst* mov = MakeInst2(Op(IROp::MOV_V), graph->Register(kRegTypeMEM, static_cast<int32_t>(stream)), kMaskAll,
                            nullptr, 0, graph);
    ReadSource(1, mov, 1);
    // The address and resource registers are added as sources 2 and 3, so the write of the value
    // cannot be ordered ahead of the address it belongs to.
    mov->srcCount = 3;
    mov->SetOperandVReg(2, addr);
    mov->SetOperandVReg(3, graph->Register(kRegTypeM_RSC, 0));
    mov->SetFlagBit(kFlagNeverDead);
    graph->AddRootInst(mov);
    Append(mov);
}

} // namespace sc
