#pragma once
// The shader information block: a compiled program's facts as numbered 32-bit
// words (word 0 holds the block's size in bytes), one layout per shader kind.
// The pointers the block carries (constant-list arrays, the code area) live in
// native fields beside the word array, so word numbers stay those of the layout.

#include <cstdint>
#include <vector>

namespace sc {

class IRInst;

enum class ShaderInfoKind : uint32_t { Vertex = 0, Pixel = 1, Geometry = 2, Compute = 3 };

// Size in bytes of a block of each kind.
uint32_t ShaderInfoSize(ShaderInfoKind kind);

// Words of the common part.
namespace siw {
constexpr uint32_t Size = 0;
constexpr uint32_t GprCount = 2;
constexpr uint32_t ClauseTempCount = 3;
constexpr uint32_t GprPoolSize = 4;
constexpr uint32_t InternalCapacity = 19; // float, integer, boolean
constexpr uint32_t InternalCount = 22;
constexpr uint32_t DefinedCapacity = 28;
constexpr uint32_t DefinedCount = 31;
constexpr uint32_t FloatConstUsed = 39;
constexpr uint32_t BoolConstUsed = 47;
constexpr uint32_t IntConstUsed = 55;
constexpr uint32_t ShaderKind = 63;
constexpr uint32_t Generation = 64;
constexpr uint32_t TexResourceUsage = 65; // 4 words
constexpr uint32_t Fetch4ResourceUsage = 69;
constexpr uint32_t TexSamplerUsage = 73;
constexpr uint32_t ConstBufUsage = 74;
constexpr uint32_t SamplerResourceMapping = 75; // 16 rows of 4 words
constexpr uint32_t UseCounter = 139;
constexpr uint32_t ResourcesAffectAlphaOutput = 140; // 4 words
constexpr uint32_t NumFetchesPerTexResource = 144;   // 128 16-bit counters
constexpr uint32_t DstChannelUsesPerResource = 208;  // 4 rows of 4 words
constexpr uint32_t CodeArea = 224;
constexpr uint32_t CodeLen = 227;
} // namespace siw

namespace pixel_siw {
constexpr uint32_t EndCf = 228;
constexpr uint32_t EndAlu = 229;
constexpr uint32_t EndFetch = 230;
constexpr uint32_t PgmResources = 231;
constexpr uint32_t PgmExportsPs = 232;
constexpr uint32_t CfOffset = 233;
constexpr uint32_t SpiPsInControl0 = 234;
constexpr uint32_t SpiPsInControl1 = 235;
constexpr uint32_t SpiInputZ = 236;
constexpr uint32_t MaxScratchRegsNeeded = 237;
constexpr uint32_t Inputs = 238; // 48 records of 5 words
constexpr uint32_t InputRecordWords = 5;
constexpr uint32_t InputCapacity = 48;
constexpr uint32_t InputCount = 478;
constexpr uint32_t CbShaderMask = 479;
constexpr uint32_t CbShaderControl = 480;
constexpr uint32_t DbShaderControl = 481;
constexpr uint32_t NumTexStages = 483;
constexpr uint32_t TexCubeMaskBits = 485;
constexpr uint32_t HasFogMerge = 486;
constexpr uint32_t SampleFreq = 503;
constexpr uint32_t MaxReductionBufferSize = 504;
} // namespace pixel_siw

namespace vertex_siw {
constexpr uint32_t CfOffset = 228;
constexpr uint32_t EndCf = 229;
constexpr uint32_t EndAlu = 230;
constexpr uint32_t EndFetch = 231;
constexpr uint32_t PgmResources = 232;
constexpr uint32_t PaClVsOutCntl = 233;
constexpr uint32_t MemExportSize = 235;
constexpr uint32_t MaxScratchRegsNeeded = 236;
constexpr uint32_t MergeFlags = 237;
constexpr uint32_t GsMode = 238;
constexpr uint32_t StreamOutEnable = 239;
constexpr uint32_t StreamOutDecls = 240; // 4 words each
constexpr uint32_t StreamOutDeclCapacity = 64;
constexpr uint32_t StreamOutDeclCount = 496;
constexpr uint32_t StreamOutStride = 497; // 4 words
constexpr uint32_t Inputs = 502;          // 32 records of 8 bytes
constexpr uint32_t InputRecordWords = 2;
constexpr uint32_t InputCapacity = 32;
constexpr uint32_t InputCount = 566;
constexpr uint32_t Outputs = 567; // 48 records of 20 bytes
constexpr uint32_t OutputRecordWords = 5;
constexpr uint32_t OutputCapacity = 48;
constexpr uint32_t OutputCount = 807;
constexpr uint32_t ExportCountPlusOne = 808;
constexpr uint32_t OutSemanticMode = 809;
} // namespace vertex_siw

namespace geometry_siw {
constexpr uint32_t CfOffset = 228;
constexpr uint32_t EndCf = 229;
constexpr uint32_t EndAlu = 230;
constexpr uint32_t EndFetch = 231;
constexpr uint32_t PgmResources = 232;
constexpr uint32_t VgtGsOutPrimType = 234;
constexpr uint32_t MemExportVertexSize = 235;
constexpr uint32_t MaxOutputVertexCount = 236;
constexpr uint32_t MaxScratchRegsNeeded = 237;
constexpr uint32_t UsesPrimId = 491;
constexpr uint32_t MergeFlags = 754;
constexpr uint32_t MergeFetchFlags = 755;
} // namespace geometry_siw

namespace compute_siw {
constexpr uint32_t CfOffset = 228;
constexpr uint32_t EndCf = 229;
constexpr uint32_t EndAlu = 230;
constexpr uint32_t EndFetch = 231;
constexpr uint32_t PgmResources = 232;
constexpr uint32_t MaxScratchRegsNeeded = 233;
constexpr uint32_t Inputs = 234; // 32 words
constexpr uint32_t InputCapacity = 32;
constexpr uint32_t InputCount = 266;
constexpr uint32_t NumSharedGprUser = 283;
constexpr uint32_t NumSharedGprTotal = 284;
constexpr uint32_t CsSetupMode = 285;
constexpr uint32_t NumThreadPerGroup = 286;
constexpr uint32_t TotalNumThreadGroup = 287;
constexpr uint32_t NumWavefrontPerSIMD = 288;
constexpr uint32_t IsMaxNumWavePerSIMD = 289;
} // namespace compute_siw

struct InternalConstRecord {
    uint32_t index = 0;
    uint32_t channel = 0;
    uint32_t kind = 0;
    uint32_t sourceType = 0;
    uint32_t sourceChannel = 0;
    uint32_t sourceNumber = 0;
    uint32_t value = 0;
    uint32_t extra[4] = {0, 0, 0, 0};
};

struct DefinedConstRecord {
    uint32_t index = 0;
    uint32_t values[4] = {0, 0, 0, 0};
};

enum class ConstList : uint32_t { Float = 0, Int = 1, Bool = 2 };

// Text of an internal constant kind, as the listing header prints it.
const char* InternalConstKindText(uint32_t kind);

class ShaderInfo {
public:
    explicit ShaderInfo(ShaderInfoKind kind);

