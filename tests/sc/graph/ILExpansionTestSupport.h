#pragma once
// Shared pieces of the expansion-script tests: IL text translated on a chip
// target whose constant slots are all free (while loops take a KI
// register), and a fixture that runs chosen script words as the script of
// one IL instruction, so opcodes the library never puts in a given order
// are reachable.

#include <string>
#include <vector>

#include "sc/core/IRUtils.h"
#include "sc/graph/Block.h"
#include "sc/graph/ExpansionInterpreter.h"
#include "sc/il/ExpansionScript.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {

class ExpansionTest : public TranslationTest {
protected:
    void SetUp() override {
        TranslationTest::SetUp();
        testing_support::CompileContextBuilder ctx;
        UseCompileContext(ctx.AllSlots(kContextIntSlotMap).Build());
        // A split chip's targets come with the shader type: the pixel one.
        if (compiler()->target == nullptr)
            compiler()->targetSet->ApplyILShaderType(
                tevcl::il::MakeILVersionToken(2, 0, tevcl::il::ILShaderType::Pixel), compiler());
        ASSERT_NE(compiler()->target, nullptr);
        compiler()->target->BeginShader(compiler());
    }

    // An IL temporary's register token, an IL opcode token with its control
    // field.
    static uint32_t R(uint32_t n) { return tevcl::il::MakeILRegisterToken(tevcl::il::ILRegType::Temp, n); }
    static uint32_t OpTok(tevcl::il::ILOpcode op, uint32_t control = 0) { return tevcl::il::ToU32(op) | control << 16; }
    // Drops the graph of the last translation.
    void Reset() {
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
    }
    // A pixel program of the given instructions in a new graph; answers
    // the fatal code.
    uint32_t Tokens(std::vector<uint32_t> body) {
        Reset();
        return TranslateTokens(Stream(tevcl::il::ILShaderType::Pixel, std::move(body)));
    }
    // The first instruction of the body with opcode op.
    IRInst* First(IROp op) const {
        for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail; i = i->Next())
            if (i->Opcode() == Op(op)) return i;
        return nullptr;
    }

    // Translates and answers the fatal code; the test fails on a non-zero
    // one unless it expects it.
    void Build(const std::string& il) { ASSERT_EQ(Translate(il), 0u) << il << Dump(); }

    // The first block of a kind after from in the block list.
    template <typename Pred>
    Block* Find(Pred pred, Block* from = nullptr) const {
        for (Block* b = from != nullptr ? CFG::NextBlock(from) : graph->FirstBlock(); b != nullptr;
             b = CFG::NextBlock(b))
            if (pred(b)) return b;
        return nullptr;
    }
    // The instructions of a block, one per line.
    static std::string BlockText(const Block* b) {
        std::string s;
        for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
            s += graph_test::InstText(i) + "\n";
        return s;
    }
    // Opcode names of a block, space-separated.
    static std::string BlockOpcodes(const Block* b) {
        std::string s;
        for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next()) {
            if (!s.empty()) s += " ";
            s += GetOpcodeRow(i->Opcode()).name;
        }
        return s;
    }

    // Runs words as the script of the IL program's instruction number
    // `which` (1-based, counting what the reader returns) in a graph of its
    // own, the translation's state fresh but for the reader's; the graph
    // stays, its last block leading to EXIT. Answers the fatal code.
    uint32_t RunWords(const std::string& il, uint32_t which, std::vector<uint32_t> words) {
        words_ = std::move(words);
        const std::vector<uint32_t> tokens = test::TranslateIL(il);
        EXPECT_FALSE(tokens.empty()) << il;
        const ILStream stream = Keep(tokens);
        return FatalCodeOf([&] {
            ILReader* reader = ILReader::Create(compiler(), stream);
            graph = ArenaNew<CFG>(compiler()->irArena, compiler());
            compiler()->cfg = graph;
            graph->flags |= GraphKindOfVersion(tokens.size() > 1 ? tokens[1] : 0);
            graph->BuildFromIL(nullptr);
            Block* first = Block::Make<Block>(compiler());
            graph->InsertBlockAfter(graph->entry, first);
            Block::AddEdge(graph->entry, first);
            for (uint32_t i = 0; i < which; ++i) ASSERT_TRUE(reader->NextInstruction());
            translation_ = ArenaNew<ILTranslation>(compiler()->irArena, graph, reader);
            translation_->current = translation_->last = first;
            const ILConversionRecord& record = compiler()->target->GetILConversionTable()->Record(reader->Opcode());
            RunExpansionScript(*translation_, record,
                               ExpansionScriptWords{words_.data(), static_cast<uint32_t>(words_.size())});
            // The block the script ends in leads to EXIT, so the
            // evaluator can walk the graph.
            if (graph->exit->NumPreds() == 0) Block::AddEdge(translation_->current, graph->exit);
        });
    }

    ILTranslation* translation_ = nullptr;
    std::vector<uint32_t> words_;
};

} // namespace sc::translation_test
