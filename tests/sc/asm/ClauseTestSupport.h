#pragma once
// Shared pieces of the clause-assembler tests: a compiler with the real
// target of a unified kind and its TargetInfo block, a program graph, an SC
// interface whose allocate-to callback hands out stale buffers, an emission
// context whose clause assembler the tests drive, builders for hand-allocated
// instructions (every destination keeps the register it is given), and the
// listing of words through the disassembler for failure messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/sched/BundleTestSupport.h"
#include "tests/sc/targets/TargetTestSupport.h"
#include "tools/disasm/Disassembler.h"
#include "tools/listasm/AsmBuilder.h"
#include "tools/listasm/AsmParser.h"

namespace sc::test {

// Client buffers from the allocate-to callback: filled with a stale
// pattern, freed at the end of the test; refused while `refuse` is set.
struct ClientBuffers {
    static inline std::vector<void*> blocks;
    static inline bool refuse = false;
    static int AllocTo(uint32_t size, void** out) {
        if (refuse) {
            *out = nullptr;
            return 0;
        }
        void* p = std::malloc(size == 0 ? 1 : size);
        std::memset(p, 0xCD, size);
        blocks.push_back(p);
        *out = p;
        return 1;
    }
    static void FreeAll() {
        for (void* p : blocks) std::free(p);
        blocks.clear();
        refuse = false;
    }
};

// The chip letter the disassembler takes for a target kind. Kind 11 shares
// the second generation's ALU and ALU-clause words.
inline char ChipLetterOf(uint32_t kind) {
    switch (kind) {
        case 5: return 'p';
        case 6:
        case 9: return 'l';
        case 7: return 'b';
        case 8: return 'w';
        default: return 'm';
    }
}

// A stream-out entry: the streamed output's key, the destination offset in
// dwords, the buffer, the component mask.
struct StreamOutEntry {
    uint32_t key, offset, buffer, mask;
};

// An AddInterfaceRecord call as the ring writes make it.
struct InterfaceCall {
    int32_t reg;
    uint32_t kind, value, swizzle, a, b, c, d, mask, usageIndex, selectors;
};

// The target of a unified kind whose output records also mark the misc
// vector, and whose interface records are kept as calls for the tests.
template <typename Base>
class IoTarget : public Base {
public:
    explicit IoTarget(const Base& real) : Base(real) {}
    using Base::AddInterfaceRecord;
    void AddOutputRecord(int32_t reg, uint32_t kind, uint32_t index, uint32_t mask, uint32_t key,
                         Compiler* compiler) override {
        Base::AddOutputRecord(reg, kind, index, mask, key, compiler);
        if (kind == 1 || kind == 17 || kind == 18) this->usesMiscOutput = 1;
    }
    void AddInterfaceRecord(int32_t reg, uint32_t kind, uint32_t value, uint32_t swizzle, uint32_t a, uint32_t b,
                            uint32_t c, uint32_t d, uint32_t mask, uint32_t usageIndex, uint32_t selectors,
                            CFGBase*) override {
        interfaceCalls.push_back({reg, kind, value, swizzle, a, b, c, d, mask, usageIndex, selectors});
        if (reg > this->lastInterfaceIndex) this->lastInterfaceIndex = reg;
    }

    std::vector<InterfaceCall> interfaceCalls;
};

// The listing assembler's callbacks of one Reassemble run.
struct ListingRun {
    static inline std::vector<uint32_t>* words = nullptr;
    static inline std::string* text = nullptr;
    static void* Alloc(void*, size_t size) { return std::malloc(size); }
    static void Free(void*, void* p) { std::free(p); }
    static int Print(void*, const char* format, ...) {
        char buffer[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (text != nullptr) *text += buffer;
        return 0;
    }
    static int Write(int stream, const void* buffer, size_t size) {
        if (stream == 0 && words != nullptr) {
            words->assign((size + 3) / 4, 0u);
            if (size != 0) std::memcpy(words->data(), buffer, size);
        }
        return 1;
    }
};

class ClauseFixture : public testing_support::CompilerFixture {
protected:
    void TearDown() override {
        context_.reset();
        if (graph != nullptr) graph->Destroy();
        ClientBuffers::FreeAll();
        if (real_ != nullptr) compiler()->target = real_;
        io_.reset();
        ioPik_.reset();
        CompilerFixture::TearDown();
    }

