/*
 * Fills in the limits and tables that the Target base leaves at zero or null, and answers the
 * core's queries for pixel programs. The constructor sets the fields, adds the features and
 * installs the IL conversion table; the fetch model is built there only on request, otherwise by a
 * later CreateModels call. Most answers are constants or depend on the arguments alone, while the
 * register count also reads pixelKind, which the target set assigns after construction.
 */
#pragma once
// The pixel unit of the split-unit chips of target kinds 1 to 3, and the
// compiler's default target before a chip is chosen (built without models).
// This holds the construction, limits, feature set, opcode table, register
// counts and the inline-constant rules; the pixel prologue, lowering,
// peephole, presubtract folding, encoding and slot assignment are not here yet
// and their operations answer "nothing done".

#include "sc/targets/Target.h"

namespace sc {

class PixelTarget : public Target {
public:
    static constexpr uint32_t kFlags = 0x220080;

    // Virtual calls made during construction resolve to this class, so a subclass's CreateModels
    // or InstallILConversionTable would not run from here.
    PixelTarget(Compiler* compiler, bool createModels);

    // Type 1 gives 0 and other types give their number minus one, so type 0 gives -1 and type 2
    // gives 1.
    int32_t BeginShaderType(uint32_t shaderType, Compiler* compiler) override;
    // Overwrites fetchModel without freeing an earlier one, so call it once per target. The model
    // lives in compiler memory and is destroyed when the target is released.
    void CreateModels(Compiler* compiler) override;
    uint32_t GetOpTableSize() const override;
    const OpTableRow* GetOpTable() const override;
    bool IsPlainAluInstruction(const IRInst* inst) const override;
    Assembler* CreateAssembler(Compiler* compiler) override;
    void LowerInstruction(IRInst* inst, CFGBase* graph, Compiler* compiler) override;
    uint32_t PeepholeInstruction(IRInst* user, int32_t sourceIndex, IRInst* inst, CFGBase* graph,
                                 Compiler* compiler) override;
    void CleanUpBlocks(CFGBase* graph, Compiler* compiler) override;
    bool AcceptsRegisterType(uint32_t type) const override;
    bool AllowsChannelRemap(const IRInst* inst) const override;
    bool Capability44() const override { return true; }
    bool Capability46() const override { return true; }
    bool Capability47() const override { return true; }
    bool Capability65() const override { return true; }
    bool Capability69() const override { return false; }
    bool Capability73() const override { return false; }
    bool Capability76() const override { return true; }
    bool Capability77() const override { return false; }
    bool Capability84() const override { return false; }
    void EncodeProgram(ShaderInfo* block, Compiler* compiler) override;
    void Hook49() override {}
    void Hook50() override {}
    bool IsUniformLiteral(const IRInst* inst) const override;
    float ScaleTrigConstant(float x) const override;
    // Each selector byte describes one channel, lowest byte first, and a byte of 4 leaves that
    // channel out. The remaining channels must hold equal floats. Selector 0x04040400 with 0.5 in
    // values[0] gives code 2 and writes 0.5 to all four values. With no channel in use the value
    // stays 0.0 and code 0 matches. On failure neither values nor code is changed.
    bool MatchInlineConstant(uint32_t* values, uint32_t* code, uint32_t selector, Compiler* compiler) override;
    bool IsInlineConstantBits(uint32_t bits) const override;
    // Null is an answer inside the list too, at index 5, so it does not mark the end.
    const char* GetInternalConstantName(uint32_t i) const override;
    bool IsSwizzleLegal(uint32_t swizzle) const override;
    bool IsSwizzleAllowed(const IRInst* inst, int32_t sourceIndex, uint32_t swizzle) const override;
    bool IsSwizzleLegalB(uint32_t swizzle) const override;
    bool TargetFold(IRInst* user, int32_t sourceIndex, IRInst* inst, CFGBase* graph, bool commit, bool portCheck,
                    uint32_t* out, Compiler* compiler) override;
    bool IsSourceAllowed(IRInst* inst, int32_t sourceIndex, IRInst* definition, bool abs, bool neg, uint32_t selector,
                         Compiler* compiler) override;
    void RegisterInlineLiterals(Compiler* compiler) override;
    void RegisterInlineLiteralsB(Compiler* compiler) override;
    void AddNegatedConstant(ConstantNode* node, Compiler* compiler) override;
    // Only out[0] is written, in line with the single register class; the other three elements
    // keep what the caller put there.
    void GetRegisterClassSizes(int32_t out[4], Compiler* compiler) override;
    int32_t GetGprCount(Compiler* compiler) override;
    bool TryPackLiteral(CFGBase* graph, const float values[4], uint32_t swizzle, IRInst** out,
                        Compiler* compiler) override;
    uint32_t AssignPixelInputs(CFGBase* graph, Compiler* compiler) override;
    uint32_t AssignVertexOutputs(CFGBase* graph, Compiler* compiler) override;
    uint32_t AssignVertexInputs(CFGBase* graph, Compiler* compiler) override;
    // A non-null record must have at least 11 words, because word 10 decides.
    bool NeedsFetchHelper(const IRInst* inst, const uint32_t* record) const override;
    void InstallILConversionTable(Compiler* compiler) override;

    // 2 on a kind-2 compile (64 general registers), else 0.
    uint32_t pixelKind = 0;
};

} // namespace sc
