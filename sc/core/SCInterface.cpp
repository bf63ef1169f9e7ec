/*
 * Builds a compiler instance in memory from the client's allocator, runs compiles on it and tears
 * it down. SCCreateInstance checks the callback table and has Construct place a Compiler, choose a
 * generation and target kind, and set instruction limits; SCCompile then records the input and
 * output in the interface, lends the input to the compiler as its context and translates the
 * internal result. The interface keeps the release callback and user data, because teardown needs
 * them after the table is gone. The remaining functions read constants and flags from the input,
 * count uses in the recorded output block and handle bit vectors.
 */
#include "sc/core/SCInterface.h"

#include <new>

#include "sc/core/ShaderInfo.h"
#include "sc/core/TargetQueries.h"

namespace sc {

// Revision matters for two family groups: 71 and 72 give 7 for revisions 41 to 60 and 6 otherwise,
// while 81 and 82 give 10 for revisions 21 to 40 and 8 otherwise. So family 71 at revision 40 is
// generation 6 and at 41 it is 7. An unlisted family gives 0, which SCGenerationToTargetKind also
// turns into 0, the unsupported case.
uint32_t SCMapFamilyToGeneration(uint32_t family, uint32_t revision) {
    switch (family) {
        case 26:
        case 27:
        case 28:
        case 44:
        case 45:
        case 46:
        case 52:
        case 53:
        case 54:
        case 55:
        case 57: return 1;
        case 29:
        case 56:
        case 58:
        case 59:
        case 65: return 2;
        case 60:
        case 61:
        case 62:
        case 63: return 3;
        case 70: return 5;
        case 71:
        case 72: return revision >= 41 && revision <= 60 ? 7 : 6;
        case 75: return 9;
        case 81:
        case 82: return revision >= 21 && revision <= 40 ? 10 : 8;
        default: return 0;
    }
}

// The two numberings differ by small shifts: 5 to 9 move up one, 14 to 20 move down one, 3 becomes
// 20 and 13 becomes 4. Internal 4, 10 and values above 20 have no case and collapse into 5, so a
// new internal code reports 5 until it gets a case here.
uint32_t SCMapResultCode(uint32_t internal) {
    switch (internal) {
        case 0:
        case 1:
        case 2:
        case 11:
        case 12: return internal;
        case 3: return 20;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: return internal + 1;
        case 13: return 4;
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20: return internal - 1;
        default: return 5;
    }
}

// Kinds equal generations except that 3 becomes 4; generation 4 itself is unsupported. Generation
// 11 is accepted although the family mapping does not yield it, so it can arrive through the
// client's own generation word.
uint32_t SCGenerationToTargetKind(uint32_t generation) {
    switch (generation) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11: return generation;
        default: return 0;
    }
}

namespace {
// A request outside 1..max yields max, not the nearest bound: with max 96, both 0 and 200 give 96,
// while 40 stays 40.
uint32_t Clamp(uint32_t requested, uint32_t max) { return requested >= 1 && requested <= max ? requested : max; }
constexpr uint32_t kUnifiedNoLimit = 0x3FFFFFFF;
} // namespace

// Generations 1 to 3 have a fixed ceiling. Later ones take a nonzero request unchanged, however
// large, and 0 becomes kUnifiedNoLimit.
uint32_t SCPixelLimit(uint32_t generation, uint32_t requested) {
    switch (generation) {
        case 1: return Clamp(requested, 96);
        case 2: return Clamp(requested, 524);
        case 3: return Clamp(requested, 512);
        default: return requested != 0 ? requested : kUnifiedNoLimit;
    }
}

uint32_t SCVertexLimit(uint32_t generation, uint32_t requested) {
    switch (generation) {
        case 1:
        case 2: return Clamp(requested, 256);
        case 3: return Clamp(requested, 1024);
        default: return requested != 0 ? requested : kUnifiedNoLimit;
    }
}

// Errors other than out of memory still count as ready. An instance for an unsupported chip is
// therefore handed to the client, and the failure shows up as a result code from Compile.
bool SCInterface::IsReady() const { return compiler != nullptr && compiler->errorCode != kErrorOutOfMemory; }

uint32_t SCCompileInput::Word(uint32_t n) const {
    if (n == 14) return ilSize;
    if (n == 15 || n == 16) return clientOptionBits[n - 15];
    // Words 0 to 13 stand for native pointers and counts, so they read 0 here instead of the
    // unused array entries.
    return n >= kFirstContextWord && n < kCompileContextWords ? words[n] : 0u;
}