    // The target of `kind` with gprs general registers and temps clause
    // temporaries, a graph of the given kind, its output block and a
    // context with the clause assembler.
    ClauseAssembler& Use(uint32_t kind, uint32_t graphKind = kGraphKindPixel, uint32_t gprs = 120, uint32_t temps = 4) {
        ResetOpInfoForTests();
        testing_support::TargetInfoBuilder infoWords;
        // The chip's default stack entries.
        infoWords.Word(295, 128).Word(296, gprs).Word(297, temps);
        for (const auto& [n, v] : targetInfoWords) infoWords.Word(n, v);
        UseTargetInfo(infoWords.Build());
        if (real_ != nullptr) compiler()->target = real_;
        UseKind(kind);
        // The interface hooks answer through the test target.
        real_ = compiler()->target;
        if (kind == 11) {
            ioPik_ = std::make_unique<IoTarget<UnifiedTargetPIKx>>(*static_cast<UnifiedTargetPIKx*>(real_));
            compiler()->target = ioPik_.get();
        } else {
            io_ = std::make_unique<IoTarget<UnifiedTarget>>(*static_cast<UnifiedTarget*>(real_));
            compiler()->target = io_.get();
        }
        if (compiler()->irArena == nullptr) compiler()->CreateArenas();
        const ShaderInfoKind infoKind = graphKind == kGraphKindVertex    ? ShaderInfoKind::Vertex
                                        : graphKind == kGraphGeometry    ? ShaderInfoKind::Geometry
                                        : graphKind == kGraphKindCompute ? ShaderInfoKind::Compute
                                                                         : ShaderInfoKind::Pixel;
        info = std::make_unique<ShaderInfo>(infoKind);
        info->AllocConstLists(8);
        UseOutputBlock(info.get(), graphKind);
        iface_.allocTo = &ClientBuffers::AllocTo;
        graph = ArenaNew<CFG>(compiler()->irArena, compiler());
        compiler()->cfg = graph;
        graph->flags |= graphKind;
        graph->BuildFromIL(nullptr);
        context_ = std::make_unique<AssemblyContext>(graph, 0u);
        return A();
    }
    ClauseAssembler& A() { return *static_cast<ClauseAssembler*>(context_->assembler); }
    UnifiedTarget* unified() { return static_cast<UnifiedTarget*>(current()); }
    // The copy program's register budget and the stream-out entries, in the
    // TargetInfo block the compile reads them from.
    void SetCopyGprs(uint32_t n) { targetInfo_.at(kInfoCopyShaderGprs) = n; }
    void SetStreamOut(const std::vector<StreamOutEntry>& entries) {
        targetInfo_.at(kInfoStreamOut) = entries.empty() ? 0 : 1;
        targetInfo_.at(kInfoStreamOutCount) = static_cast<uint32_t>(entries.size());
        for (uint32_t i = 0; i < entries.size(); ++i) {
            const StreamOutEntry& e = entries[i];
            const uint32_t w = kInfoStreamOutEntries + 4 * i;
            targetInfo_.at(w) = e.key;
            targetInfo_.at(w + 1) = e.offset;
            targetInfo_.at(w + 2) = e.buffer;
            targetInfo_.at(w + 3) = e.mask;
        }
    }
    std::vector<InterfaceCall>& InterfaceCalls() {
        return io_ != nullptr ? io_->interfaceCalls : ioPik_->interfaceCalls;
    }
    const tevcl::IsaFieldCodec& Codec() { return *A().codec; }

