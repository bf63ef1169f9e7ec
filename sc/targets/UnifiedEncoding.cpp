// Program encoding of the unified targets: after emission the shader
// information block of the program's kind takes the program's size and
// section ends, register and stack use, the pixel input-control words,
// export modes and masks, stream-out records, the geometry and compute
// words, and the interface tables; FinishShader gives pixel programs their
// export mode and interpolant count first. Reads what the clause assembler
// and the shader set-up left in the target; clears the staging words the
// next shader must not see.

#include <algorithm>

#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/ShaderInfo.h"
#include "sc/graph/CFG.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

namespace p = pixel_siw;
namespace v = vertex_siw;
namespace g = geometry_siw;
namespace c = compute_siw;

// TargetInfo words program encoding reads.
constexpr uint32_t kInfoFogRegister = 21;
constexpr uint32_t kInfoParamGenMode = 23;
constexpr uint32_t kInfoExportMode = 25;
constexpr uint32_t kInfoRingMode = 26;
constexpr uint32_t kInfoStreamOut = 27;
// Words 28 to 283 hold the entries, room for 64 of them before the count at 284.
constexpr uint32_t kInfoStreamOutEntries = 28; // 4 words each
constexpr uint32_t kInfoStreamOutCount = 284;
constexpr uint32_t kInfoStreamOutStrides = 285; // 4 words
constexpr uint32_t kInfoMergeFlags = 290;

constexpr uint32_t kOptDefaultSetupMode = 136;

// The pixel input-control staging words, in the target's order.
enum Staging : uint32_t {
    // These values index pixelInputControl directly. Moving or inserting one makes the encoder
    // read a different staging word from the one the set-up filled.
    kPositionEnable = 0,
    kFixedPositionEnable,
    kProvideZ,
    kPositionRegister,
    kFixedPositionRegister,
    kPositionCentroid,
    kFrontFaceEnable,
    kFrontFaceRegister,
    kFrontFaceChannel,
    kIndexEnable,
    kIndexRegister,
    kParamGenEnable,
    kParamGenRegister,
};

// The vertex capacity limits the geometry block too: its entries start at word 493 and its count
// stands at 749, 256 words or 64 entries later.
constexpr uint32_t kStreamOutRecords = v::StreamOutDeclCapacity;
constexpr uint32_t kVertexFetchEntries = v::InputCapacity;
// Shared by the vertex and geometry export tables. The geometry one runs from word 238 to its
// count at 478, which is room for 48 entries of five words.
constexpr uint32_t kExportEntries = v::OutputCapacity;
// Geometry: the second program's section ends and the copy program's words.
constexpr uint32_t kGsSecondCodeLen = 481;
constexpr uint32_t kGsSecondEnds = 483;
constexpr uint32_t kGsCopyOutputCount = 486;
constexpr uint32_t kGsCopyOutCntl = 487;
constexpr uint32_t kGsExportCount = 489;
constexpr uint32_t kGsExportMode = 490;
constexpr uint32_t kGsStreamOutEnable = 492;
constexpr uint32_t kGsStreamOutDecls = 493;
constexpr uint32_t kGsStreamOutCount = 749;
constexpr uint32_t kGsStreamOutStrides = 750;
constexpr uint32_t kGsPairBits = 756;
constexpr uint32_t kGsOutputs = 238;
constexpr uint32_t kGsOutputCount = 478;
constexpr uint32_t kVsRingSetting = 501;
constexpr uint32_t kVsPairBits = 810;
constexpr uint32_t kPsHighestTemp = 483;
constexpr uint32_t kPsTexResourceCopy = 484;
constexpr uint32_t kPsUsedIndex = 485;
constexpr uint32_t kPsPairBits = 487;
constexpr uint32_t kCsPairBits = 267;

uint32_t Info(const Compiler* compiler, uint32_t n) { return compiler->TargetInfoWord(n); }

// Yields zero when off, so results can be ORed together freely. The bit number must stay below 32.
uint32_t Bit(bool on, uint32_t bit) { return on ? 1u << bit : 0u; }

