#pragma once
// The compiler object: client callbacks, arenas, option flags, the current
// target, the program graph being compiled, and the error and retry state.
// Fatal errors leave through Error() to the compile entry, which releases
// the arenas and may run the compile again with switches changed.

#include <cstddef>
#include <cstdint>

#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/core/HashTable.h"
#include "sc/core/ValueTables.h"

namespace sc {

class Arena;
class CFGBase;
class FetchModel;
class IRInst;
class Compiler;
class ILProgram;
class MachineModel;
class ShaderInfo;
struct OpTableRow;
class TargetQueries;
class TargetSetBase;
struct SCCompileInput;
struct SCInterface;

// Client callbacks, as handed over by the SC interface.
using ClientAllocFn = void* (*)(void* user, uint32_t size);
using ClientFreeFn = void (*)(void* user, void* block);
using ClientHook3Fn = int (*)(void*, void*, void*);
using ClientHook4Fn = void (*)(void*, void*, void*, void*);
using ClientFileOpenFn = void* (*)(const char* name, uint32_t mode);
using ClientFileCloseFn = int (*)(void* file);
using ClientFileReadFn = uint32_t (*)(void* file, void* buffer, uint32_t size);
using ClientFileWriteFn = uint32_t (*)(void* file, const void* buffer, uint32_t size);

struct ClientHooks {
    ClientHook4Fn hook4 = nullptr;
    ClientFileOpenFn fileOpen = nullptr;
    ClientFileCloseFn fileClose = nullptr;
    ClientFileReadFn fileRead = nullptr;
    ClientFileWriteFn fileWrite = nullptr;
    ClientHook3Fn hook3 = nullptr;
};

// How the compiler obtains targets. The targets library provides it; the
// SC interface installs it before creating instances.
struct TargetProvider {
    // The default pixel target made at construction (client memory).
    TargetQueries* (*createDefaultTarget)(Compiler* compiler);
    // Gives a target made by createDefaultTarget back to the client.
    void (*releaseTarget)(Compiler* compiler, TargetQueries* target);
    // An empty target set of a kind (client memory); null for a kind
    // without one. The compiler records it before it is built, so a
    // failure while building still releases it.
    TargetSetBase* (*newTargetSet)(Compiler* compiler, uint32_t kind);
};
void SetTargetProvider(const TargetProvider* provider);
const TargetProvider* GetTargetProvider();

// One set of targets, one entry per IL shader type.
class TargetSetBase {
public:
    virtual ~TargetSetBase() = default;
    virtual TargetQueries* PixelTarget() const = 0;
    virtual TargetQueries* VertexTarget() const = 0;
    // The target the unified kinds make current; null for split kinds.
    virtual TargetQueries* UnifiedTarget() const = 0;
    // Makes the set's targets; an allocation failure is fatal error 2.
    virtual void Build(Compiler* compiler, uint32_t kind) = 0;
    // Releases the set's targets (skipping empty entries); the set's own
    // memory is freed by the compiler.
    virtual void Release(Compiler* compiler) = 0;
    // Makes the set's target of an IL program's shader type (from its version
    // token) current and prepares it for the shader type; the base does nothing.
    virtual void ApplyILShaderType(uint32_t /*versionToken*/, Compiler* /*compiler*/) {}
};

constexpr uint32_t kOptionCount = 144;
constexpr uint32_t kOptionWords = (kOptionCount + 31) / 32;
constexpr uint32_t kTuningWordCount = 35;
constexpr uint32_t kProgramSlots = 20;
constexpr uint32_t kClientOptionBits = 55;
// A tuning word holding this sets no limit.
constexpr uint32_t kNoTuningLimit = 0x7FFFFFFF;

// Retry bookkeeping across the attempts of one compile.
struct RetryState {
    Compiler* compiler = nullptr;
    uint32_t attempts = 0; // attempts started after the first
    uint8_t retry = 0;
    uint8_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0, G = 0;
    int32_t H = 0;
    int32_t I = 0;
    int32_t J = 0;

