#pragma once
// A small emulator of the unified machine code, for tests that check what
// compiled code computes. It runs one program on four lanes: the CF program with
// its active-mask stack, ALU clauses group by group (every group one parallel
// step, with the previous-result registers PV and PS, literals, the constant
// cache and the constant file), fetch clauses for vertex and constant buffers,
// scratch memory, global memory shared by the lanes and a caller-supplied
// texture function, and exports. Anything it
// does not know (an opcode, a CF instruction, a select, a group the read ports
// cannot deliver) ends the run with an error naming it: never a made-up value.
//
// Use:
//   emu::Machine m(IsaTable::B);           // or LoadEncoding, which picks the table
//   m.LoadCode(words);                     // the code as laid out: CF words first
//   m.SetRegisterFloat(lane, 0, x, y, z, w); // inputs, as the shader kind gets them
//   m.SetConstantBuffer(0, dwords);        // constant buffers, C file, loop constants
//   emu::RunResult r = m.Run();            // r.ok, or r.message
//   const emu::ExportSlot* e = m.Export(emu::ExportType::Pixel, 0, lane);
//
// Inputs: a pixel program finds its interpolants, and any program its fetch-shader
// inputs, in the registers that the program's input records name; the caller
// writes them before Run. CALL_FS does nothing for that reason.
//
// Loop constants: integer constant k holds (trip count, initial loop index,
// index step) in its x, y and z components; a loop whose constant was never set
// is an error.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sc/codec/IsaFieldCodec.h"

namespace tevcl {
struct ImageEncoding;
}

namespace tevcl::emu {

inline constexpr int kLanes = 4;
inline constexpr uint32_t kRegisterCount = 128;
inline constexpr uint32_t kConstantFileSize = 256;
inline constexpr uint32_t kLoopConstantCount = 32;
// The pattern of registers nothing wrote and of previous results that do not
// exist: a quiet NaN that no arithmetic on numbers produces.
inline constexpr uint32_t kPoison = 0x7FC0DEADu;

enum class ExportType : uint32_t { Pixel = 0, Position = 1, Parameter = 2 };

// One exported vector of one lane: the components the export wrote.
struct ExportSlot {
    bool written[4] = {false, false, false, false};
    uint32_t bits[4] = {0, 0, 0, 0};
    uint32_t count = 0; // exports of this (type, index) by this lane
};

struct RunResult {
    bool ok = false;
    std::string message;    // empty on success; what went wrong and where otherwise
    uint64_t cfWords = 0;   // CF words executed
    uint64_t aluGroups = 0; // instruction groups executed
    uint64_t fetches = 0;   // fetch-clause entries executed
};

// A texture fetch as the texture function sees it: the opcode, resource and
// sampler, the lane and the four coordinate components after their selects.
struct TextureRequest {
    uint32_t texInst = 0;
    uint32_t resource = 0;
    uint32_t sampler = 0;
    int lane = 0;
    uint32_t coord[4] = {0, 0, 0, 0};
};
// Writes the four result components; false refuses the request (an error).
using TextureFunction = std::function<bool(const TextureRequest&, uint32_t out[4])>;

class Machine {
public:
    explicit Machine(IsaTable table = IsaTable::A);

    IsaTable table() const { return codec_->table(); }
    bool secondGeneration() const { return codec_->table() != IsaTable::A; }

    // The program: the code as laid out, in 32-bit words.
    void LoadCode(std::vector<uint32_t> words);
    // A machine-code encoding of an image: the code, its float, integer and
    // boolean constants and the clause-temporary count of its program
    // information; the table follows the encoding's machine. False (with a
    // message) for an encoding of no unified chip.
    bool LoadEncoding(const ImageEncoding& encoding, std::string* error);

    void SetRegister(int lane, uint32_t reg, uint32_t chan, uint32_t bits);
    void SetRegisterFloat(int lane, uint32_t reg, float x, float y, float z, float w);
    uint32_t Register(int lane, uint32_t reg, uint32_t chan) const;

    // Constant file register C[index], the same in every lane.
    void SetConstant(uint32_t index, const std::array<uint32_t, 4>& bits);
    void SetConstantFloat(uint32_t index, float x, float y, float z, float w);
    // Constant buffer b (four dwords per constant): read by the constant-cache
    // windows of ALU clauses and by vertex fetches of buffer 128 + b.
    void SetConstantBuffer(uint32_t buffer, std::vector<uint32_t> dwords);
    void SetLoopConstant(uint32_t index, uint32_t count, int32_t init, int32_t step);
    void SetBoolConstant(uint32_t index, bool value);
    // A vertex-fetch buffer: dwords, read at index * stride + offset bytes.
    void SetFetchBuffer(uint32_t id, std::vector<uint32_t> dwords, uint32_t strideBytes);
    void SetTextureFunction(TextureFunction fn) { texture_ = std::move(fn); }
    // Global memory: dwords shared by every lane, addressed in dwords.
    // MEM_GLOBAL words write (and, as the read forms of the first
    // generation, read) it; memory reads of a fetch clause (MEM_OP 2) read
    // it. A dword nothing wrote reads as kPoison.
    void SetGlobalMemory(uint32_t address, const std::vector<uint32_t>& dwords);
    const std::map<uint32_t, uint32_t>& GlobalMemory() const { return global_; }

