#pragma once
// Shared pieces of the IL translation tests: a compiler on a chip target
// (TAM0 unless asked otherwise), IL text translated into its token stream
// and built into a program graph by BuildFromIL, the graph's golden dump,
// and the reference evaluator on it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sc/core/Arena.h"
#include "sc/core/FatalError.h"
#include "sc/core/OpInfo.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILReader.h"
#include "tests/sc/eval/IREvaluator.h"
#include "tests/sc/graph/GraphTestSupport.h"
#include "tests/sc/il/ILReaderDump.h"
#include "tests/sc/targets/TargetTestSupport.h"

namespace sc::translation_test {

using eval::Value;

// The graph-kind flag of an IL program's version token.
inline uint32_t GraphKindOfVersion(uint32_t version) {
    switch (version >> 16 & 0xFFu) {
        case 0: return kGraphKindVertex;
        case 1: return kGraphKindPixel;
        case 2: return kGraphGeometry;
        default: return kGraphKindCompute;
    }
}

class TranslationTest : public testing_support::CompilerFixture {
protected:
    void SetUp() override {
        ResetILConversionTables();
        CompilerFixture::SetUp();
        ResetOpInfoForTests();
        UseKind(kind_);
        if (compiler()->irArena == nullptr) compiler()->CreateArenas();
    }
    void TearDown() override {
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
        CompilerFixture::TearDown();
        ResetILConversionTables();
    }

    // Runs on another chip kind (before SetUp: from the test's constructor).
    void OnKind(uint32_t kind) { kind_ = kind; }

    // Builds the graph of the IL text; answers the fatal error code (0 when
    // none). The graph stays for inspection either way.
    uint32_t Translate(const std::string& text, uint32_t extraFlags = 0) {
        std::vector<uint32_t> tokens = test::TranslateIL(text);
        EXPECT_FALSE(tokens.empty()) << "does not translate:\n" << text;
        return TranslateTokens(tokens, extraFlags);
    }
    uint32_t TranslateTokens(const std::vector<uint32_t>& tokens, uint32_t extraFlags = 0,
                             const std::vector<uint32_t>* second = nullptr) {
        const ILStream stream = Keep(tokens);
        return FatalCodeOf([&] {
            ILReader* reader = ILReader::Create(compiler(), stream);
            if (second != nullptr) reader->SetSecondStream(Keep(*second));
            graph = ArenaNew<CFG>(compiler()->irArena, compiler());
            compiler()->cfg = graph;
            graph->flags |= GraphKindOfVersion(tokens.size() > 1 ? tokens[1] : 0) | extraFlags;
            graph->BuildFromIL(reader);
        });
    }
    ILStream Keep(const std::vector<uint32_t>& tokens) {
        auto copy = std::make_unique<uint32_t[]>(tokens.size() + 1);
        for (size_t i = 0; i < tokens.size(); ++i) copy[i] = tokens[i];
        const ILStream stream{copy.get(), static_cast<uint32_t>(tokens.size())};
        kept_.push_back(std::move(copy));
        return stream;
    }
    // A token stream of a shader type: language and version tokens, the
    // instructions, IL_OP_END.
    static std::vector<uint32_t> Stream(tevcl::il::ILShaderType type, std::vector<uint32_t> body) {
        std::vector<uint32_t> t{0, tevcl::il::MakeILVersionToken(2, 0, type)};
        t.insert(t.end(), body.begin(), body.end());
        t.push_back(tevcl::il::ToU32(tevcl::il::ILOpcode::IL_OP_END));
        return t;
    }
    // The evaluator on the graph, run; the test fails on its errors.
    bool RunEvaluator(eval::IREvaluator& e) {
        const bool ok = e.Run();
        EXPECT_TRUE(ok) << e.ErrorText() << Dump();
        return ok;
    }

    // A graph of ENTRY and EXIT only, on the target of the shader kind, as
    // BuildFromIL leaves it without IL (GraphBuilder adds the blocks).
    CFG* BareGraph(uint32_t kindFlag = kGraphKindPixel) {
        using tevcl::il::ILShaderType;
        const ILShaderType type = kindFlag == kGraphKindVertex    ? ILShaderType::Vertex
                                  : kindFlag == kGraphGeometry    ? ILShaderType::Geometry
                                  : kindFlag == kGraphKindCompute ? ILShaderType::Compute
                                                                  : ILShaderType::Pixel;
        return FatalCodeOf([&] {
                   // The target of the shader type, with its register map.
                   compiler()->targetSet->ApplyILShaderType(tevcl::il::MakeILVersionToken(2, 0, type), compiler());
                   graph = ArenaNew<CFG>(compiler()->irArena, compiler());
                   compiler()->cfg = graph;
                   graph->flags |= kindFlag;
                   graph->BuildFromIL(nullptr);
               }) == 0
                   ? graph
                   : nullptr;
    }
    // A graph without a program, for the helpers: one block between ENTRY
    // and EXIT.
    CFG* EmptyGraph(uint32_t kindFlag = kGraphKindPixel) {
        if (BareGraph(kindFlag) == nullptr) return nullptr;
        Block* first = Block::Make<Block>(compiler());
        graph->InsertBlockAfter(graph->entry, first);
        Block::AddEdge(graph->entry, first);
        Block::AddEdge(first, graph->exit);
        return graph;
    }
    // The block after ENTRY.
    Block* Body() const { return graph->entry->GetSucc(0); }

    std::string Dump() const { return graph != nullptr ? graph_test::DumpGraph(graph) : std::string(); }
    // The instructions of the block after ENTRY, one per line.
    std::string BodyText() const {
        std::string s;
        for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail; i = i->Next())
            s += graph_test::InstText(i) + "\n";
        return s;
    }
    // The opcode names of the body block, space-separated.
    std::string BodyOpcodes() const {
        std::string s;
        for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail; i = i->Next()) {
            if (!s.empty()) s += " ";
            s += GetOpcodeRow(i->Opcode()).name;
        }
        return s;
    }

    uint32_t kind_ = 5;
    CFG* graph = nullptr;
    std::vector<std::unique_ptr<uint32_t[]>> kept_;
};

} // namespace sc::translation_test