    void Init();
    void OnError(uint32_t code);

    // The switches of windowed scheduling: A forces it (option flag 50, and
    // the retry after running out of registers), B forbids it (option 51).
    bool ForcesWindowedScheduling() const { return A != 0; }
    bool ForbidsWindowedScheduling() const { return B != 0; }
};

// The pass pipeline run by Compile() with the attempt's program list; the
// pipeline stage installs it.
using CompileShaderFn = void (*)(Compiler* compiler, const ILProgram* programs, void* context);
// The pipeline every compiler made from now on runs (the pipeline stage
// installs it; null: none).
void SetCompilePipeline(CompileShaderFn pipeline);
CompileShaderFn GetCompilePipeline();

// Output-block shader kind of an IL program's shader-type bits.
uint32_t ShaderKindFromTypeBits(uint32_t bits);

// What the graph asks of value numbering while SSA form is built; the
// value-numbering stage installs them. A record is a pointer-sized word.
// Without a service the compiler answers 0 (or null) and does nothing.
struct ValueRecordServices {
    // A new value record of an instruction (with its channel values
    // computed when asked).
    Word (*make)(IRInst* inst, bool computeChannelValues, Compiler* compiler) = nullptr;
    // Binds a record to its sources' reaching definitions and value-numbers it.
    void (*bindAndNumber)(Word record, Compiler* compiler) = nullptr;
    // Stores the record of source k of a phi.
    void (*setSourceRecord)(IRInst* phi, uint32_t k, Word record, Compiler* compiler) = nullptr;
    // The instruction a record was made for.
    IRInst* (*instructionOf)(Word record) = nullptr;
    // The record an instruction holds (a phi's own record).
    Word (*recordOf)(IRInst* inst, const Compiler* compiler) = nullptr;
};

// Per-compile limits of the SSA optimiser's rewrites; a pass stops a kind
// of rewrite once the graph's count of it reaches its limit.
struct OptimizerLimits {
    int32_t valueReplacements = 0x7FFFFFFF;
    int32_t forwardedMoves = 0x7FFFFFFF;
    int32_t simplifiedPhis = 0x7FFFFFFF;
};

class Compiler {
public:
    Compiler(ClientAllocFn alloc, ClientFreeFn release, void* user);
    Compiler(void* user, ClientAllocFn alloc, ClientFreeFn release, uint32_t word1, uint32_t word2,
             const ClientHooks& hooks);

    // Client allocation; a refusal (or a size the client cannot be asked
    // for) is fatal error 2 with the retry flag cleared.
    void* Malloc(size_t size);
    void Free(void* block);

    // Records the code and leaves to the compile entry. Never returns.
    [[noreturn]] void Error(uint32_t code);

    // Option n is in force only when the compiler's bit and the target's
    // feature bit of the same number are both set.
    bool OptFlag(uint32_t n) const;
    bool OptionBit(uint32_t n) const { return n < kOptionCount && (options[n / 32] >> (n % 32) & 1u) != 0; }
    void SetOption(uint32_t n);
    void ClearOption(uint32_t n);
    bool IsLevel(uint32_t index, uint32_t value) const { return index == 0 && level == value; }
    void SetDefaultOptions();
    // bits: the input record's client option bits (bits 0-54).
    void ApplyClientOptions(const uint32_t* bits);
    bool BlocksModifierFolding() const;

    // Creates the three arenas when missing (client memory) and releases
    // them with all their chunks.
    void CreateArenas();
    void ReleaseArenas();
    // Releases what the phase arena holds (work data of one phase), and
    // forgets the value tables that lived there.
    void ReleasePhaseArena();