    ShaderInfoKind kind() const { return kind_; }
    uint32_t wordCount() const { return static_cast<uint32_t>(words_.size()); }

    // Out-of-range word numbers read 0 and are not written.
    uint32_t Word(uint32_t n) const { return n < words_.size() ? words_[n] : 0u; }
    void SetWord(uint32_t n, uint32_t value) {
        if (n < words_.size()) words_[n] = value;
    }
    // Bytes and 16-bit halves by byte offset within the block (little-endian words).
    uint32_t Byte(uint32_t offset) const;
    void SetByte(uint32_t offset, uint32_t value);
    uint32_t Half(uint32_t offset) const;

    // Gives each of the six constant lists `records` zeroed records and sets the
    // capacity words; the counts start at 0.
    void AllocConstLists(uint32_t records);
    uint32_t InternalCount(ConstList list) const;
    uint32_t DefinedCount(ConstList list) const;
    const InternalConstRecord* Internal(ConstList list, uint32_t i) const;
    const DefinedConstRecord* Defined(ConstList list, uint32_t i) const;
    bool HasLists() const { return listsAllocated_; }

    // Constant output of the core. False when the list is full or absent.
    bool AddFloatConst(uint32_t index, uint32_t valueBits, uint32_t channel, bool internal);
    bool AddIntConst(uint32_t index, uint32_t value, uint32_t channel, bool internal);
    bool AddBoolConst(uint32_t index, uint8_t value, uint32_t channel, bool internal);
    bool AddConstRecord(uint32_t index, uint32_t kind, uint32_t channel, uint32_t value);
    // Appends a whole internal record (the integer list for constants loaded from
    // buffers and loop bounds).
    bool AddInternalRecord(ConstList list, const InternalConstRecord& record);

    // Forgets what a compile attempt wrote by appending or ORing: the constant
    // records, the used-constant sets, the resource usage maps and counters,
    // and the code. Answers the code area the core gave the block (null when
    // none), which the caller releases.
    void* ClearCompileOutputs();

    // The code area (word 224 of the layout): the machine code of the program.
    const uint8_t* code = nullptr;
    // A code area the core gave the block in place of its inline one (client
    // memory); whoever releases the block releases it too.
    void* replacedCodeArea = nullptr;

private:
    bool AddConst(ConstList list, uint32_t index, uint32_t value, uint32_t channel, uint32_t kind, bool internal);

    ShaderInfoKind kind_;
    std::vector<uint32_t> words_;
    bool listsAllocated_ = false;
    std::vector<InternalConstRecord> internal_[3];
    std::vector<DefinedConstRecord> defined_[3];
};

// The core's constant output, by the names its callers use. With `internal` true
// a record is appended to the internal list; otherwise the defined-constant record
// of that index takes the value for the channel. False when the list is full or
// the block has no lists.
bool SCOutput_AddFloatConst(uint32_t index, uint32_t valueBits, uint32_t channel, ShaderInfo* block, bool internal);
bool SCOutput_AddIntConst(uint32_t index, uint32_t value, uint32_t channel, ShaderInfo* block, bool internal);
bool SCOutput_AddBoolConst(uint32_t index, uint8_t value, uint32_t channel, ShaderInfo* block, bool internal);
bool SCOutput_AddConstRecord(uint32_t index, uint32_t kind, uint32_t channel, uint32_t value, ShaderInfo* block);

// A value an instruction loads from a constant buffer or a loop bound, described by
// its nine-word source record (0xFFFFFFFF marks an absent field); `index` is the
// instruction's destination register number. Appends to the internal integer list.
constexpr uint32_t kSourceAbsent = 0xFFFFFFFFu;
bool SCOutput_AddConstFromSource(uint32_t index, uint32_t channel, const uint32_t* source, ShaderInfo* block);
// The same for a constant load: the index is its destination register, the
// source record the description it points at. False without one.
bool SCOutput_AddConstFromInst(const IRInst* inst, uint32_t channel, ShaderInfo* block);

} // namespace sc