uint32_t SCCompileInput::TargetInfoWord(uint32_t n) const {
    return targetInfo != nullptr && n < kTargetInfoWords ? targetInfo[n] : 0u;
}

uint32_t SCInterface::Compile(const SCCompileInput* input, ShaderInfo* output) {
    // The four stage slots receive the same pair, so a reader may use the slot of its own stage
    // without knowing which kind is being compiled. They are filled before the checks below and
    // keep their values after the call returns.
    for (uint32_t i = 0; i < 4; ++i) {
        inputs[i] = input;
        outputs[i] = output;
    }
    if (compiler == nullptr) return 2;
    // An unsupported chip leaves the compiler without a target.
    if (SCGenerationToTargetKind(generation) == 0) return SCMapResultCode(kErrorUnsupportedGeneration);
    const uint32_t* bits = input != nullptr ? input->clientOptionBits : nullptr;
    const void* il = input != nullptr ? input->ilProgram : nullptr;
    const uint32_t ilBytes = input != nullptr ? input->ilSize : 0;
    // The context is the caller's: the compiler keeps it for this compile only.
    compiler->compileContext = input;
    const uint32_t result = compiler->Compile(output, il, ilBytes, bits, this);
    // Drops the borrowed pointer so that the compiler holds no reference to the caller's record
    // between compiles.
    compiler->compileContext = nullptr;
    return SCMapResultCode(result);
}

// The compiler was built with placement new in client memory, so its destructor is called by hand
// before the memory goes back through the callback. Clearing the pointer makes a second call do
// nothing. The interface itself stays allocated, and its release and userData fields remain usable
// for freeing it.
void SCInterface::Release() {
    if (compiler == nullptr) return;
    compiler->Destroy(true);
    compiler->~Compiler();
    if (release != nullptr) release(userData, compiler);
    compiler = nullptr;
}

namespace {

// Fills the interface in stages and reports failure through its state, not a return value: a null
// compiler means the allocation failed, otherwise errorCode tells. The callbacks are stored first
// because Release needs them on the failure path.
void Construct(SCInterface* s, const SCClientTable& t) {
    s->release = t.release;
    s->userData = t.userData;
    s->chipFamily = t.chipFamily;
    s->chipRevision = t.chipRevision;
    s->allocTo = t.allocTo;
    void* mem = t.alloc(t.userData, static_cast<uint32_t>(sizeof(Compiler)));
    if (mem == nullptr) return;
    ClientHooks hooks;
    hooks.hook4 = t.hook4;
    hooks.fileOpen = t.fileOpen;
    hooks.fileClose = t.fileClose;
    hooks.fileRead = t.fileRead;
    hooks.fileWrite = t.fileWrite;
    hooks.hook3 = t.hook3;
    Compiler* c = new (mem) Compiler(t.userData, t.alloc, t.release, 0, 0, hooks);
    // Stored before the error check so that Release can destroy a compiler whose constructor
    // recorded an error.
    s->compiler = c;
    if (c->errorCode != 0) return;
    try {
        uint32_t gen =
            t.chipFamily == 0xFFFFFFFFu ? t.generation : SCMapFamilyToGeneration(t.chipFamily, t.chipRevision);
        // Set before SetTarget, which may raise FatalError; Compile later consults this value.
        s->generation = gen;
        uint32_t kind = SCGenerationToTargetKind(gen);
        if (kind == 0) {
            c->errorCode = kErrorUnsupportedGeneration;
            c->SetTarget(13);
            return;
        }
        c->SetTarget(kind);
        if (c->targetSet != nullptr) {
            // Pixel first, then vertex: on unified kinds both name one target
            // and the vertex value remains.
            if (TargetQueries* p = c->targetSet->PixelTarget()) p->SetInstructionLimit(SCPixelLimit(gen, t.pixelLimit));
            if (TargetQueries* v = c->targetSet->VertexTarget())
                v->SetInstructionLimit(SCVertexLimit(gen, t.vertexLimit));
        }
    } catch (const FatalError&) {
        // The code is stored in the compiler.
    }
}

} // namespace