    void BeginCompile();
    void ResetProgramState();
    // The pass pipeline of one attempt over every program of the list, the
    // last program first (defined by the pipeline stage).
    void CompileShader(const ILProgram* programs);
    // Runs one compile with retries; returns the final error code. ilProgram is
    // the IL token stream, ilBytes its length in bytes.
    uint32_t Compile(ShaderInfo* output, const void* ilProgram, uint32_t ilBytes, const uint32_t* clientBits,
                     SCInterface* sc);
    // Releases the client buffers emission made in this attempt, except the
    // one handed to the output block, and clears the code tables.
    void ReleaseEmittedCode(const ShaderInfo* keep);
    // Releases the target set (when asked) and the arenas.
    void Destroy(bool freeTargetSet);
    void SetTarget(uint32_t kind);
    // Makes the default pixel target current (construction).
    void CreateDefaultTarget();
    // The current target's machine and fetch models; null without a target
    // or when the target has none.
    MachineModel* GetMachineModel() const;
    FetchModel* GetFetchModel() const;

    ShaderInfo* GetShaderInfo() const;
    // A buffer for program slot `program` from the target's allocation,
    // remembered in the program-buffer table; null for a slot past the
    // table.
    void* AllocProgramBuffer(uint32_t size, uint32_t program);
    // Word n of the compile context; 0 without one.
    uint32_t ContextWord(uint32_t n) const;
    // Word n of the TargetInfo block of the program being compiled. The
    // programs of one compile share the context's block; 0 without one.
    uint32_t TargetInfoWord(uint32_t n) const;
    // The value-record services (0 or null while none is installed).
    Word MakeValueRecord(IRInst* inst, bool computeChannelValues) {
        return valueRecords.make != nullptr ? valueRecords.make(inst, computeChannelValues, this) : 0;
    }
    void BindAndNumberValueRecord(Word record) {
        if (valueRecords.bindAndNumber != nullptr) valueRecords.bindAndNumber(record, this);
    }
    void SetSourceRecord(IRInst* phi, uint32_t k, Word record) {
        if (valueRecords.setSourceRecord != nullptr) valueRecords.setSourceRecord(phi, k, record, this);
    }
    IRInst* InstructionOfRecord(Word record) const {
        return valueRecords.instructionOf != nullptr ? valueRecords.instructionOf(record) : nullptr;
    }
    Word RecordOf(IRInst* inst) const {
        return valueRecords.recordOf != nullptr ? valueRecords.recordOf(inst, this) : 0;
    }
    // Value-numbering tables (see ValueTables.h). MakeValueTables makes them
    // anew on the phase arena; expressionEqual compares two expression nodes.
    // The expression table's equality, and its hash (null: the opcode).
    void MakeValueTables(HashTable::EqualFn expressionEqual, HashTable::HashFn expressionHash = nullptr);
    ConstantNode* FindConstantByValueNumber(int32_t valueNumber) const;
    ConstantNode* GetOrAddConstant(uint32_t bits);
    ValueNode* FindValueInfo(int32_t valueNumber) const;
    ValueNode* GetOrAddValueInfo(int32_t valueNumber);
    // The expression node of a channel of a record: an equal node shared
    // by splittable vector opcodes and phis, else a new node (not tabled).
    ExpressionNode* GetOrAddExpression(uint32_t channel, Word record);
    // The same, for a caller that knows whether the record's instruction
    // shares its nodes (SharesExpressionNodes), asked once for all channels.
    ExpressionNode* GetOrAddExpression(uint32_t channel, Word record, bool shared);
    // A new expression node and number for a channel of a record, for the
    // expression table to share (the caller inserts it).
    ExpressionNode* NewExpression(uint32_t channel, Word record);
    // A new value number that no expression node stands for: a value never
    // shared needs no node, as nothing looks one up by its number.
    int32_t NewValueNumber();
    // Marks constant n used in the current program's output block.
    void MarkFloatConstUsed(uint32_t n);
    void MarkBoolConstUsed(uint32_t n);
    void MarkIntConstUsed(uint32_t n);

    uint32_t NextInstructionId() { return instructionIdCounter++; }

