/*
 * Runs a compile as a loop of attempts and holds what they share: the client's memory callbacks,
 * three arenas, the option and tuning words and the current target. Each attempt resets its state,
 * reapplies the client options and calls the pipeline picked up at construction. A failure raised
 * through Error first lets the retry state decide on another attempt and then throws; Compile
 * catches that, releases the arenas and loops while a retry is asked for. The retry state outlives
 * the attempts, so each one runs with the switches that earlier failures changed.
 */
#include "sc/core/Compiler.h"

#include <initializer_list>
#include <new>

#include "sc/core/Arena.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/ILProgram.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"
#include "sc/core/TargetQueries.h"

namespace sc {

namespace {

// Not owned. It is looked up again whenever a target is created, replaced or released, so the
// provider must stay valid until Destroy has run.
const TargetProvider* gTargetProvider = nullptr;
CompileShaderFn gCompilePipeline = nullptr;

constexpr uint32_t kTuningMaxAttempts = 30;
constexpr uint32_t kTargetFlagRetryInputs = 0x8000; // flag-word bit 15

// Option bits set by default; all others start clear.
struct Range {
    uint8_t first, last;
};
constexpr Range kDefaultOn[] = {
    {1, 1},   {3, 3},   {5, 9},   {11, 13}, {15, 16}, {18, 20}, {22, 22}, {24, 29}, {31, 49},   {53, 54},   {57, 60},
    {62, 62}, {64, 64}, {67, 73}, {75, 75}, {77, 79}, {81, 82}, {84, 84}, {86, 92}, {102, 102}, {106, 108}, {110, 128},
};

// What one client option bit does: set or clear up to nine options, and
// optionally set the level word.
struct ClientBitRule {
    uint8_t bit;
    bool set;
    int8_t level; // -1: unchanged
    uint8_t options[9];
    uint8_t count;
};
// clang-format off
constexpr ClientBitRule kClientBitRules[] = {
    // clang-format off
    {5, true, -1, {96}, 1},   {6, true, -1, {97}, 1},   {7, true, -1, {98}, 1},   {8, true, -1, {99}, 1},
    {9, false, -1, {75}, 1},  {11, false, -1, {66}, 1}, {12, true, -1, {74}, 1},
    {13, true, -1, {100}, 1}, {14, true, -1, {101}, 1}, {15, true, -1, {87}, 1},
    {16, false, 0, {89, 31}, 2},
    {17, true, 0, {89, 31}, 2}, {18, true, 1, {89, 31}, 2}, {19, true, 2, {89, 31}, 2}, {20, true, 3, {89, 31}, 2},
    {22, false, -1, {82}, 1}, {23, false, -1, {54}, 1}, {24, false, -1, {47, 26}, 2},
    {25, false, -1, {11, 25, 35, 36, 47, 68, 70, 78, 85}, 9},
    {28, true, -1, {95}, 1},  {29, true, -1, {93}, 1},  {30, true, -1, {94}, 1},  {31, true, -1, {4}, 1},
    {32, true, -1, {103}, 1}, {33, true, -1, {104}, 1}, {34, true, -1, {50}, 1},  {35, true, -1, {51}, 1},
    {36, false, -1, {44}, 1}, {37, false, -1, {45}, 1}, {38, true, -1, {61}, 1},  {39, false, -1, {84}, 1},
    {40, true, -1, {79}, 1},  {41, true, -1, {106}, 1}, {42, true, -1, {17}, 1},  {43, false, -1, {5}, 1},
    {44, true, -1, {129}, 1}, {45, true, -1, {130}, 1}, {46, true, -1, {131}, 1}, {47, true, -1, {132}, 1},
    {48, true, -1, {133}, 1}, {49, true, -1, {2}, 1},   {50, true, -1, {30}, 1},
    {51, true, -1, {135}, 1}, {52, true, -1, {136}, 1}, {53, true, -1, {137}, 1}, {54, true, -1, {138}, 1},
    // clang-format on
};
// clang-format on

bool TestBit(const uint32_t* words, uint32_t n) { return (words[n / 32] >> (n % 32) & 1u) != 0; }

} // namespace

void SetTargetProvider(const TargetProvider* provider) { gTargetProvider = provider; }
void SetCompilePipeline(CompileShaderFn pipeline) { gCompilePipeline = pipeline; }
CompileShaderFn GetCompilePipeline() { return gCompilePipeline; }
const TargetProvider* GetTargetProvider() { return gTargetProvider; }

Compiler::Compiler(ClientAllocFn alloc, ClientFreeFn release, void* user)
    : clientFree(release), clientAlloc(alloc), clientUser(user) {
    // Copied here, so a pipeline installed later does not reach this compiler.
    compileShader = gCompilePipeline;
    SetDefaultOptions();
}

Compiler::Compiler(void* user, ClientAllocFn alloc, ClientFreeFn release, uint32_t word1, uint32_t word2,
                   const ClientHooks& h)
    : constructionWord1(word1), constructionWord2(word2), clientFree(release), clientAlloc(alloc), clientUser(user),
      hooks(h) {
    compileShader = gCompilePipeline;
    SetDefaultOptions();
    try {
        CreateDefaultTarget();
    } catch (const FatalError&) {
        // BeginCompile sets errorCode to 0, so running it now would hide the failure.
        return; // error code 2 stands; construction ends
    }
    try {
        BeginCompile();
        ResetProgramState();
    } catch (const FatalError&) {
    }
}

void* Compiler::Malloc(size_t size) {
    void* p = nullptr;
    // The callback takes a 32-bit size, so a larger request counts as failed instead of being cut
    // short. Error throws, which means callers never see a null block.
    if (clientAlloc != nullptr && size <= UINT32_MAX) p = clientAlloc(clientUser, static_cast<uint32_t>(size));
    if (p == nullptr) {
        retry.retry = 0;
        Error(kErrorOutOfMemory);
    }
    return p;
}

void Compiler::Free(void* block) {
    if (block != nullptr && clientFree != nullptr) clientFree(clientUser, block);
}

void Compiler::Error(uint32_t code) {
    // A restart leaves retry.retry as it was set before the throw; OnError would begin by clearing
    // it.
    if (code != kErrorRestart) retry.OnError(code);
    errorCode = code;
    throw FatalError{code};
}

bool Compiler::OptFlag(uint32_t n) const { return OptionBit(n) && target != nullptr && target->HasFeature(n); }

void Compiler::SetOption(uint32_t n) {
    if (n < kOptionCount) options[n / 32] |= 1u << (n % 32);
}

void Compiler::ClearOption(uint32_t n) {
    if (n < kOptionCount) options[n / 32] &= ~(1u << (n % 32));
}

void Compiler::SetDefaultOptions() {
    for (uint32_t& w : options) w = 0;
    for (const Range& r : kDefaultOn)
        for (uint32_t n = r.first; n <= r.last; ++n) SetOption(n);
    level = 1;
    for (uint32_t& t : tuning) t = kNoTuningLimit;
    tuning[13] = 32;
    tuning[30] = 32;
    tuning[31] = 4;
    tuning[34] = 4;
}

// The rules test bits up to 54, so a non-null array must hold at least two words. Order matters
// where rules share an option: with bits 16 and 18 both set, bit 16 clears options 89 and 31 and
// sets level 0, then bit 18 sets both options again and leaves level 1.
void Compiler::ApplyClientOptions(const uint32_t* bits) {
    if (bits == nullptr) return;
    // In increasing bit order, so a later bit wins on the same option.
    for (const ClientBitRule& rule : kClientBitRules) {
        if (!TestBit(bits, rule.bit)) continue;
        for (uint32_t i = 0; i < rule.count; ++i) rule.set ? SetOption(rule.options[i]) : ClearOption(rule.options[i]);
        if (rule.level >= 0) level = static_cast<uint32_t>(rule.level);
    }
}

bool Compiler::BlocksModifierFolding() const {
    if (OptFlag(2)) return false;
    return target != nullptr && target->IsScalarCapable();
}

void Compiler::CreateArenas() {
    Arena** slots[3] = {&generalArena, &irArena, &phaseArena};
    for (Arena** slot : slots) {
        if (*slot == nullptr) {
            void* mem = Malloc(sizeof(Arena));
            *slot = new (mem) Arena(this);
        }
    }
}

void Compiler::ReleaseArenas() {
    valueTables = nullptr;
    ++phaseSerial;
    Arena** slots[3] = {&generalArena, &irArena, &phaseArena};
    for (Arena** slot : slots) {
        if (*slot != nullptr) {
            (*slot)->ReleaseAll();
            Free(*slot);
            *slot = nullptr;
        }
    }
}

void Compiler::BeginCompile() {
    errorCode = 0;
    for (uint32_t i = 0; i < kProgramSlots; ++i) {
        emittedCode[i] = nullptr;
        emittedCopyCode[i] = nullptr;
        programBuffers[i] = nullptr;
    }
    outputs[0] = outputs[1] = nullptr;
    for (uint32_t& w : attemptTable) w = 0;
    CreateArenas();
    SetDefaultOptions();
}

void Compiler::ResetProgramState() {
    instructionIdCounter = 0;
    registerSerial = 0;
    tempCounter = 1;
    descendingTempCounter = -1;
    constRegisterCount = 0;
    for (uint32_t& c : indexCounters) c = 0;
    addressCounter = constIndexCounter = inputIndexCounter = outputIndexCounter = arrayIndexCounter = 0;
    resourceRegisterCounter = 0;
    programIndex = 0;
    whileLoopConstRegister = -1;
    parameterNumber = 0;
}

uint32_t Compiler::Compile(ShaderInfo* output, const void* ilProgram, uint32_t ilBytes, const uint32_t* clientBits,
                           SCInterface* iface) {
    sc = iface;
    // Until this is set OnError grants nothing, so a failure during construction never asks for a
    // retry.
    retry.compiler = this;
    retry.attempts = 0;
    retry.retry = 0;
    // Read once up front, because BeginCompile puts the tuning words back to their defaults on
    // every attempt.
    const uint32_t cap = tuning[kTuningMaxAttempts];
    // Separate from retry.attempts, which counts only the retries OnError granted and misses
    // restarts.
    uint32_t started = 0;
    do {
        ++started;
        // Whatever asked for this attempt is spent; a failure or the
        // emission's end-of-attempt rule asks anew.
        retry.retry = 0;
        try {
            BeginCompile();
            // BeginCompile has just restored the default options, so the client's must be applied
            // on each attempt, and before Init, which reads them.
            ApplyClientOptions(clientBits);
            // Only for the first attempt: running it again would undo the switches OnError
            // changed, and the same failure could repeat until the cap.
            if (started == 1) retry.Init();
            const ILProgram programs(this, ilProgram, ilBytes);
            programCount = programs.programCount > 0 ? programs.programCount : 1;
            outputs[0] = output;
            if (output != nullptr) {
                // A failed attempt's constants, usage marks and code must not
                // reach the image: the core appends and ORs into the block.
                Free(output->ClearCompileOutputs());
                output->SetWord(siw::ShaderKind, ShaderKindFromTypeBits(programs.shaderTypeBits));
                if (iface != nullptr) output->SetWord(siw::Generation, iface->generation);
            }
            if (compileShader != nullptr) compileShader(this, &programs, compileShaderContext);
        } catch (const FatalError&) {
            // errorCode holds the code; the retry rule has run.
        }
        outputs[0] = outputs[1] = nullptr;
        ReleaseEmittedCode(output);
        for (uint32_t i = 0; i < kProgramSlots; ++i) programBuffers[i] = nullptr;
        ReleaseArenas();
        // At most cap attempts in all, also when a restart asked for more.
    } while (retry.retry != 0 && started < cap);
    // BeginCompile clears the code on each attempt, so this is the last attempt's result; a
    // failure that a retry got past is not reported.
    return errorCode;
}

void Compiler::ReleaseEmittedCode(const ShaderInfo* keep) {
    // The output still points at this block, so its slot is emptied without a free.
    const void* kept = keep != nullptr ? keep->replacedCodeArea : nullptr;
    for (uint32_t i = 0; i < kProgramSlots; ++i) {
        for (void** slot : {&emittedCode[i], &emittedCopyCode[i]}) {
            if (*slot != nullptr && *slot != kept) Free(*slot);
            *slot = nullptr;
        }
    }
}

void Compiler::CreateDefaultTarget() {
    const TargetProvider* p = GetTargetProvider();
    if (p == nullptr || p->createDefaultTarget == nullptr) return;
    TargetQueries* t = p->createDefaultTarget(this);
    if (t == nullptr) Error(kErrorOutOfMemory);
    target = t;
    ownsTarget = true;
}

void Compiler::CacheOpTable() {
    opTableOwner = target;
    opTable = target != nullptr ? target->GetOpTable() : nullptr;
    opTableRows = opTable != nullptr ? target->GetOpTableSize() : 0;
}

MachineModel* Compiler::GetMachineModel() const { return target != nullptr ? target->GetMachineModel() : nullptr; }

FetchModel* Compiler::GetFetchModel() const { return target != nullptr ? target->GetFetchModel() : nullptr; }

void Compiler::SetTarget(uint32_t kind) {
    const TargetProvider* p = GetTargetProvider();
    // Only a default target is owned by the compiler; one taken from a set stays the set's.
    if (target != nullptr && ownsTarget && p != nullptr && p->releaseTarget != nullptr) p->releaseTarget(this, target);
    target = nullptr;
    ownsTarget = false;
    if (p == nullptr || p->newTargetSet == nullptr) return;
    TargetSetBase* set = p->newTargetSet(this, kind);
    if (set == nullptr) return;
    // Stored before Build runs, so Destroy can still release the set if Build throws.
    targetSet = set;
    set->Build(this, kind);
    if (kind >= 5 && kind <= 11) target = set->UnifiedTarget();
}

void Compiler::Destroy(bool freeTargetSet) {
    if (freeTargetSet && targetSet != nullptr) {
        targetSet->Release(this);
        // The block goes back through the client's free rather than delete, so the destructor has
        // to be called by hand.
        targetSet->~TargetSetBase();
        Free(targetSet);
        targetSet = nullptr;
        // An unowned target came from the set just destroyed, so the pointer must not survive it.
        if (!ownsTarget) target = nullptr;
    }
    // A default target never replaced by a set goes back as well.
    const TargetProvider* p = GetTargetProvider();
    if (ownsTarget && target != nullptr && p != nullptr && p->releaseTarget != nullptr) p->releaseTarget(this, target);
    if (ownsTarget) {
        target = nullptr;
        ownsTarget = false;
    }
    ReleaseArenas();
}

// Looks in the interface's outputs, not in the compiler's own array of that name. The first
// matching kind flag decides, and callers must expect null.
ShaderInfo* Compiler::GetShaderInfo() const {
    if (sc == nullptr || cfg == nullptr) return nullptr;
    uint32_t f = cfg->flags;
    if ((f & kGraphKindPixel) != 0) return sc->outputs[0];
    if ((f & kGraphKindVertex) != 0) return sc->outputs[1];
    if ((f & kGraphGeometry) != 0) return sc->outputs[2];
    if ((f & kGraphKindCompute) != 0) return sc->outputs[3];
    return nullptr;
}

uint32_t Compiler::ContextWord(uint32_t n) const { return compileContext != nullptr ? compileContext->Word(n) : 0u; }

uint32_t Compiler::TargetInfoWord(uint32_t n) const {
    return compileContext != nullptr ? compileContext->TargetInfoWord(n) : 0u;
}

// A slot out of range gives null rather than an error. The slot only remembers the buffer: Compile
// clears it without a free, and a buffer from the general arena goes with that arena.
void* Compiler::AllocProgramBuffer(uint32_t size, uint32_t program) {
    if (program >= kProgramSlots) return nullptr;
    void* buffer = nullptr;
    if (target != nullptr) {
        buffer = target->Alloc(size, this);
    } else {
        if (generalArena == nullptr) CreateArenas();
        buffer = generalArena->Malloc(size);
    }
    programBuffers[program] = buffer;
    return buffer;
}

namespace {
// Used-constant bit sets of the output block: eight words each.
void MarkUsed(ShaderInfo* info, uint32_t firstWord, uint32_t n) {
    if (info == nullptr || n >= 256) return;
    uint32_t w = firstWord + n / 32;
    info->SetWord(w, info->Word(w) | 1u << (n % 32));
}
} // namespace

void Compiler::MarkFloatConstUsed(uint32_t n) { MarkUsed(GetShaderInfo(), siw::FloatConstUsed, n); }
void Compiler::MarkBoolConstUsed(uint32_t n) { MarkUsed(GetShaderInfo(), siw::BoolConstUsed, n); }
void Compiler::MarkIntConstUsed(uint32_t n) { MarkUsed(GetShaderInfo(), siw::IntConstUsed, n); }

// The tests run in order, so bits 4 and 2 together (6) give 1. The result 0 stands both for bit
// value 2 and for no match.
uint32_t ShaderKindFromTypeBits(uint32_t bits) {
    if ((bits & 4) != 0) return 1;
    if ((bits & 2) != 0) return 0;
    if ((bits & 16) != 0) return 2;
    if ((bits & 64) != 0) return 3;
    return 0;
}

void RetryState::Init() {
    A = compiler->OptFlag(50) ? 1 : 0;
    B = compiler->OptFlag(51) ? 1 : 0;
    C = compiler->OptFlag(5) ? 1 : 0;
    // Starts at 1 so that a code 10 failure can earn a retry, which sets it to 0.
    D = 1;
    E = compiler->OptFlag(105) ? 1 : 0;
    F = compiler->OptFlag(52) ? 0 : 1;
    G = compiler->OptFlag(106) ? 1 : 0;
    H = 0;
    J = 0;
    I = compiler->target != nullptr ? static_cast<int32_t>(compiler->target->RetryParam()) : 0;
}

// Picks the change for the next attempt by error code; when nothing is left to change, retry stays
// 0 and no further attempt is granted. With a limit of 32, attempts = 30 still grants the 32nd run
// and attempts = 31 is refused.
void RetryState::OnError(uint32_t code) {
    retry = 0;
    if (compiler == nullptr) return;
    // attempts counts the retries already granted: attempts + 1 attempts
    // have run, and no more than the tuning limit may run in all.
    if (attempts + 1 >= compiler->tuning[kTuningMaxAttempts]) return;
    const bool flag15 = compiler->target != nullptr && (compiler->target->TargetFlags() & kTargetFlagRetryInputs) != 0;
    bool again = false;
    switch (code) {
        case 0:
            // This branch leaves A at 1 and C and G at 0, so with those values it is taken again
            // only if both J and H are above 0.
            if (J > 0 && (A == 0 || G != 0 || C != 0 || H > 0)) {
                A = 1;
                B = 0;
                C = 0;
                G = 0;
                I = 0;
                again = true;
            }
            break;
        case 3:
            // One change is made per failure, tried in this order. With A = 0, C = 1 and H staying
            // 0, the first code 3 sets A to 1, the second sets C to 0, and later ones turn to E
            // and F if the target flag allows.
            if (A == 0) {
                A = 1;
                B = 0;
                again = true;
            } else if (H >= 1) {
                // H = 5 gives I = 4. H is cleared below, so this step comes again only if H has
                // been raised since.
                I = H - 1;
                again = true;
            } else if (C != 0) {
                C = 0;
                again = true;
            } else if (E == 0 && flag15) {
                E = 1;
                again = true;
            } else if (F == 0 && flag15) {
                F = 1;
                again = true;
            }
            break;
        case 4:
            if (H >= 1) {
                I = H - 1;
                again = true;
            } else if (C != 0) {
                C = 0;
                again = true;
            }
            break;
        case 10:
            if (D != 0) {
                D = 0;
                again = true;
            }
            break;
        default: break;
    }
    if (again) {
        retry = 1;
        H = 0;
        J = 0;
        ++attempts;
    }
}

} // namespace sc