SCInterface* SCCreateInstance(const SCClientTable* table, void* secondArg, uint32_t /*version*/) {
    // Refuses an incomplete table before anything is allocated. The second argument is tested for
    // null but not used further, and hook4 and allocTo may be null at this point.
    if (table == nullptr || secondArg == nullptr || table->alloc == nullptr || table->release == nullptr ||
        table->hook3 == nullptr || table->fileOpen == nullptr || table->fileClose == nullptr ||
        table->fileRead == nullptr || table->fileWrite == nullptr)
        return nullptr;
    void* mem = table->alloc(table->userData, static_cast<uint32_t>(sizeof(SCInterface)));
    if (mem == nullptr) return nullptr;
    // The empty braces zero the fields, so compiler is null, generation is 0 and the input and
    // output slots are null until something sets them.
    SCInterface* s = new (mem) SCInterface{};
    Construct(s, *table);
    if (s->IsReady()) return s;
    // Undo in reverse order: the compiler first, then the interface that holds the callback for
    // freeing it.
    s->Release();
    table->release(table->userData, s);
    return nullptr;
}

uint32_t SCCompile(SCInterface* iface, const SCCompileInput* input, ShaderInfo* output) {
    if (iface == nullptr) return 3;
    return iface->Compile(input, output);
}

uint32_t SCDestroyInstance(SCInterface* iface) {
    if (iface == nullptr) return 3;
    iface->Release();
    // Both values are copied out before the call because they live in the memory being freed.
    ClientFreeFn release = iface->release;
    void* user = iface->userData;
    if (release != nullptr) release(user, iface);
    return 0;
}

namespace {
const SCConstList* ListOf(const SCCompileInput* in, int which) {
    if (in == nullptr) return nullptr;
    return which == 0 ? &in->constsA : which == 1 ? &in->boolConsts : &in->constsB;
}
uint32_t Count(const SCCompileInput* in, int which, bool flag) {
    const SCConstList* l = ListOf(in, which);
    return l != nullptr ? l->count[flag ? 0 : 1] : 0;
}
// Copies element i of the chosen layout, or returns false and leaves out untouched when the list,
// its data or the element is missing. Elements are packed: with words = 4, i = 2 reads source
// words 8 to 11. Count does not look at the data pointer, so a nonzero count does not guarantee
// that a copy succeeds.
bool Copy(const SCCompileInput* in, int which, bool flag, uint32_t i, uint32_t* out, uint32_t words) {
    const SCConstList* l = ListOf(in, which);
    uint32_t layout = flag ? 0 : 1;
    if (l == nullptr || l->data[layout] == nullptr || i >= l->count[layout]) return false;
    for (uint32_t w = 0; w < words; ++w) out[w] = l->data[layout][static_cast<size_t>(i) * words + w];
    return true;
}
} // namespace

uint32_t SCInput_GetConstCountA(const SCCompileInput* in, bool flag) { return Count(in, 0, flag); }
uint32_t SCInput_GetBoolConstCount(const SCCompileInput* in, bool flag) { return Count(in, 1, flag); }
uint32_t SCInput_GetConstCountB(const SCCompileInput* in, bool flag) { return Count(in, 2, flag); }
bool SCInput_GetConstA(const SCCompileInput* in, bool flag, uint32_t i, uint32_t out[4]) {
    return Copy(in, 0, flag, i, out, 4);
}
bool SCInput_GetBoolConst(const SCCompileInput* in, bool flag, uint32_t i, uint32_t* out) {
    return Copy(in, 1, flag, i, out, 1);
}
bool SCInput_GetConstB(const SCCompileInput* in, bool flag, uint32_t i, uint32_t out[4]) {
    return Copy(in, 2, flag, i, out, 4);
}

// Returns the inverse of bit 10 of TargetInfo word 0, and 1 when there is no block. A word 0 of
// 1208 is 1024 + 184, so the bit is set and the answer is 0.
uint32_t SCInput_GetFlag(const SCCompileInput* in) {
    if (in == nullptr || in->targetInfo == nullptr) return 1;
    return (in->targetInfo[0] >> 10 & 1u) != 0 ? 0 : 1;
}

// Compile puts the same block in both slots, so either flag then reaches the same counter. Before
// the first compile the slots are null and nothing is counted.
void SCInput_CountUse(SCInterface* iface, bool flag) {
    if (iface == nullptr) return;
    ShaderInfo* out = iface->outputs[flag ? 0 : 1];
    if (out != nullptr) out->SetWord(siw::UseCounter, out->Word(siw::UseCounter) + 1);
}

// Bit n lives in word n / 32 at position n % 32, so n = 37 is bit 5 of word 1. There is no bounds
// check: the array must hold at least n / 32 + 1 words.
void BitVecSet(uint32_t* words, uint32_t n, bool on) {
    if (on)
        words[n / 32] |= 1u << (n % 32);
    else
        words[n / 32] &= ~(1u << (n % 32));
}

bool BitVecTest(const uint32_t* words, uint32_t n) { return (words[n / 32] >> (n % 32) & 1u) != 0; }

} // namespace sc
