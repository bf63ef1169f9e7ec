#pragma once
// The ISA disassembler of unified-shader programs: prints the control-flow
// program, its ALU and fetch clauses and the program information as listing
// lines through a caller-supplied line function.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/ShaderInfo.h"

namespace tevcl {

// Output callbacks given by the caller. The line function gets the user data, a
// prefix text (always empty), the text and a word without meaning to receivers.
struct DisasmCallbacks {
    void (*line)(void* user, const char* prefix, const char* text, uint32_t extra) = nullptr;
};

enum class CoreShaderType : uint32_t { Vertex = 0, Pixel = 1, Geometry = 2, Compute = 3 };

// True for the chip letters of the second generation ("w", "m", "c").
bool IsSecondGenerationChip(char chip);

// Renders a single-precision value with `digits` significant digits into `buffer`
// (at least 64 bytes) and returns it. Independent of the C locale.
const char* FormatFloatDigits(uint32_t bits, int digits, char* buffer, size_t size);

class DisasmOutput {
public:
    virtual ~DisasmOutput() = default;
    virtual void Print(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void PrintLine(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void PrintNewLine(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

namespace disasm {

struct AluSource {
    uint32_t sel = 0;
    uint32_t rel = 0;
    uint32_t chan = 0;
    uint32_t neg = 0;
    uint32_t abs = 0;
};

struct AluInstruction {
    bool op3 = false;
    uint32_t opcode = 0;
    uint32_t indexMode = 0;
    uint32_t predSel = 0;
    uint32_t bankSwizzle = 0;
    uint32_t updateExecMask = 0;
    uint32_t updatePred = 0;
    uint32_t fogMerge = 0;
    uint32_t last = 0;
    uint32_t dstGpr = 0;
    uint32_t dstRel = 0;
    uint32_t dstChan = 0;
    uint32_t omod = 0;
    uint32_t clamp = 0;
    uint32_t write = 0;
    AluSource src[3];
    int slot = -1; // 0-3 vector slot x-w, 4 the trans slot
};

} // namespace disasm

class Disassembler final : public DisasmOutput {
public:
    Disassembler() = default;

    void Print(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void PrintLine(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void PrintNewLine(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    virtual void Flush();
    // Bypasses the line buffer: one callback call per fragment.
    void PrintDirect(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void SetChip(char chip);
    void SetRegisterSplit(uint32_t gprCount, uint32_t clauseTemps);
    void SetOutput(const DisasmCallbacks* callbacks, void* user, CoreShaderType type);

    bool Run(const uint8_t* code, uint64_t length, const char* header);

    bool errorFlag() const { return error_; }

    static constexpr int kLineMax = 255;

    // One piece of a line built in place, the direct form of a Print text: at most
    // kLineMax characters, as Print keeps of a longer text.
    class Piece {
    public:
        Piece& Add(const char* text, size_t n) {
            if (n > static_cast<size_t>(kLineMax) - n_) n = static_cast<size_t>(kLineMax) - n_;
            for (size_t i = 0; i < n; ++i) t_[n_ + i] = text[i];
            n_ += n;
            return *this;
        }
        Piece& Add(const char* text) { return Add(text, std::char_traits<char>::length(text)); }
        Piece& Add(char c) { return Add(&c, 1); }
        // A signed decimal number, right-aligned in `width` characters.
        Piece& Int(int64_t v, size_t width = 0);
        // Eight upper-case hexadecimal digits.
        Piece& Hex8(uint32_t v);
        // Blanks up to `width` characters counted from `from`.
        Piece& PadFrom(size_t from, size_t width) {
            while (n_ - from < width && n_ < static_cast<size_t>(kLineMax)) t_[n_++] = ' ';
            return *this;
        }
        const char* data() const { return t_; }
        size_t size() const { return n_; }

    private:
        char t_[kLineMax];
        size_t n_ = 0;
    };

    // The direct forms of Print("%s", text) and of Print with a Piece: each call is one
    // piece, kept only when it fits the line whole.
    void Put(const char* text) { Append(text, std::min(std::char_traits<char>::length(text), size_t{kLineMax})); }
    void Put(const Piece& piece) { Append(piece.data(), piece.size()); }
    // PrintLine("%s", text).
    void PutLine(const char* text);

private:
    void Append(const char* text, size_t length);
    void SetDepth(int depth);
    bool ReadDwords(uint64_t byteOffset, uint32_t* out, uint32_t count) const;

    // Control flow.
    bool PrintCfAt(uint64_t index, bool* isRet);
    bool DisasmPrintCfInstruction(const uint32_t* w);
    bool PrintPlainCf(const uint32_t* w);
    void PrintCondition(const uint32_t* w, bool* printed);
    void PrintFlow(const uint32_t* w, uint32_t inst);
    void PrintStack(const uint32_t* w, uint32_t inst);
    void DisasmPrintLoop(const uint32_t* w, uint32_t inst);
    bool DisasmPrintWaitAck(const uint32_t* w);
    bool DisasmPrintAluCf(const uint32_t* w);
    bool DisasmPrintExport(const uint32_t* w);
    bool DisasmPrintTail(uint64_t next);
    void PrintRangeError(uint64_t startBytes);

    // ALU clauses.
    bool PrintAluClause(uint64_t addr, uint32_t count);
    void DecodeAlu(const uint32_t* w, disasm::AluInstruction* inst) const;
    uint32_t SourceCount(const disasm::AluInstruction& inst) const;
    bool AssignSlot(disasm::AluInstruction& inst, uint32_t j);
    bool WholeVectorCheck();
    bool IsTransOnly(const disasm::AluInstruction& inst) const;
    static bool IsVectorOnly(const disasm::AluInstruction& inst);
    static bool IsPredSet(const disasm::AluInstruction& inst);
    bool VectorPortCheck(const disasm::AluInstruction& inst);
    bool TransPortCheck(const disasm::AluInstruction& inst);
    bool TakeGprPort(int cycle, uint32_t chan, uint32_t reg);
    bool TakeCfilePort(uint32_t constant, uint32_t chan);
    void PrintAluInstruction(const disasm::AluInstruction& inst, uint32_t j);
    void PrintAluDest(const disasm::AluInstruction& inst);
    bool PrintAluSource(const disasm::AluInstruction& inst, const disasm::AluSource& src);
    bool RelativeChecks(const disasm::AluInstruction& inst);

    // Fetch clauses.
    bool PrintFetchClause(uint64_t addr, uint32_t count, bool texClause);
    void PrintFetchStart();
    void PrintFetchDest(const uint32_t* w, IsaField gpr, IsaField rel, IsaField x, IsaField y, IsaField z,
                        IsaField wsel);
    void PrintDstSelect(uint32_t sel);
    // Prints "." and the four selects unless they are the identity xyzw.
    void PrintSelects(const uint32_t (&sel)[4], bool source = false);
    void PrintSelects(const uint32_t* w, IsaField x, IsaField y, IsaField z, IsaField wsel, bool source = false);
    void PrintSrcSelect(uint32_t sel);
    void PrintTexFetch(const uint32_t* w);
    void PrintVtxFetch(const uint32_t* w);
    void PrintMemRead(const uint32_t* w);
    void PrintDsRead(const uint32_t* w);
    void PrintDsWrite(const uint32_t* w);
    void PrintRelReg(uint32_t mode, uint32_t reg);
    void PrintRegister(uint32_t gpr, bool relative);

    // The codec's table is A or B (SetChip); naming it here lets a constant field fold.
    uint32_t F(IsaField field, const uint32_t* w) const {
        return secondGen_ ? IsaFieldCodec::GetIn(IsaTable::B, field, w) : IsaFieldCodec::GetIn(IsaTable::A, field, w);
    }

    // Program.
    const uint8_t* code_ = nullptr;
    uint64_t length_ = 0;
    char chip_ = 'p';
    bool secondGen_ = false;
    uint32_t gprCount_ = 128;
    uint32_t clauseTemps_ = 0;
    const DisasmCallbacks* callbacks_ = nullptr;
    void* user_ = nullptr;
    CoreShaderType type_ = CoreShaderType::Pixel;

    char line_[kLineMax + 1] = {};
    int lineLength_ = 0;
    int depth_ = 0;
    std::string indent_;

    int64_t cfIndex_ = -1;
    int64_t highestCall_ = -1;
    bool eopSeen_ = false;
    bool error_ = false;
    bool exportDone_[3] = {false, false, false}; // pixel, position, parameter

    // ALU state.
    bool pushBefore_ = false;
    bool usesWaterfall_ = false;
    uint32_t groupCounter_ = 0;
    bool showGroup_ = true;
    disasm::AluInstruction group_[6];
    uint32_t groupSize_ = 0;
    uint32_t literals_[4] = {0, 0, 0, 0};
    uint32_t literalCount_ = 0;
    int vecSlot_[4] = {-1, -1, -1, -1};
    int transSlot_ = -1;
    int gprPort_[3][4];
    int cfilePort_[4][2];
    int64_t pvCur_[4] = {-1, -1, -1, -1};
    int64_t pvPrev_[4] = {-1, -1, -1, -1};
    int64_t psCur_ = -1;
    int64_t psPrev_ = -1;
    bool arLoaded_[4] = {false, false, false, false};
    uint32_t predsetCount_ = 0;
    bool lastGroupPredset_ = false;
    char literalText_[256] = {};
};

// Entry points. The result is 0 on success, 1 on failure.
uint32_t DisassembleShader(void* user, const sc::ShaderInfo* info, const uint8_t* code, CoreShaderType type, char chip,
                           const DisasmCallbacks* callbacks);
uint32_t DisassembleVs(void* user, const sc::ShaderInfo* info, const uint8_t* code, const DisasmCallbacks* callbacks,
                       bool dump, char chip);
uint32_t DisassembleGs(void* user, const sc::ShaderInfo* info, const uint8_t* code, const DisasmCallbacks* callbacks,
                       bool dump, char chip);
uint32_t DisassemblePs(void* user, const sc::ShaderInfo* info, const uint8_t* code, const DisasmCallbacks* callbacks,
                       bool dump, char chip);
uint32_t DisassembleCs(void* user, const sc::ShaderInfo* info, const uint8_t* code, const DisasmCallbacks* callbacks,
                       bool dump, char chip);

// Program-information dumps (always 0).
uint32_t DisasmDumpVsInfo(void* user, const sc::ShaderInfo* info, const DisasmCallbacks* callbacks);
uint32_t DisasmDumpGsInfo(void* user, const sc::ShaderInfo* info, const DisasmCallbacks* callbacks);
uint32_t DisasmDumpPsInfo(void* user, const sc::ShaderInfo* info, const DisasmCallbacks* callbacks);
uint32_t DisasmDumpCsInfo(void* user, const sc::ShaderInfo* info, const DisasmCallbacks* callbacks);

} // namespace tevcl
