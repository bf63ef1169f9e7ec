#pragma once
// Shared pieces of the clause-assembler tests: a compiler with the real
// target of a unified kind and its TargetInfo block, a program graph, an SC
// interface whose allocate-to callback hands out stale buffers, an emission
// context whose clause assembler the tests drive, builders for hand-allocated
// instructions (every destination keeps the register it is given), and the
// listing of words through the disassembler for failure messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/sched/BundleTestSupport.h"
#include "tests/sc/targets/TargetTestSupport.h"
#include "tools/disasm/Disassembler.h"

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

class ClauseFixture : public testing_support::CompilerFixture {
protected:
    void TearDown() override {
        context_.reset();
        if (graph != nullptr) graph->Destroy();
        ClientBuffers::FreeAll();
        CompilerFixture::TearDown();
    }

    // The target of `kind` with gprs general registers and temps clause
    // temporaries, a graph of the given kind, its output block and a
    // context with the clause assembler.
    ClauseAssembler& Use(uint32_t kind, uint32_t graphKind = kGraphKindPixel, uint32_t gprs = 120, uint32_t temps = 4) {
        ResetOpInfoForTests();
        UseTargetInfo(testing_support::TargetInfoBuilder().Word(296, gprs).Word(297, temps).Build());
        UseKind(kind);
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
};

} // namespace sc::test
