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

#include "BundleTestSupport.h"
#include "sc/core/Arena.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/Dominators.h"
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

    CFG* cfg_ = nullptr;
    std::unique_ptr<graph_test::GraphBuilder> builder_;
    std::map<const IRInst*, std::string> names_;
};

} // namespace sc::test