void CopyPairBits(ShaderInfo* block, uint32_t firstWord, const uint32_t (&bits)[16]) {
    for (uint32_t i = 0; i < 16; ++i) block->SetWord(firstWord + i, bits[i]);
}

// Stream-out entries, their count and the four strides, from the TargetInfo.
void CopyStreamOut(ShaderInfo* block, const Compiler* compiler, uint32_t enableWord, uint32_t firstEntry,
                   uint32_t countWord, uint32_t strideWord) {
    block->SetWord(enableWord, Info(compiler, kInfoStreamOut) != 0 ? 1u : 0u);
    // The count is clamped before it is stored, so the block never announces more entries than are
    // copied and the loop cannot run past the table into the words behind it.
    const uint32_t count = std::min(Info(compiler, kInfoStreamOutCount), kStreamOutRecords);
    block->SetWord(countWord, count);
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t w = 0; w < 4; ++w)
            block->SetWord(firstEntry + 4 * i + w, Info(compiler, kInfoStreamOutEntries + 4 * i + w));
    // The strides are copied even when stream-out is off or has no entries.
    for (uint32_t w = 0; w < 4; ++w) block->SetWord(strideWord + w, Info(compiler, kInfoStreamOutStrides + w));
}

// The 20-byte entries of the used output records from `firstWord`; the
// count, and the render-target and viewport index bits they ask for.
uint32_t WriteExportTable(ShaderInfo* block, const UnifiedTarget& t, uint32_t firstWord, uint32_t countWord,
                          uint32_t* outCntl) {
    // Counts the entries written, not the records seen, so unused records leave no gap in the
    // table.
    uint32_t n = 0;
    for (const InterfaceRecord& r : t.outputRecords) {
        // A record past the capacity is dropped whole: it also adds no index bit to outCntl.
        if (r.used == 0 || n >= kExportEntries) continue;
        // SetByte takes a byte offset and SetWord a word number. With the geometry table at word
        // 238, entry 1 starts at word 243, byte 972.
        const uint32_t at = (firstWord + 5 * n) * 4;
        block->SetByte(at, r.kind);
        block->SetByte(at + 1, r.index);
        // Byte 3 of the entry's first word is not written and keeps what the block held.
        block->SetByte(at + 2, r.componentValues[0]);
        for (uint32_t ch = 0; ch < 4; ++ch) block->SetWord(firstWord + 5 * n + 1 + ch, r.componentSelectors[ch]);
        // VertexOutControl sets the same two bits from the graph's outputs. They are ORed, so
        // either source is enough.
        if (r.kind == 17) *outCntl |= 1u << 18;
        if (r.kind == 18) *outCntl |= 1u << 19;
        ++n;
    }
    block->SetWord(countWord, n);
    return n;
}

// Input records take kind and index from the block's table entry their index
// names; the index they had goes into their fetch word.
void MapInputRecordsThroughTable(ShaderInfo* block, UnifiedTarget& t, uint32_t tableWord, uint32_t entryBytes,
                                 uint32_t entries) {
    // This rewrites the target's own records, so it may run once per program: a second pass would
    // look up an index that has already been replaced.
    for (InterfaceRecord& r : t.inputRecords) {
        // A record whose index lies outside the table keeps its kind, index and fetch word.
        if (r.used == 0 || r.index >= entries) continue;
        // Entries are 8 bytes for vertex programs and 4 for compute. Index 3 in a vertex table is
        // read 24 bytes past the table's start.
        const uint32_t at = tableWord * 4 + r.index * entryBytes;
        const uint32_t previous = r.index;
        r.kind = block->Byte(at);
        r.index = block->Byte(at + 1);
        r.words8to11[3] = previous;
    }
}

} // namespace

