#pragma once
// The program builder of the listing assembler: the code streams, the clause
// records and the shader information block that the parser fills.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sc/core/ShaderInfo.h"

namespace tevcl::listasm {

// Callbacks of the builder. Every allocation goes through alloc and free; print
// gets its text as the argument of a "%s" format.
struct AsmCallbackTable {
    void* (*alloc)(void* user, size_t size) = nullptr;
    void (*free)(void* user, void* block) = nullptr;
    int (*print)(void* user, const char* format, ...) = nullptr;
    void* user = nullptr;
    int (*write)(int stream, const void* buffer, size_t size) = nullptr;
};

inline constexpr uint32_t kAsmBufferStep = 4096;
// The largest program, in bytes: every clause must be reachable by its CF word. The ALU
// clause's ADDR field (22 bits, in 64-bit words) is the narrowest of the address fields,
// and 32 MiB lies well within the image's 32-bit sizes.
inline constexpr uint64_t kAsmAluAddrBits = 22;
inline constexpr uint64_t kAsmMaxProgramBytes = (uint64_t{1} << kAsmAluAddrBits) * 8;

struct AsmBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    uint32_t writePos = 0;
    uint32_t step = kAsmBufferStep;
};

enum class AsmClauseKind : uint32_t { None = 0, Fetch = 1, Alu = 2 };

struct AsmClauseRecord {
    AsmBuffer buffer;
    uint32_t byteAddr = 0;
    uint32_t count = 0;
    AsmClauseKind kind = AsmClauseKind::None;
    AsmClauseRecord* next = nullptr;
    AsmClauseRecord* prev = nullptr;
};

struct AsmPair {
    uint32_t first = 0;
    uint32_t second = 0;
};

inline constexpr uint32_t kAsmMaxResourceSamplerPairs = 128;
inline constexpr uint32_t kAsmMaxPixelOutputs = 8;
inline constexpr uint32_t kAsmMaxConstantBufferPairs = 16;
inline constexpr uint32_t kAsmMaxInternalConstants = 256;

// Core shader types as the listing numbers them.
inline constexpr uint32_t kAsmVertex = 0;
inline constexpr uint32_t kAsmPixel = 1;
inline constexpr uint32_t kAsmGeometry = 2;
inline constexpr uint32_t kAsmCompute = 3;

struct AsmBuilder {
    AsmCallbackTable callbacks;
    uint32_t swizzleMode = 0;
    AsmClauseKind clauseKind = AsmClauseKind::None;
    sc::ShaderInfo* blocks[4] = {nullptr, nullptr, nullptr, nullptr}; // by core shader type
    AsmBuffer cfMain;
    AsmBuffer cfCopy;
    uint32_t instCount = 0;
    uint32_t aluGroupCount = 0;
    uint32_t cfInstCount = 0;
    uint32_t intConstUsed[8] = {};
    uint32_t floatConstUsed[8] = {};
    uint32_t otherConstUsed[8] = {}; // nothing sets it
    uint32_t shaderType = kAsmPixel;
    bool internalSelected = false;            // a ShaderType line selected a block
    uint32_t internalDeclared[3] = {0, 0, 0}; // float, integer, boolean
    bool internalDeclaredSet[3] = {false, false, false};
    char chip = 0;
    uint32_t globalMemory = 0;
    uint32_t scratch = 0;
    AsmPair resourceSamplers[kAsmMaxResourceSamplerPairs];
    uint32_t resourceSamplerCount = 0;
    uint32_t pixelOutputs[kAsmMaxPixelOutputs] = {};
    uint32_t pixelOutputCount = 0;
    AsmPair constantBuffers[kAsmMaxConstantBufferPairs];
    uint32_t constantBufferCount = 0;
    uint32_t numClauseTemps = 0;
    uint32_t copyShader = 0;
    AsmBuffer clause;
    uint64_t clauseAddr = 0;  // bytes
    uint64_t clauseBytes = 0; // emitted into the open clause, stored or not
    uint32_t clauseCount = 0;
    AsmClauseRecord* mainFirst = nullptr;
    AsmClauseRecord* mainLast = nullptr;
    AsmClauseRecord* copyFirst = nullptr;
    AsmClauseRecord* copyLast = nullptr;
    bool allocationFailed = false; // a buffer could not grow: the program is incomplete
    // Bytes of CF words emitted per stream (main, copy shader), and the end of the
    // furthest CF word or clause: counted on past kAsmMaxProgramBytes, where nothing
    // more is stored, so that the refusal can say how large the program is.
    uint64_t cfBytes[2] = {0, 0};
    uint64_t programBytes = 0;
};

