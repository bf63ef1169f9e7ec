#pragma once
// The five-slot lowering tests' fixture: a unified target with its model,
// a real program graph in SSA form (ENTRY, one SIMPLE block, EXIT, or the
// regions a GraphBuilder makes), instructions placed in the current block,
// and a short text form of an instruction's sources for expectations.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BundleTestSupport.h"
#include "sc/core/Arena.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/Dominators.h"
#include "tests/sc/eval/IREvaluator.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc::test {

class LoweringFixture : public BundleFixture {
protected:
    void TearDown() override {
        if (cfg_ != nullptr) cfg_->Destroy();
        cfg_ = nullptr;
        builder_.reset();
        BundleFixture::TearDown();
    }

    // The target of the kind and an SSA program graph of the program kind
    // whose current block sits between ENTRY and EXIT.
    CFG* Program(uint32_t kind = 5, uint32_t kindFlag = kGraphKindPixel) {
        Use(kind);
        if (cfg_ != nullptr) cfg_->Destroy();
        cfg_ = ArenaNew<CFG>(compiler()->irArena, compiler());
        compiler()->cfg = cfg_;
        cfg_->flags |= kindFlag;
        cfg_->BuildFromIL(nullptr);
        cfg_->flags |= kGraphSSAForm | kGraphSSA;
        builder_ = std::make_unique<graph_test::GraphBuilder>(cfg_);
        inputs_.clear();
        outputs_.clear();
        return cfg_;
    }
    CFG* cfg() { return cfg_; }
    graph_test::GraphBuilder& builder() { return *builder_; }
    Block* block() { return builder_->Current(); }

    // Appends to the current block.
    IRInst* Place(IRInst* inst) {
        block()->AppendInst(inst);
        return inst;
    }

    // An input value of four floats, loaded in the current block.
    IRInst* Input(const std::string& name, float x, float y, float z, float w) {
        IRInst* load = Place(IRInst::Create(IROp::IR_LOAD_INTERP, compiler()));
        load->GetOperand(0)->type = kRegTypeR;
        load->GetOperand(0)->number = kFirstInput + inputCount_;
        load->SetDestSwizzleWord(0);
        load->SetAreaWord(4, kRegTypeR);
        load->SetAreaWord(5, static_cast<uint32_t>(kFirstInput + inputCount_));
        inputs_.push_back({load->AreaWord(5), eval::Value::Floats(x, y, z, w)});
        ++inputCount_;
        return Named(load, name);
    }
    // An export of value (identity selector) to colour output n.
    IRInst* Output(IRInst* value, int32_t n, const std::string& mask = "xyzw") {
        IRInst* e = Place(IRInst::Create(IROp::EXPORT_V, compiler()));
        e->GetOperand(0)->type = kRegTypeEC;
        e->GetOperand(0)->number = n;
        e->SetDestSwizzleWord(Mask(mask));
        e->SetOperandDef(1, value, compiler());
        e->SetSwizzleWord(1, kSwizzleIdentity);
        outputs_.push_back(e);
        return e;
    }
    // What the program computes: the exported channels, as bit patterns,
    // or the evaluator's errors.
    std::string Outputs() {
        eval::IREvaluator e(compiler());
        for (const auto& [number, v] : inputs_) e.SetPixelInput(kRegTypeR, static_cast<int32_t>(number), v);
        if (!e.Run()) return "error: " + e.ErrorText();
        std::string s;
        for (const IRInst* out : outputs_) {
            const eval::Value v = e.Result(out);
            s += "o" + std::to_string(out->GetOperand(0)->number) + "=(";
            for (uint32_t c = 0; c < 4; ++c) {
                if (!out->WritesChannel(c)) continue;
                char buf[16];
                std::snprintf(buf, sizeof buf, "%08x ", v.bits[c]);
                s += buf;
            }
            s += ") ";
        }
        return s;
    }

    // Names a definition for SourceText.
    IRInst* Named(IRInst* def, const std::string& name) {
        names_[def] = name;
        return def;
    }

    // Source k as "name.sel": the definition's name (an encoded literal by
    // the value it holds in the component read, "?" for an unnamed one),
    // the selector's channels, '-' for negate and '|..|' for absolute.
    std::string SourceText(const IRInst* inst, uint32_t k) const {
        const IROperand* o = inst->GetOperand(k);
        if (o == nullptr) return "missing";
        std::string name = "?";
        auto it = names_.find(o->def);
        if (it != names_.end()) {
            name = it->second;
        } else if (o->def != nullptr && o->def->GetOperand(0)->type == kRegTypeENC) {
            const int32_t comp = Swizzle::FirstUsed(o->selector);
            float f = 0;
            const uint32_t bits = comp >= 0 ? o->def->LiteralValue(static_cast<uint32_t>(comp)) : 0;
            std::memcpy(&f, &bits, sizeof f);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
            name = buf;
        }
        std::string s = name + "." + graph_test::SourceChannels(o->selector);
        if ((o->modifiers & kModAbs) != 0) s = "|" + s + "|";
        if ((o->modifiers & kModNeg) != 0) s = "-" + s;
        return s;
    }
    // Sources first..last joined by spaces.
    std::string SourcesText(const IRInst* inst, uint32_t first, uint32_t last) const {
        std::string s;
        for (uint32_t k = first; k <= last; ++k) s += (k > first ? " " : "") + SourceText(inst, k);
        return s;
    }

    static constexpr uint32_t kRegTypeEC = 10;
    static constexpr int32_t kFirstInput = 5000;
    CFG* cfg_ = nullptr;
    std::vector<std::pair<uint32_t, eval::Value>> inputs_;
    std::vector<IRInst*> outputs_;
    int32_t inputCount_ = 0;
    std::unique_ptr<graph_test::GraphBuilder> builder_;
    std::map<const IRInst*, std::string> names_;
};

} // namespace sc::test