// Export mode and interpolant count of a pixel program.
void UnifiedTarget::FinishShader(Compiler* compiler) {
    const CFG* graph = CFG::Of(compiler);
    if (graph == nullptr || (graph->flags & kGraphKindPixel) == 0) return;
    ShaderInfo* block = compiler->GetShaderInfo();
    if (block == nullptr) return;
    uint32_t colours = 0;
    // Slots without an export are null, so the exports are counted rather than taken from the
    // highest slot.
    for (const IRInst* e : colorExports) colours += e != nullptr ? 1 : 0;
    const bool extra =
        graph->depthExport != nullptr || graph->stencilExport != nullptr || graph->sampleMaskExport != nullptr;
    // The low five bits hold two per colour export plus one if depth, stencil or sample mask is
    // written. Three colours with depth give 7, and adding stencil to that still gives 7.
    block->SetWord(p::PgmExportsPs, (block->Word(p::PgmExportsPs) & ~0x1Fu) | ((colours * 2 + (extra ? 1 : 0)) & 0x1F));
    // lastInterpolant is an index, so -1 gives a count of 0. EncodePixelBlock reads these six bits
    // back, which is why this has to run before it.
    const uint32_t interpolants = static_cast<uint32_t>(lastInterpolant + 1) & 0x3F;
    block->SetWord(p::SpiPsInControl0, (block->Word(p::SpiPsInControl0) & ~0x3Fu) | interpolants);
}