// Whether the program outgrew kAsmMaxProgramBytes.
inline bool AsmProgramTooLarge(const AsmBuilder& b) { return b.programBytes > kAsmMaxProgramBytes; }

struct AsmSymbol {
    std::string name;
    uint32_t number = 0;
    uint32_t kind = 0;
};

// --- Buffers ---
bool AsmBufferReset(AsmBuilder& b, AsmBuffer& buffer, uint32_t requested);
bool AsmBufferGrow(AsmBuilder& b, AsmBuffer& buffer, uint32_t more);
bool BufferAppendDword(AsmBuilder& b, AsmBuffer& buffer, uint32_t dword);
bool AsmBufferCopy(AsmBuilder& b, AsmBuffer& to, const AsmBuffer& from);
void AsmBufferFree(AsmBuilder& b, AsmBuffer& buffer);

// --- Builder ---
void InitAsmState(AsmBuilder& b);
void InitAsmBuilder(AsmBuilder& b, const AsmCallbackTable& callbacks, sc::ShaderInfo* pixel, sc::ShaderInfo* vertex,
                    sc::ShaderInfo* geometry, sc::ShaderInfo* compute);
void SelectAsmShaderType(AsmBuilder& b, uint32_t type);
sc::ShaderInfo* SelectedBlock(AsmBuilder& b);
void FreeAsmBuilder(AsmBuilder& b);
void AsmPrintf(AsmBuilder& b, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Header setters by block kind; a keyword value the setter does not list does nothing.
void SetProgramInfoField(AsmBuilder& b, uint32_t keyword, uint32_t value); // pixel
void SetVertexProgramInfoField(AsmBuilder& b, uint32_t keyword, uint32_t value);
void SetGeometryProgramInfoField(AsmBuilder& b, uint32_t keyword, uint32_t value);
void SetComputeProgramInfoField(AsmBuilder& b, uint32_t keyword, uint32_t value);

// Unique-entry lists; false when the list is full and the entry is new.
bool AddUniqueValue(uint32_t* list, uint32_t* count, uint32_t capacity, uint32_t value);
bool AddUniquePair(AsmPair* list, uint32_t* count, uint32_t capacity, uint32_t first, uint32_t second);
bool AddUniquePixelOutputRange(AsmBuilder& b, uint32_t first, uint32_t last);

// L_DEP: reserves `n` internal-constant records of a kind, or sets NumClauseTemps.
// False when the line cannot be honoured (no block selected, too many records).
bool AllocAsmTypeArrays(AsmBuilder& b, uint32_t dep, uint32_t n);

// --- Word output ---
void EmitCheckedDword(AsmBuilder& b, uint32_t dword);
void EmitClauseDword(AsmBuilder& b, uint32_t dword);
// `address` in 64-bit words.
void OpenClause(AsmBuilder& b, AsmClauseKind kind, uint64_t address, uint32_t count);
void OpenFetchClause(AsmBuilder& b, uint64_t address, uint32_t count);
// Stores the clause buffer as a record of the main or copy-shader list.
bool NewAsmInstNode(AsmBuilder& b);

void FinalizeAsmProgram(AsmBuilder& b);

// The symbols of the program, in image order.
std::vector<AsmSymbol> BuildAsmSymbols(const AsmBuilder& b);

} // namespace tevcl::listasm