    uint32_t constructionWord1 = 0;
    uint32_t errorCode = 0;
    RetryState retry;
    TargetQueries* target = nullptr;
    TargetSetBase* targetSet = nullptr;
    // The opcode table of opTableOwner, taken by CacheOpTable so that row
    // lookups skip two virtual calls. It serves only while opTableOwner is
    // the current target: a target made current any other way is asked
    // afresh. Only targets whose table keeps its address and size (rows are
    // patched in place) may be cached.
    const TargetQueries* opTableOwner = nullptr;
    const OpTableRow* opTable = nullptr;
    uint32_t opTableRows = 0; // 0 when the target has no table
    // Caches the current target's table (forgets it without a target).
    void CacheOpTable();
    // Drops the cache when it belongs to t (before t is released).
    void ForgetOpTable(const TargetQueries* t) {
        if (opTableOwner != t) return;
        opTableOwner = nullptr;
        opTable = nullptr;
        opTableRows = 0;
    }
    uint8_t readyByte = 1;

    // Per-program counters.
    uint32_t instructionIdCounter = 0;
    uint32_t registerSerial = 0;
    uint32_t tempCounter = 1;
    int32_t descendingTempCounter = -1;
    uint32_t constRegisterCount = 0;
    uint32_t indexCounters[4] = {};
    // Register numbers of the IL operand translation, each raised before
    // use: CBI and TBI registers, CLI, VLI, OLI, TRI, and the SBI/TBI
    // registers of the LDS base and geometry vertex fetches.
    uint32_t addressCounter = 0;
    uint32_t constIndexCounter = 0;
    uint32_t inputIndexCounter = 0;
    uint32_t outputIndexCounter = 0;
    uint32_t arrayIndexCounter = 0;
    uint32_t resourceRegisterCounter = 0;

    uint32_t constructionWord2 = 0;

    ClientFreeFn clientFree = nullptr;
    ClientAllocFn clientAlloc = nullptr;
    void* clientUser = nullptr;
    ClientHooks hooks;

    Arena* generalArena = nullptr;
    Arena* irArena = nullptr;
    Arena* phaseArena = nullptr;

    SCInterface* sc = nullptr;
    // The record SCCompile received, for the duration of that compile.
    const SCCompileInput* compileContext = nullptr;
    // Programs in the running compile's program list.
    uint32_t programCount = 1;

    // Each program's machine code, and a geometry program's copy program.
    void* emittedCode[kProgramSlots] = {};
    void* emittedCopyCode[kProgramSlots] = {};
    // The parameter number the next parameter export of the program takes.
    uint32_t parameterNumber = 0;
    void* programBuffers[kProgramSlots] = {};
    ShaderInfo* outputs[2] = {};
    uint32_t programIndex = 0;
    uint32_t flagWord = 0x2;
    uint32_t attemptTable[kProgramSlots + 1] = {};

    uint32_t options[kOptionWords] = {};
    uint32_t level = 1;
    uint32_t tuning[kTuningWordCount] = {};
    // Register allocation limits: coalescing iterations and coalesced
    // copies of a shader, and registers in one burst of memory writes.
    int32_t maxCoalescingIterations = static_cast<int32_t>(kNoTuningLimit);
    int32_t maxCoalescedCopies = static_cast<int32_t>(kNoTuningLimit);
    int32_t maxBurstLength = 4;
    // The IL reader inlines calls, and ends the main program at IL_OP_ENDMAIN,
    // while this is set.
    bool inlineCalls = true;

    CFGBase* cfg = nullptr;

    // The pipeline Compile() runs per attempt.
    CompileShaderFn compileShader = nullptr;
    void* compileShaderContext = nullptr;
    ValueRecordServices valueRecords;
    // The value-numbering tables (null until SSA renaming makes them) and
    // the counters of their numbers: expressions count up, constants down.
    ValueTables* valueTables = nullptr;
    // Raised whenever the phase arena is released.
    uint32_t phaseSerial = 1;
    int32_t expressionCounter = kReservedValueNumbers;
    int32_t constantCounter = 0;
    OptimizerLimits limits;
    // Serial numbers of blocks, never reused within a compiler.
    uint32_t blockSerial = 0;
    // The KI register of while loops, made once per program; -1 until then.
    int32_t whileLoopConstRegister = -1;

private:
    bool ownsTarget = false;
};

} // namespace sc