// Takes the first matching kind in the order vertex, pixel, geometry, compute. The input tables
// are read from the block before they are overwritten, and the staging words are cleared only
// after every branch has used them.
void UnifiedTarget::EncodeProgram(ShaderInfo* block, Compiler* compiler) {
    CFG* graph = CFG::Of(compiler);
    if (block == nullptr || graph == nullptr) return;
    const uint32_t* ends = codeSectionEnds;
    // The largest of the three ends is taken, so the length does not depend on which section comes
    // last. It is stored undivided, while the section ends are stored divided by 8.
    const uint32_t codeLen = std::max({ends[0], ends[1], ends[2]});
    const uint32_t gprs = static_cast<uint32_t>(graph->HighestUsedRegisterInClass(0) + 1);
    // Rounds stackSize + 2 up to whole groups of four: 2 gives 1, 3 gives 2 and 7 gives 3. Zero
    // needs its own case, since the formula would turn it into 1.
    const uint32_t stack = stackSize != 0 ? (stackSize + 5) / 4 : 0;
    // Registers take bits 0 to 7 and stack bits 8 to 15. The masks keep an oversized value from
    // spilling into the neighbouring field.
    const uint32_t resourcesLow = (gprs & 0xFF) | ((stack & 0xFF) << 8);
    auto sectionEnds = [&](uint32_t firstWord) {
        for (uint32_t i = 0; i < 3; ++i) block->SetWord(firstWord + i, ends[i] / 8);
    };
    // Only the low half is replaced; the upper 16 bits stay as the block had them.
    auto resources = [&](uint32_t word) { block->SetWord(word, (block->Word(word) & ~0xFFFFu) | resourcesLow); };
    // Scratch use only ever rises: a larger need already in the block is kept.
    auto scratch = [&](uint32_t word) { block->SetWord(word, std::max(block->Word(word), scratchSize)); };
    block->SetWord(siw::CodeLen, codeLen);

    const uint32_t flags = graph->flags;
    if ((flags & kGraphKindVertex) != 0) {
        sectionEnds(v::EndCf);
        resources(v::PgmResources);
        block->SetWord(v::MemExportSize, GetOutputCount() * 16);
        scratch(v::MaxScratchRegsNeeded);
        const uint32_t ring = Info(compiler, kInfoRingMode);
        const uint32_t merge = Info(compiler, kInfoMergeFlags);
        if (ring == 0) {
            block->SetWord(v::MergeFlags, merge);
            // Bit 2 wins over bit 1, so merge flags of 6 select mode 2.
            block->SetWord(v::GsMode, (merge & 4) != 0 ? 2u : (merge & 2) != 0 ? 1u : 0u);
            if ((merge & 8) != 0) block->SetWord(kVsRingSetting, 1);
        } else {
            // Ring mode 2 gives 1 and every other nonzero mode gives 3. The merge flags are not
            // written on this path.
            block->SetWord(v::GsMode, ring == 2 ? 1u : 3u);
        }
        CopyStreamOut(block, compiler, v::StreamOutEnable, v::StreamOutDecls, v::StreamOutDeclCount,
                      v::StreamOutStride);
        uint32_t outCntl = VertexOutControl(compiler);
        // Fetch-input table: kind, index, second index, component value, fetch
        // word. Each record stands in the entry of its IL input number, so an
        // input the program does not read leaves a gap instead of moving the
        // inputs after it; a gap keeps what the library put there.
        uint32_t numbers[kInputRecordCount];
        // Saved first because the mapping replaces each used record's index, and the entry's place
        // below still depends on the old one.
        for (uint32_t i = 0; i < kInputRecordCount; ++i) numbers[i] = inputRecords[i].index;
        MapInputRecordsThroughTable(block, *this, v::Inputs, 8, kVertexFetchEntries);
        uint32_t inputs = 0;
        for (uint32_t i = 0; i < kInputRecordCount; ++i) {
            const InterfaceRecord& r = inputRecords[i];
            const uint32_t number = numbers[i];
            if (r.used == 0 || number >= kVertexFetchEntries) continue;
            const uint32_t at = (v::Inputs + 2 * number) * 4;
            // Both words are cleared because only five of the entry's eight bytes are written
            // next.
            block->SetWord(v::Inputs + 2 * number, 0);
            block->SetWord(v::Inputs + 2 * number + 1, 0);
            block->SetByte(at, r.kind);
            block->SetByte(at + 1, r.index);
            block->SetByte(at + 2, r.secondIndex);
            block->SetByte(at + 3, r.componentValues[0]);
            block->SetByte(at + 4, r.words8to11[3]);
            // This is the highest used number plus one, not a count of used records: inputs 0 and
            // 3 alone give 4, gaps included.
            inputs = std::max(inputs, number + 1);
        }
        block->SetWord(v::InputCount, inputs);
        WriteExportTable(block, *this, v::Outputs, v::OutputCount, &outCntl);
        // Stored only after WriteExportTable, which may still add index bits to it.
        block->SetWord(v::PaClVsOutCntl, outCntl);
        block->SetWord(v::ExportCountPlusOne, exportCount);
        block->SetWord(v::OutSemanticMode, Info(compiler, kInfoExportMode) == 2 ? 2u : 1u);
        CopyPairBits(block, kVsPairBits, pairBits);
    } else if ((flags & kGraphKindPixel) != 0) {
        // Reads the interpolant count FinishShader left in the block and handles scratch itself,
        // so this branch has no scratch call.
        EncodePixelBlock(block, compiler);
        sectionEnds(p::EndCf);
        resources(p::PgmResources);
    } else if ((flags & kGraphGeometry) != 0) {
        sectionEnds(g::EndCf);
        resources(g::PgmResources);
        // Larger topology values leave the primitive-type field as it was.
        if (graph->outputTopology <= 2)
            block->SetWord(g::VgtGsOutPrimType, (block->Word(g::VgtGsOutPrimType) & ~0x3Fu) | graph->outputTopology);
        block->SetWord(g::MemExportVertexSize, GetOutputCount() * 4);
        block->SetWord(g::MaxOutputVertexCount, static_cast<uint32_t>(graph->maxOutputVertices));
        scratch(g::MaxScratchRegsNeeded);
        // Ends 3 to 5 belong to the second program and are treated like the first three: the
        // largest is the length, and each is stored divided by 8.
        block->SetWord(kGsSecondCodeLen, std::max({ends[3], ends[4], ends[5]}));
        for (uint32_t i = 0; i < 3; ++i) block->SetWord(kGsSecondEnds + i, ends[3 + i] / 8);
        block->SetWord(kGsCopyOutputCount, copyShaderOutputCount);
        block->SetWord(kGsExportCount, exportCount);
        block->SetWord(kGsExportMode, Info(compiler, kInfoExportMode) == 2 ? 2u : 1u);
        block->SetWord(g::UsesPrimId, systemValueFlagZ);
        CopyStreamOut(block, compiler, kGsStreamOutEnable, kGsStreamOutDecls, kGsStreamOutCount, kGsStreamOutStrides);
        // The mode fills the low bits, flag bits 0 to 2 move to 16 to 18, and flag bits 4 to 9
        // move to 20 to 25; flag bit 3 is dropped. Mode 0 with flags 0x41 gives 0x410000.
        block->SetWord(g::MergeFlags,
                       geometryMode | (geometryFlags & 0x7u) << 16 | ((geometryFlags >> 4) & 0x3Fu) << 20);
        block->SetWord(g::MergeFetchFlags, vertexFetchMask);
        CopyPairBits(block, kGsPairBits, pairBits);
        uint32_t copyCntl = VertexOutControl(compiler);
        WriteExportTable(block, *this, kGsOutputs, kGsOutputCount, &copyCntl);
        block->SetWord(kGsCopyOutCntl, copyCntl);
    } else if ((flags & kGraphKindCompute) != 0) {
        sectionEnds(c::EndCf);
        resources(c::PgmResources);
        scratch(c::MaxScratchRegsNeeded);
        CopyPairBits(block, kCsPairBits, pairBits);
        EncodeComputeWords(block, compiler);
        // The mapping must finish before the loop below, which writes packed entries over the same
        // table from its start.
        MapInputRecordsThroughTable(block, *this, c::Inputs, 4, c::InputCapacity);
        uint32_t inputs = 0;
        for (const InterfaceRecord& r : inputRecords) {
            // Unlike the vertex table, unused records are closed up here, so an entry's place is
            // not its input number.
            if (r.used == 0 || inputs >= c::InputCapacity) continue;
            const uint32_t at = (c::Inputs + inputs) * 4;
            block->SetWord(c::Inputs + inputs, 0);
            block->SetByte(at, r.kind);
            block->SetByte(at + 1, r.index);
            block->SetByte(at + 2, r.secondIndex);
            ++inputs;
        }
        block->SetWord(c::InputCount, inputs);
    }

    // The next shader starts from clear staging.
    for (uint32_t w :
         {kPositionEnable, kFixedPositionEnable, kProvideZ, kPositionRegister, kFixedPositionRegister,
          kPositionCentroid, kFrontFaceEnable, kFrontFaceRegister, kFrontFaceChannel, kIndexEnable, kIndexRegister})
        pixelInputControl[w] = 0;
    // The kill word is not one of the Staging names, so the list above does not cover it. It and
    // exportCount have been stored by now; clearing them earlier would lose them.
    pixelInputControl[kShaderKillsWord] = 0;
    exportCount = 0;
}