    // ---- Instructions. ----
    // A value in register r (a definition outside any block).
    IRInst* Value(int32_t r, const std::string& mask = "xyzw") {
        IRInst* v = IRInst::Create(IROp::MOV_V, compiler());
        Dest(v, r, mask);
        return v;
    }
    // A constant load of register `number` of `type` with values per
    // component (kind 2 floats unless given).
    IRInst* Constant(uint32_t type, int32_t number, std::vector<uint32_t> values, uint32_t kind = 2) {
        IRInst* c = IRInst::Create(IROp::IR_LOAD_CONST, compiler());
        c->GetOperand(0)->type = type;
        c->GetOperand(0)->number = number;
        for (uint32_t i = 0; i < values.size() && i < 4; ++i) c->SetLiteral(i, kind, values[i]);
        return c;
    }
    IRInst* Literal(uint32_t value, uint32_t kind = 2) {
        return Constant(kRegTypeK, 200 + static_cast<int32_t>(literalSerial_++), {value, value, value, value}, kind);
    }
    struct Src {
        IRInst* def;
        std::string sel = "xyzw";
        bool neg = false;
        bool abs = false;
    };
    IRInst* Inst(IROp op, int32_t r, const std::string& mask, std::vector<Src> sources) {
        IRInst* i = IRInst::Create(op, compiler());
        Dest(i, r, mask);
        uint32_t k = 1;
        for (const Src& s : sources) {
            i->SetOperandDef(k, s.def, compiler());
            i->SetSwizzleWord(k, Sel(s.sel));
            if (s.neg) i->SetNeg(k, true);
            if (s.abs) i->SetAbs(k, true);
            ++k;
        }
        return i;
    }
    void Dest(IRInst* i, int32_t r, const std::string& mask) {
        i->SetOperandRegister(0, r, 0);
        i->SetDestSwizzleWord(Mask(mask));
        i->SetFlagBit(kFlagGivenRegister);
    }
    // A block holding the groups in order (each group's members chained).
    Block* BlockOf(std::vector<std::vector<IRInst*>> groups) {
        Block* b = Block::Make<Block>(compiler());
        for (const auto& g : groups) {
            for (size_t i = 0; i < g.size(); ++i) {
                b->AppendInst(g[i]);
                if (i + 1 < g.size()) g[i]->SetFlagBit(kFlagGroupedWithNext);
            }
        }
        return b;
    }
    // Encodes one group as AssembleBlock does and flushes it.
    void Group(std::vector<IRInst*> members) {
        A().ClearGroup();
        for (IRInst* m : members) A().EmitInst(m, 0, compiler());
        A().FlushAluGroup();
    }

    // ---- Words. ----
    std::vector<uint32_t> AluDwords(uint32_t from = 0) {
        std::vector<uint32_t> v;
        for (uint32_t i = from; i < A().aluStream.count; ++i) {
            v.push_back(A().aluStream.At(i)[0]);
            v.push_back(A().aluStream.At(i)[1]);
        }
        return v;
    }
    std::vector<uint32_t> CfDwords() {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < A().cfStream.count; ++i) {
            v.push_back(A().cfStream.At(i)[0]);
            v.push_back(A().cfStream.At(i)[1]);
        }
        return v;
    }
    uint32_t F(const uint32_t* w, tevcl::IsaField f) { return Codec().Get(f, w); }

    // The listing of a program through the disassembler.
    std::string Listing(const uint8_t* code, uint32_t bytes, tevcl::CoreShaderType type, char chip) {
        ShaderInfo si(static_cast<ShaderInfoKind>(static_cast<uint32_t>(type)));
        si.SetWord(siw::CodeLen, bytes);
        struct Capture {
            std::string text;
            static void Line(void* user, const char*, const char* t, uint32_t) {
                static_cast<Capture*>(user)->text += t;
            }
        } capture;
        tevcl::DisasmCallbacks cb;
        cb.line = &Capture::Line;
        std::vector<uint8_t> copy(code, code + bytes);
        switch (type) {
            case tevcl::CoreShaderType::Vertex:
                tevcl::DisassembleVs(&capture, &si, copy.data(), &cb, false, chip);
                break;
            case tevcl::CoreShaderType::Compute:
                tevcl::DisassembleCs(&capture, &si, copy.data(), &cb, false, chip);
                break;
            default: tevcl::DisassemblePs(&capture, &si, copy.data(), &cb, false, chip); break;
        }
        return capture.text;
    }
    // The words the listing assembler makes of a listing (its main program);
    // empty when it refuses the text.
    static std::vector<uint32_t> Reassemble(const std::string& listing, std::string* log) {
        std::vector<uint32_t> words;
        ListingRun::words = &words;
        ListingRun::text = log;
        ShaderInfo vertex(ShaderInfoKind::Vertex), pixel(ShaderInfoKind::Pixel), geometry(ShaderInfoKind::Geometry),
            compute(ShaderInfoKind::Compute);
        tevcl::listasm::AsmBuilder builder;
        tevcl::listasm::AsmCallbackTable cb;
        cb.alloc = &ListingRun::Alloc;
        cb.free = &ListingRun::Free;
        cb.print = &ListingRun::Print;
        cb.write = &ListingRun::Write;
        tevcl::listasm::InitAsmState(builder);
        tevcl::listasm::InitAsmBuilder(builder, cb, &pixel, &vertex, &geometry, &compute);
        const int result = tevcl::listasm::ParseTAM0Asm(builder, listing.c_str());
        tevcl::listasm::FreeAsmBuilder(builder);
        ListingRun::words = nullptr;
        ListingRun::text = nullptr;
        if (result != 0) words.clear();
        return words;
    }