    // The top `count` registers are clause temporaries: they hold kPoison when
    // each ALU clause starts, so a value read across a clause boundary shows.
    void SetClauseTemporaries(uint32_t count) { clauseTemps_ = count; }
    // Bound on executed CF words (an endless loop ends as an error).
    void SetStepLimit(uint64_t cfWords) { stepLimit_ = cfWords; }

    RunResult Run();

    // The last export of (type, index) by a lane; null when the lane made none.
    const ExportSlot* Export(ExportType type, uint32_t index, int lane) const;
    bool Killed(int lane) const { return lanes_[lane].killed; }

private:
    enum class LaneState : uint8_t { Active, Branch, Break, Continue };

    struct Lane {
        uint32_t regs[kRegisterCount][4];
        int32_t ar[4] = {0, 0, 0, 0};
        bool arLoaded[4] = {false, false, false, false};
        bool pred = false;
        bool killed = false;
        LaneState state = LaneState::Active;
        std::map<uint32_t, std::array<uint32_t, 4>> scratch;
    };

    struct StackEntry {
        bool loop = false;
        LaneState saved[kLanes] = {};
        uint32_t iteration = 0;
        uint32_t count = 0;
        int32_t index = 0; // the loop index aL
        int32_t step = 0;
        uint64_t body = 0; // CF index of the loop body's first word
    };

    struct LoopConstant {
        bool set = false;
        uint32_t count = 0;
        int32_t init = 0;
        int32_t step = 0;
    };

    struct FetchBuffer {
        std::vector<uint32_t> dwords;
        uint32_t stride = 16;
    };

    struct Kcache {
        uint32_t bank[2] = {0, 0};
        uint32_t mode[2] = {0, 0};
        uint32_t addr[2] = {0, 0};
    };

    struct Inst; // a decoded ALU word

    bool Fail(const std::string& message);
    bool Active(int lane) const { return lanes_[lane].state == LaneState::Active && !lanes_[lane].killed; }
    bool AnyActive() const;
    uint32_t Field(IsaField field, const uint32_t* w) const { return codec_->Get(field, w); }
    bool ReadWords(uint64_t byteOffset, uint32_t* out, uint32_t count) const;

    bool StepCf(uint64_t* pc, bool* done);
    bool PlainCf(const uint32_t* w, uint64_t* pc);
    bool AluCf(const uint32_t* w);
    bool ExportCf(const uint32_t* w);
    // The fields scratch and global memory words share.
    struct MemoryExport {
        bool read = false;
        bool indexed = false;
        uint32_t base = 0, gpr = 0, index = 0, burst = 0, mask = 0;
        int64_t Address(const Lane& lane) const; // base, plus x of the index register when indexed
    };
    MemoryExport DecodeMemoryExport(const uint32_t* w, uint32_t type) const;
    bool ScratchWrite(const uint32_t* w, uint32_t type);
    bool GlobalAccess(const uint32_t* w, uint32_t type);

    void Push(bool loop);
    bool Pop(uint32_t count, const char* what);
    void ElseFlip();
    StackEntry* InnermostLoop();
    bool LoopLanesDone(const StackEntry& loop) const;
    void UnwindToLoop();

    bool RunAluClause(uint64_t addr, uint32_t count, const Kcache& kcache);
    bool DecodeInst(const uint32_t* w, Inst* inst);
    bool CheckGroup(std::vector<Inst>& group, bool firstGroup);
    bool ReadSource(int lane, const Inst& inst, uint32_t k, const uint32_t* literals, uint32_t literalCount,
                    const Kcache& kcache, uint32_t* out);
    bool RelativeIndex(int lane, uint32_t mode, int32_t* out);

    bool RunFetchClause(uint64_t addr, uint32_t count, bool texClause);
    bool VertexFetch(const uint32_t* w);
    bool TextureFetch(const uint32_t* w);
    bool ScratchRead(const uint32_t* w);
    bool GlobalRead(const uint32_t* w);

    const IsaFieldCodec* codec_;
    std::vector<uint32_t> code_;
    Lane lanes_[kLanes];
    std::array<uint32_t, 4> constants_[kConstantFileSize];
    bool constantSet_[kConstantFileSize];
    std::map<uint32_t, std::vector<uint32_t>> constantBuffers_;
    LoopConstant loopConstants_[kLoopConstantCount];
    bool boolConstants_[32];
    std::map<uint32_t, FetchBuffer> fetchBuffers_;
    std::map<uint32_t, uint32_t> global_;
    TextureFunction texture_;
    uint32_t clauseTemps_ = 0;
    uint64_t stepLimit_ = 1000000;

    std::vector<StackEntry> stack_;
    std::vector<uint64_t> callStack_;
    std::map<uint64_t, ExportSlot> exports_; // (type, index, lane)
    uint32_t pv_[kLanes][4];
    uint32_t ps_[kLanes];
    RunResult result_;
    uint64_t cfIndex_ = 0; // the word being executed, for messages
};

} // namespace tevcl::emu