// PA_CL_VS_OUT_CNTL of a vertex program (and of a geometry program's copy).
uint32_t UnifiedTarget::VertexOutControl(Compiler* compiler) const {
    uint32_t w = 0;
    // Clip and cull distances count only when the outputs do not go to the ring. The bits after
    // this block are set either way.
    if (VertexNotToRing(compiler)) {
        for (uint32_t i = 0; i < 8; ++i) {
            // Distances 0 to 3 share enable bit 22 and 4 to 7 share bit 23. Clip distance 5 sets
            // bits 5 and 23; cull distance 5 sets bits 13 and 23.
            const uint32_t half = i < 4 ? 22u : 23u;
            if ((clipDistanceMask >> i & 1u) != 0) w |= 1u << i | 1u << half;
            if ((cullDistanceMask >> i & 1u) != 0) w |= 1u << (8 + i) | 1u << half;
        }
    }
    w |= Bit(usesMiscOutput != 0, 21);
    const CFG* graph = CFG::Of(compiler);
    if (graph != nullptr) {
        w |= Bit(graph->renderTargetIndexOutput != nullptr, 18);
        w |= Bit(graph->viewportIndexOutput != nullptr, 19);
    }
    return w;
}

void UnifiedTarget::EncodePixelBlock(ShaderInfo* block, Compiler* compiler) {
    CFG* graph = CFG::Of(compiler);
    const uint32_t* s = pixelInputControl;
    const uint32_t paramGenMode = Info(compiler, kInfoParamGenMode);
    // Only the interpolant count survives from the old word. Everything above it is rebuilt, so no
    // earlier setting lingers.
    uint32_t in0 = block->Word(p::SpiPsInControl0) & 0x3Fu; // interpolants, by FinishShader
    in0 |= Bit(s[kPositionEnable] != 0, 8) | Bit(s[kPositionCentroid] != 0, 9) | (s[kPositionRegister] & 0x1Fu) << 10;
    // The mode becomes one bit out of 15 to 18, so mode 2 sets bit 17. The register starts at bit
    // 19.
    if (s[kParamGenEnable] != 0) in0 |= (1u << (paramGenMode & 3)) << 15 | (s[kParamGenRegister] & 0x7Fu) << 19;
    uint32_t in1 = Bit(s[kIndexEnable] != 0, 0) | (s[kIndexRegister] & 0x7Fu) << 1;
    in1 |= Bit(s[kFrontFaceEnable] != 0, 8) | (s[kFrontFaceChannel] & 3u) << 9 | (s[kFrontFaceRegister] & 0x1Fu) << 12;
    // The fog register is encoded only when the TargetInfo names one; otherwise its field stays
    // zero.
    if (Info(compiler, kInfoFogRegister) != 0) in1 |= (fogRegister & 0x7Fu) << 17;
    in1 |= Bit(s[kFixedPositionEnable] != 0, 24) | (s[kFixedPositionRegister] & 0x1Fu) << 25;

    // Input semantic entries and the input bits of SPI_PS_IN_CONTROL_0.
    uint32_t count = 0;
    uint32_t flat = 0;
    for (const InterfaceRecord& r : inputRecords) {
        if (r.used == 0 || count >= p::InputCapacity) continue;
        const uint32_t a = r.word6;         // attribute c
        const uint32_t b = r.words8to11[2]; // attribute b
        const uint32_t d = r.words8to11[0]; // attribute d
        // For kinds 2 and 3 attribute c is marked in the entry whether or not it is set, and it
        // does not hold back the input bits chosen below.
        const bool special = r.kind == 2 || r.kind == 3;
        uint32_t first = (r.kind & 0xFFu) | (r.index & 0xFFu) << 8 | (r.componentValues[0] & 0xFFu) << 16;
        first |= (r.words8to11[1] & 3u) << 24 | Bit(a != 0 || special, 26) | Bit(r.flag != 0, 27) | Bit(b != 0, 28) |
                 Bit(d != 0, 29);
        block->SetWord(p::Inputs + p::InputRecordWords * count, first);
        if (d != 0) block->SetWord(p::SampleFreq, 1);
        // Bit 29 is for attribute b without an effective c, bit 28 for neither. A record of
        // another kind with c set asks for neither bit. The bits gather over all records, so both
        // can end up set.
        in0 |= Bit(b != 0 && (a == 0 || special), 29);
        in0 |= Bit(!(b != 0 || (a != 0 && !special)), 28);
        // Attribute d sets bit 31 for a nonzero kind and bit 30 for kind 0.
        if (d != 0) in0 |= r.kind != 0 ? 1u << 31 : 1u << 30;
        flat += r.flag != 0 ? 1 : 0;
        ++count;
    }
    if (s[kParamGenEnable] != 0) {
        // Generated parameters have no input record, so their input bit is added here: 28 for
        // modes 0 and 1, 29 for the rest.
        in0 |= paramGenMode < 2 ? 1u << 28 : 1u << 29;
        if (paramGenMode == 1 || paramGenMode == 3) ++flat;
    }
    block->SetWord(p::InputCount, count);
    // Bits 26 and 27 tell how many inputs are flat: bit 26 alone for none, bit 27 alone for some,
    // and neither once the flat count reaches the record count.
    if (flat == 0) {
        in0 = (in0 | 1u << 26) & ~(1u << 27);
    } else if (flat < count) {
        in0 = (in0 | 1u << 27) & ~(1u << 26);
    } else {
        in0 &= ~(3u << 26);
    }
    block->SetWord(p::SpiPsInControl0, in0);
    block->SetWord(p::SpiPsInControl1, in1);
    block->SetWord(p::SpiInputZ, s[kProvideZ] != 0 ? 1u : 0u);
    block->SetWord(p::MaxScratchRegsNeeded, std::max(block->Word(p::MaxScratchRegsNeeded), scratchSize));

    // Render targets, their masks and the depth control.
    uint32_t targets = 0;
    uint32_t colours = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (colorExports[i] == nullptr) continue;
        targets |= 1u << i;
        ++colours;
    }
    uint32_t mask = 0;
    if (IsSecondGeneration() || IsThirdGeneration()) {
        // These generations pack the mask by number of colours, the others place it by slot.
        // Exports in slots 0 and 2 give 0xFF here and 0xF0F below. Eight colours are handled apart
        // because shifting a 32-bit value by 32 is undefined.
        if (colours >= 1 && colours <= 8) mask = colours == 8 ? 0xFFFFFFFFu : (1u << (4 * colours)) - 1;
    } else {
        for (uint32_t i = 0; i < 8; ++i)
            if ((targets >> i & 1u) != 0) mask |= 0xFu << (4 * i);
    }
    block->SetWord(p::CbShaderMask, mask);
    block->SetWord(p::CbShaderControl, targets);
    const bool depth = graph != nullptr && graph->depthExport != nullptr;
    const bool stencil = graph != nullptr && graph->stencilExport != nullptr;
    const bool sampleMask = graph != nullptr && graph->sampleMaskExport != nullptr;
    // Bit 4 is set for every pixel program. A sample mask export sets both bit 8 and bit 12.
    block->SetWord(p::DbShaderControl, Bit(depth, 0) | Bit(stencil, 1) | 1u << 4 | Bit(s[kShaderKillsWord] != 0, 6) |
                                           Bit(sampleMask, 8) | Bit(sampleMask, 12));
    block->SetWord(kPsHighestTemp, graph != nullptr ? static_cast<uint32_t>(graph->highestTempRegister + 1) : 0);
    // Copies the usage word as it stands now, so that word must be final before encoding.
    block->SetWord(kPsTexResourceCopy, block->Word(siw::TexResourceUsage));
    block->SetWord(kPsUsedIndex, usedIndexWord);
    CopyPairBits(block, kPsPairBits, pairBits);
}