    // Bits of a dword the listing language cannot express (dword index,
    // bits), left out of the comparison of the reassembled words.
    using Inexpressible = std::vector<std::pair<uint32_t, uint32_t>>;

    // A program image through the disassembler, which must list it without
    // an error or a group-rule message, and, unless the listing language
    // cannot express it, back through the listing assembler to the same
    // words. Answers the listing.
    std::string CheckProgram(const uint8_t* code, uint32_t bytes, tevcl::CoreShaderType type, char chip,
                             bool reassemble = true, const Inexpressible& inexpressible = {}) {
        const std::string listing = Listing(code, bytes, type, chip);
        EXPECT_EQ(listing.find("rror"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("RROR"), std::string::npos) << listing;
        if (!reassemble) return listing;
        std::string log;
        const std::string header = "ShaderType = " + std::to_string(static_cast<uint32_t>(type)) +
                                   "\nTargetChip = " + std::string(1, chip) + "\n";
        const std::vector<uint32_t> words = Reassemble(header + listing, &log);
        std::vector<uint32_t> expected(bytes / 4);
        std::memcpy(expected.data(), code, expected.size() * 4);
        std::string diff;
        for (size_t i = 0; i < std::max(words.size(), expected.size()); ++i) {
            uint32_t a = i < words.size() ? words[i] : 0xBADBAD00u, b = i < expected.size() ? expected[i] : 0xBADBAD00u;
            for (const auto& [dword, bits] : inexpressible) {
                if (dword != i) continue;
                a &= ~bits;
                b &= ~bits;
            }
            if (a != b) {
                char line[80];
                std::snprintf(line, sizeof line, "dword %zu: reassembled 0x%08X, emitted 0x%08X\n", i, a, b);
                diff += line;
            }
        }
        EXPECT_TRUE(diff.empty()) << diff << log << "\n" << listing;
        return listing;
    }
    // The emitted main program of program 0 through CheckProgram.
    std::string CheckEmitted(uint32_t sizeDwords, tevcl::CoreShaderType type, char chip, bool reassemble = true,
                             const Inexpressible& inexpressible = {}) {
        const auto* bytes = static_cast<const uint8_t*>(compiler()->emittedCode[0]);
        if (bytes == nullptr) {
            ADD_FAILURE() << "no code emitted";
            return "";
        }
        return CheckProgram(bytes, 4 * sizeDwords, type, chip, reassemble, inexpressible);
    }

    // ALU dwords listed as one clause (for failure messages).
    std::string ListAlu(const std::vector<uint32_t>& dwords, char chip = 'p') {
        const tevcl::IsaFieldCodec& codec = tevcl::IsaFieldCodec::InstanceA();
        std::vector<uint32_t> image(64, 0);
        uint32_t* clause = image.data();
        codec.Set(tevcl::IsaField::CF_ALU_CF_INST, clause, 8);
        codec.Set(tevcl::IsaField::CF_ALU_ADDR, clause, 32);
        codec.Set(tevcl::IsaField::CF_ALU_COUNT, clause, dwords.size() / 2 - 1);
        codec.Set(tevcl::IsaField::CF_END_OF_PROGRAM, image.data() + 2, 1);
        image.resize(64 + dwords.size());
        std::memcpy(image.data() + 64, dwords.data(), dwords.size() * 4);
        return "\n" + Listing(reinterpret_cast<const uint8_t*>(image.data()), static_cast<uint32_t>(image.size() * 4),
                              tevcl::CoreShaderType::Pixel, chip);
    }

    std::unique_ptr<ShaderInfo> info;
    CFG* graph = nullptr;
    std::unique_ptr<AssemblyContext> context_;
    uint32_t literalSerial_ = 0;
    // TargetInfo words the next Use sets beside the register counts.
    std::vector<std::pair<uint32_t, uint32_t>> targetInfoWords;

private:
    TargetQueries* real_ = nullptr;
    std::unique_ptr<IoTarget<UnifiedTarget>> io_;
    std::unique_ptr<IoTarget<UnifiedTargetPIKx>> ioPik_;
};

} // namespace sc::test