// Uses the graph without a null check; EncodeProgram has already returned if there is none.
void UnifiedTarget::EncodeComputeWords(ShaderInfo* block, Compiler* compiler) {
    const CFG* graph = CFG::Of(compiler);
    const uint32_t threads = graph->threadsPerGroup;
    const bool sharedMemory = graph->groupDataPerThread != 0;
    uint32_t total = graph->sharedTempCount;
    if (graph->barrierRequest != nullptr || sharedMemory) {
        // Waves per SIMD: the group's waves over the group's 64-thread wavefronts.
        const uint32_t wavefronts = (threads + 63) / 64;
        // Zero threads per group would make the divisor below zero, so the error is raised ahead
        // of the division.
        if (wavefronts == 0) compiler->Error(kErrorBadIL);
        // With 100 threads there are 2 wavefronts, so 16 waves per group add 8 to the shared
        // temps. Without a barrier or group memory the total stays at the shared temps alone.
        total += graph->wavesPerGroup / wavefronts;
    }
    block->SetWord(c::NumSharedGprUser, graph->sharedTempCount);
    block->SetWord(c::NumSharedGprTotal, total);
    block->SetWord(c::CsSetupMode, compiler->OptFlag(kOptDefaultSetupMode) ? 1u : 0u);
    block->SetWord(c::NumThreadPerGroup, threads);
    block->SetWord(c::TotalNumThreadGroup, graph->totalThreadGroups);
    block->SetWord(c::NumWavefrontPerSIMD, graph->wavesPerGroup);
    block->SetWord(c::IsMaxNumWavePerSIMD, sharedMemory ? 1u : 0u);
}

} // namespace sc
