/*
 * Parses a textual shader listing by recursive descent and emits machine words into the builder as
 * it goes. ParseTAM0Asm resets the shared state, starts the scanner and hands over to Run, which
 * steps through header, control-flow and footer lines. An ALU or fetch line writes its CF word
 * pair, then opens a clause, parses the body into it and stores it as a record. Grammar methods
 * return false when a line fails, and Run passes that to Recover, which skips to a place to
 * resume. Header lines come first because encoding depends on them.
 */
#include "tools/listasm/AsmParser.h"

#include <cmath>
#include <cstring>

#include "sc/codec/IsaFieldCodec.h"
#include "tools/listasm/AsmKeywords.h"
#include "tools/listasm/AsmScanner.h"
#include "tools/listasm/AsmState.h"

namespace tevcl::listasm {

namespace {

using F = IsaField;

// ORs a field's value into a word record through the codec, so fields that share
// bits keep each other's bits as a plain OR of the values would.
// Every word is built in the positions of table A (the parser's codec); with the table
// known here and the field a constant at almost every call, the position folds.
[[gnu::always_inline]] inline void Or(IsaField field, uint32_t* record, uint32_t value) {
    // The value goes into a scratch record first, so setting a field cannot clear bits already in
    // `record`. A field of width 0 leaves the record untouched.
    uint32_t tmp[4] = {0, 0, 0, 0};
    IsaFieldCodec::SetIn(IsaTable::A, field, tmp, value);
    const IsaFieldPos pos = IsaFieldCodec::PositionIn(IsaTable::A, field);
    if (pos.width != 0 && pos.dword < 4) record[pos.dword] |= tmp[pos.dword];
}

// The two fields whose place follows the chip letter.
void Or(const IsaFieldCodec& codec, IsaField field, uint32_t* record, uint32_t value) {
    uint32_t tmp[4] = {0, 0, 0, 0};
    codec.Set(field, tmp, value);
    const IsaFieldPos pos = codec.Position(field);
    if (pos.width != 0 && pos.dword < 4) record[pos.dword] |= tmp[pos.dword];
}

// Float tokens carry their value as a 32-bit pattern; memcpy reinterprets it without breaking the
// aliasing rules.
float BitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A float truncated toward zero to a 32-bit integer; values beyond the range clamp.
int32_t TruncateFloat(double v) {
    // Infinities and NaN give 0 and are not clamped. The range tests must precede the cast,
    // because converting an out-of-range double to int32_t is undefined. 2.9 gives 2, -2.9 gives
    // -2, and 3e9 gives INT32_MAX.
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// These tokens start an instruction in CfInstruction, and Recover resumes at them as well. A new
// instruction token needs an entry here and a case there, or Run rejects it.
bool IsCfStart(AsmToken t) {
    switch (t) {
        case AsmToken::CF_ALU:
        case AsmToken::CF_TEX:
        case AsmToken::CF_VTX:
        case AsmToken::CF_MEM:
        case AsmToken::CF_EXPORT:
        case AsmToken::CF_INST_REP:
        case AsmToken::CF_INST_ENDREP:
        case AsmToken::CF_POP:
        case AsmToken::CF_JUMP:
        case AsmToken::L_CF_INST:
        case AsmToken::CF_INST_CALL: return true;
        default: return false;
    }
}

// L_DEP opens a line in the header and in the footer alike. Run tests the header phase first, so
// the token goes to HeaderItem before the first CF instruction and to FooterItem after it.
bool IsHeaderStart(AsmToken t) {
    switch (t) {
        case AsmToken::L_DEP:
        case AsmToken::L_SHADER_TYPE:
        case AsmToken::L_TARGET_CHIP:
        case AsmToken::CFILE_REG:
        case AsmToken::INT_REG: return true;
        default: return false;
    }
}

// Each of these has a case in FooterItem. They are resume points for Recover too, so an error late
// in the listing costs only the lines up to the next footer line.
bool IsFooterStart(AsmToken t) {
    switch (t) {
        case AsmToken::L_STREAM_STRIDE:
        case AsmToken::L_STREAM:
        case AsmToken::L_VOUT:
        case AsmToken::L_VIN:
        case AsmToken::L_IN:
        case AsmToken::L_CBOUTPUT:
        case AsmToken::L_RES_AFFECT_ALPHA:
        case AsmToken::L_DEP:
        case AsmToken::L_PHDR:
        case AsmToken::L_VHDR:
        case AsmToken::L_GHDR:
        case AsmToken::L_CHDR: return true;
        default: return false;
    }
}

// One parser object serves one listing. It holds a single token of lookahead in la_, while the
// pieces of the current instruction live in st_, which is shared state outside the object. A
// grammar method that returns false may have consumed tokens already; nothing is pushed back, so
// its caller must give up too and leave the rest to Recover.
class Parser {
public:
    explicit Parser(AsmBuilder& b) : b_(b), st_(GetListAsmState().parser), a_(IsaFieldCodec::InstanceA()) {}

    int Run();

private:
    // --- Tokens ---
    const AsmLexValue& Peek() {
        // Scanning is put off until a token is needed, because PeekSwizzle must be able to set the
        // scanner's mode first. Once have_ is set, calls return the same token until Take or
        // Discard releases it.
        if (!have_) {
            TAM0AsmLexInto(la_);
            have_ = true;
        }
        return la_;
    }
    // Returns a copy, since the next scan overwrites la_. Each token taken counts errStatus_ down
    // towards 0, the state in which Recover prints again, and records the line that Refuse
    // reports.
    AsmLexValue Take() {
        Peek();
        have_ = false;
        lastLine_ = la_.line;
        if (errStatus_ > 0) --errStatus_;
        return la_;
    }
    // For skipping after an error: unlike Take it leaves errStatus_ alone, so skipped tokens do
    // not bring the next message closer.
    void Discard() {
        Peek();
        have_ = false;
    }
    bool At(AsmToken t) { return Peek().token == t; }
    bool AtPunct(char c) { return Peek().token == AsmToken::Punct && Peek().value == static_cast<unsigned char>(c); }
    // On a mismatch the token stays in la_, so Recover can report the line of the token that did
    // not fit.
    bool Expect(AsmToken t, AsmLexValue* out = nullptr) {
        if (!At(t)) return false;
        const AsmLexValue v = Take();
        if (out != nullptr) *out = v;
        return true;
    }
    bool ExpectPunct(char c) {
        if (!AtPunct(c)) return false;
        Take();
        return true;
    }
    // A construct that parses but cannot be honoured is refused like a syntax error,
    // reported at the line of its last token.
    bool Refuse() {
        // The line of the last taken token is saved because a peeked token may already stand on a
        // later line. Recover reads the flag and clears it.
        refusedLine_ = lastLine_;
        refused_ = true;
        return false;
    }
    // Reads the next token with the scanner in swizzle mode.
    const AsmLexValue& PeekSwizzle() {
        // The mode affects only a token not yet scanned. If the next token was peeked before, it
        // comes back as it was read then, so callers must go straight from taking the previous
        // token to this call.
        b_.swizzleMode = 1;
        Peek();
        b_.swizzleMode = 0;
        return la_;
    }

    // Error recovery: 0 to go on, 1 when the parser cannot resume.
    int Recover(bool inCopyShader);
    // Inside the copy shader its start token is no longer a place to resume, as Run accepts it
    // once. End is included so that skipping stops at the end of the text.
    bool AcceptableAfterCf(AsmToken t, bool inCopyShader) const {
        return t == AsmToken::End || IsCfStart(t) || IsFooterStart(t) ||
               (t == AsmToken::L_START_COPY_SHADER && !inCopyShader);
    }

    // --- Header and footer ---
    bool HeaderItem();
    bool FooterItem();
    bool FloatConstantLine();
    bool IntegerConstantLine();
    bool FloatComment();
    bool OptionalSwizzle(uint32_t comp[4], bool* given);

    // --- CF ---
    bool CfInstruction();
    bool CfProps();
    bool AluClauseInstruction();
    bool FetchClauseInstruction(bool tex);
    bool ExportInstruction();
    bool MemoryInstruction();
    bool VecPtr(bool indexed, uint32_t* base, uint32_t* indexGpr, uint32_t* compMask);
    void EmitCfWord(uint32_t inst, uint32_t cond, uint32_t cfConst, uint32_t callCount);
    void CfFlags(IsaField eop, IsaField vpm, IsaField wqm, IsaField barrier, uint32_t* w);
    void EndCf();

    // --- ALU ---
    bool AluGroup();
    bool ScalarOp();
    bool RegSel(AsmOperand& r, bool* literal, uint32_t* literalValue);
    bool Register(AsmOperand& r);
    bool SrcReg(AsmOperand& r);
    void SetLiteralChannel(uint32_t value, int32_t channel);
    void EncodeOp(uint32_t slot, uint32_t opcode, bool op0, bool op3);
    void FlushGroup();

    // --- Fetch ---
    bool VecReg(AsmOperand& r);
    bool TexInst();
    bool VtxInst();
    void MarkTexture(uint32_t resource, uint32_t sampler);

    AsmBuilder& b_;
    // Not owned: pending CF properties, the words and literals of the open ALU group, and the
    // current ALU and fetch operands.
    AsmParserState& st_;
    const IsaFieldCodec& a_;
    AsmLexValue la_;
    bool have_ = false;
    uint32_t lastLine_ = 1;
    // 0 when the next error will be printed, 3 right after an error; in between, messages are held
    // back.
    int errStatus_ = 0;
    // Counts printed errors only; errors met while messages are held back do not add to it.
    int errors_ = 0;
    bool refused_ = false;
    uint32_t refusedLine_ = 0;
    // Set by VecPtr for a mask it cannot express. Run then stops with -1, without a message and
    // without recovery.
    bool maskAbort_ = false;

    // ALU operation flags.
    uint32_t clamp_ = 0, bank_ = 0, updateExec_ = 0, updatePred_ = 0, noWrite_ = 0, omod_ = 0, fog_ = 0;
};

// ---------------------------------------------------------------------------
// Program

int Parser::Run() {
    // Phases move from header to CF to footer; only the copy-shader token or an error leads back
    // to kCf. The result is the number of printed errors (0 for none), 1 when recovery hit the end
    // of the text, or -1 for a mask that VecPtr rejected.
    enum Phase { kHeader, kCf, kFooter } phase = kHeader;
    bool copy = false;
    bool haveCf = false;
    for (;;) {
        const AsmToken t = Peek().token;
        if (t == AsmToken::End) break;
        bool ok;
        if (phase == kHeader && IsHeaderStart(t)) {
            ok = HeaderItem();
        } else if (IsCfStart(t) && phase != kFooter) {
            // Set before the instruction is parsed, so header lines are shut out from here on even
            // if it fails.
            phase = kCf;
            ok = CfInstruction();
            if (ok) haveCf = true;
        } else if (phase != kHeader && IsFooterStart(t)) {
            // A footer line closes the CF part: a CF instruction after it is an error, unless a
            // copy shader starts or an error sets the phase back.
            phase = kFooter;
            ok = FooterItem();
        } else if (phase != kHeader && t == AsmToken::L_START_COPY_SHADER && !copy && haveCf) {
            // The copy shader needs at least one CF instruction before it and can start once.
            // haveCf begins again from false, so a copy shader without instructions is caught
            // after the loop.
            Take();
            copy = true;
            b_.copyShader = 1;
            phase = kCf;
            haveCf = false;
            ok = true;
        } else {
            ok = false;
        }
        // Must be tested before `ok`: VecPtr has returned false as well, and Recover would
        // otherwise resume the parse.
        if (maskAbort_) return -1;
        if (!ok) {
            if (Recover(copy) != 0) return 1;
            // The failed line counts as a CF instruction. Footer lines may follow it, and the
            // check after the loop does not add a second error for the same part.
            phase = kCf;
            haveCf = true;
        }
    }
    if (!haveCf) {
        // A part without CF instructions: the error stands in for one.
        if (Recover(copy) != 0) return 1;
    }
    return errors_;
}

// Works like the error handling of a yacc parser. State 0 prints and counts, 1 and 2 stay silent,
// and 3 means that no token was taken since the last error, so the token at hand is dropped;
// otherwise it would fail again for ever. Example: an error sets 3, the parser resumes at a CF
// token and takes it (2), and the next token fails: no second message appears, and the state is 3
// again.
int Parser::Recover(bool inCopyShader) {
    if (errStatus_ == 0) {
        const uint32_t line = refused_ ? refusedLine_ : Peek().line;
        AsmPrintf(b_, "Error: TAM0Asm(%d): parse error\n", static_cast<int>(line));
        ++errors_;
    } else if (errStatus_ == 3) {
        if (Peek().token == AsmToken::End) return 1;
        Discard();
    }
    refused_ = false;
    errStatus_ = 3;
    b_.swizzleMode = 0;
    // Drops what the failed line left half built; otherwise its ALU words and literals would go
    // out with the next group.
    st_.groupWords.clear();
    st_.literalCount = 0;
    st_.cf = AsmCfPending{};
    while (!AcceptableAfterCf(Peek().token, inCopyShader)) Discard();
    return 0;
}

// ---------------------------------------------------------------------------
// Header and footer

bool Parser::FloatComment() {
    // The part after the comma is the readable form of a constant already given as an integer. It
    // is checked for its form and then dropped, so changing it alone changes nothing in the
    // program. A minus sign comes as a token of its own.
    if (!AtPunct(',')) return true;
    Take();
    if (AtPunct('-')) Take();
    if (At(AsmToken::FLOAT_LITERAL) || At(AsmToken::FLOAT_SPECIAL)) {
        Take();
        return true;
    }
    return false;
}

// Without a swizzle, comp keeps what the caller put there, which is how a preset of 0, 1, 2, 3
// survives; the result is true either way. With one, byte i of the packed value becomes comp[i].
bool Parser::OptionalSwizzle(uint32_t comp[4], bool* given) {
    if (given != nullptr) *given = false;
    if (PeekSwizzle().token != AsmToken::VEC_SWIZ) return true;
    const uint32_t packed = Take().value;
    for (int i = 0; i < 4; ++i) comp[i] = (packed >> (8 * i)) & 0xFFu;
    if (given != nullptr) *given = true;
    return true;
}

// The line gives register, channel, three numbers for the record and the value in brackets. It
// counts only after a shader type line has selected a block and an L_DEP line has declared the
// float records; otherwise the complete line is refused.
bool Parser::FloatConstantLine() {
    AsmLexValue reg, chan, k1, k2, k3, value;
    if (!Expect(AsmToken::CFILE_REG, &reg) || !Expect(AsmToken::CHAN, &chan) || !ExpectPunct('=') ||
        !Expect(AsmToken::INTEGER_LITERAL, &k1) || !ExpectPunct(',') || !Expect(AsmToken::INTEGER_LITERAL, &k2) ||
        !ExpectPunct(',') || !Expect(AsmToken::INTEGER_LITERAL, &k3) || !ExpectPunct(',') || !ExpectPunct('(') ||
        !Expect(AsmToken::INTEGER_LITERAL, &value) || !FloatComment() || !ExpectPunct(')')) {
        return false;
    }
    sc::ShaderInfo* block = SelectedBlock(b_);
    if (!b_.internalSelected || block == nullptr || !b_.internalDeclaredSet[0]) return Refuse();
    sc::InternalConstRecord r;
    // Register tokens number these constants from 256, so a token value of 260 is record index 4.
    r.index = reg.value - 256u;
    r.channel = chan.value;
    r.kind = k1.value;
    r.sourceType = k2.value;
    r.sourceChannel = k3.value;
    r.value = value.value;
    if (!block->AddInternalRecord(sc::ConstList::Float, r)) return Refuse();
    return true;
}

// Three sources share one record type: an immediate integer, a channel of a constant register, or
// an element of a constant buffer. Only the fields of the form at hand are set; the others keep
// the record's defaults. As with float constants, earlier lines must have selected the block and
// declared its integer records.
bool Parser::IntegerConstantLine() {
    AsmLexValue reg, chan;
    if (!Expect(AsmToken::INT_REG, &reg) || !Expect(AsmToken::CHAN, &chan)) return false;
    sc::InternalConstRecord r;
    r.index = reg.value;
    r.channel = chan.value;
    const AsmToken t = Peek().token;
    if (t == AsmToken::L_EsrcType_int_const) {
        r.kind = Take().value;
        AsmLexValue v;
        if (!ExpectPunct('=') || !Expect(AsmToken::INTEGER_LITERAL, &v)) return false;
        r.value = v.value;
    } else if (t == AsmToken::L_EsrcLoop) {
        r.kind = Take().value;
        AsmLexValue c, cc;
        if (!Expect(AsmToken::CFILE_REG, &c) || !Expect(AsmToken::CHAN, &cc)) return false;
        r.sourceChannel = cc.value;
        r.sourceNumber = c.value - 256u;
    } else if (t == AsmToken::L_EsrcTypeCB) {
        r.kind = Take().value;
        AsmLexValue buffer, index, cc;
        if (!Expect(AsmToken::L_CB) || !Expect(AsmToken::INTEGER_LITERAL, &buffer) || !ExpectPunct('[') ||
            !Expect(AsmToken::INTEGER_LITERAL, &index) || !ExpectPunct(']') || !Expect(AsmToken::CHAN, &cc)) {
            return false;
        }
        // In this form sourceNumber holds the buffer and sourceType the element index, so what
        // these fields mean depends on kind.
        r.sourceNumber = buffer.value;
        r.sourceType = index.value;
        r.sourceChannel = cc.value;
    } else {
        return false;
    }
    sc::ShaderInfo* block = SelectedBlock(b_);
    if (!b_.internalSelected || block == nullptr || !b_.internalDeclaredSet[1]) return Refuse();
    if (!block->AddInternalRecord(sc::ConstList::Int, r)) return Refuse();
    return true;
}

bool Parser::HeaderItem() {
    const AsmToken t = Peek().token;
    AsmLexValue v;
    switch (t) {
        case AsmToken::L_DEP: {
            const uint32_t dep = Take().value;
            if (!ExpectPunct('=') || !Expect(AsmToken::INTEGER_LITERAL, &v)) return false;
            // A number flagged as overflowing is refused before it can serve as a record count.
            if (v.overflow || !AllocAsmTypeArrays(b_, dep, v.value)) return Refuse();
            return true;
        }
        case AsmToken::L_SHADER_TYPE:
            Take();
            if (!ExpectPunct('=') || !Expect(AsmToken::INTEGER_LITERAL, &v)) return false;
            // Only the four core shader types have a block to fill.
            if (v.overflow || v.value > kAsmCompute) return Refuse();
            SelectAsmShaderType(b_, v.value);
            return true;
        case AsmToken::L_TARGET_CHIP:
            Take();
            if (!ExpectPunct('=') || !Expect(AsmToken::L_CHAR, &v)) return false;
            // EncodeOp reads this letter for each ALU operation. Header lines end at the first CF
            // instruction, so it cannot change midway through the program.
            b_.chip = static_cast<char>(v.value);
            return true;
        case AsmToken::CFILE_REG: return FloatConstantLine();
        case AsmToken::INT_REG: return IntegerConstantLine();
        default: return false;
    }
}

// Keeps the keyword in `head`, since its value is still needed after more tokens have been
// scanned. Stream and output lines fill the vertex block only when the vertex type is selected,
// while input and mask lines write to their block whatever type is selected. If that block is
// missing, such a line is still checked for syntax but stores nothing.
bool Parser::FooterItem() {
    const AsmLexValue head = Take();
    sc::ShaderInfo* vertex = b_.shaderType == kAsmVertex ? b_.blocks[kAsmVertex] : nullptr;
    AsmLexValue v[4];
    switch (head.token) {
        case AsmToken::L_STREAM_STRIDE: {
            if (!ExpectPunct('=') || !ExpectPunct('(')) return false;
            for (int i = 0; i < 4; ++i) {
                if ((i > 0 && !ExpectPunct(',')) || !Expect(AsmToken::INTEGER_LITERAL, &v[i])) return false;
            }
            if (!ExpectPunct(')')) return false;
            for (uint32_t i = 0; i < 4 && vertex != nullptr; ++i) {
                vertex->SetWord(sc::vertex_siw::StreamOutStride + i, v[i].value);
            }
            return true;
        }
        case AsmToken::L_STREAM: {
            AsmLexValue n;
            if (!Expect(AsmToken::INTEGER_LITERAL, &n) || !ExpectPunct(':') || !Expect(AsmToken::L_INDEX) ||
                !ExpectPunct('=') || !Expect(AsmToken::INTEGER_LITERAL, &v[0]) || !ExpectPunct(',') ||
                !Expect(AsmToken::L_MEMOFFSET) || !ExpectPunct('=') || !Expect(AsmToken::INTEGER_LITERAL, &v[1]) ||
                !ExpectPunct(',') || !Expect(AsmToken::L_OUTPUTSLOT) || !ExpectPunct('=') ||
                !Expect(AsmToken::INTEGER_LITERAL, &v[2]) || !ExpectPunct(',') || !Expect(AsmToken::L_WRITE) ||
                !ExpectPunct('=') || !Expect(AsmToken::INTEGER_LITERAL, &v[3])) {
                return false;
            }
            // Each declaration takes four consecutive words, so n = 2 fills words 8 to 11 of the
            // table. The range is checked even when there is no block to fill.
            if (n.overflow || n.value >= sc::vertex_siw::StreamOutDeclCapacity) return Refuse();
            for (uint32_t i = 0; i < 4 && vertex != nullptr; ++i) {
                vertex->SetWord(sc::vertex_siw::StreamOutDecls + 4 * n.value + i, v[i].value);
            }
            return true;
        }
        case AsmToken::L_VOUT: {
            AsmLexValue slot, usage, index;
            uint32_t comp[4] = {0, 1, 2, 3};
            if (!Expect(AsmToken::INTEGER_LITERAL, &slot) || !ExpectPunct('=') || !Expect(AsmToken::L_Usage, &usage) ||
                !Expect(AsmToken::INTEGER_LITERAL, &index) || !OptionalSwizzle(comp, nullptr)) {
                return false;
            }
            if (vertex != nullptr) {
                namespace vw = sc::vertex_siw;
                // The count word doubles as the index of the next free record. A full table
                // refuses the line, so the write cannot run into the words behind it.
                const uint32_t count = vertex->Word(vw::OutputCount);
                if (count >= vw::OutputCapacity) return Refuse();
                const uint32_t base = vw::Outputs + count * vw::OutputRecordWords;
                // Usage goes into byte 0, its index into byte 1 and the slot into byte 2: usage 5,
                // index 0 and slot 2 give 0x00020005.
                vertex->SetWord(base,
                                (usage.value & 0xFFu) | ((index.value & 0xFFu) << 8) | ((slot.value & 0xFFu) << 16));
                // The select 7 of '_' is stored as 8 in the block, so "xy__" becomes 0, 1, 8, 8.
                for (uint32_t i = 0; i < 4; ++i) vertex->SetWord(base + 1 + i, comp[i] == 7 ? 8 : comp[i]);
                vertex->SetWord(vw::OutputCount, count + 1);
            }
            return true;
        }
        case AsmToken::L_VIN: {
            AsmLexValue reg, usage, index, vreg;
            if (!Expect(AsmToken::GPR_REG, &reg) || !ExpectPunct('=') || !Expect(AsmToken::L_Usage, &usage) ||
                !Expect(AsmToken::INTEGER_LITERAL, &index) || !Expect(AsmToken::L_ORIGINAL) ||
                !Expect(AsmToken::V_REG, &vreg)) {
                return false;
            }
            namespace vw = sc::vertex_siw;
            sc::ShaderInfo* vb = b_.blocks[kAsmVertex];
            if (vb != nullptr) {
                const uint32_t count = vb->Word(vw::InputCount);
                if (count >= vw::InputCapacity) return Refuse();
                // Four bytes from the low end: usage, index, GPR and the original V register, each
                // cut to 8 bits.
                vb->SetWord(vw::Inputs + count * vw::InputRecordWords,
                            (usage.value & 0xFFu) | ((index.value & 0xFFu) << 8) | ((reg.value & 0xFFu) << 16) |
                                ((vreg.value & 0xFFu) << 24));
                vb->SetWord(vw::InputCount, count + 1);
            }
            return true;
        }
        case AsmToken::L_IN: {
            AsmLexValue reg, usage, index, vreg, def;
            uint32_t comp[4] = {0, 1, 2, 3};
            if (!Expect(AsmToken::GPR_REG, &reg) || !ExpectPunct('=') || !Expect(AsmToken::L_Usage, &usage) ||
                !Expect(AsmToken::INTEGER_LITERAL, &index) || !Expect(AsmToken::V_REG, &vreg) ||
                !OptionalSwizzle(comp, nullptr) || !Expect(AsmToken::L_DEFAULT_VAL, &def)) {
                return false;
            }
            // Bits 24 and 25 take the default value, bits 26 to 29 the flags that follow in any
            // order. Usage 5, index 0, register 1 and default 2 with L_FLAT give 0x06010005.
            uint32_t word = (usage.value & 0xFFu) | ((index.value & 0xFFu) << 8) | ((reg.value & 0xFFu) << 16) |
                            ((def.value & 3u) << 24);
            for (;;) {
                const AsmToken t = Peek().token;
                if (t == AsmToken::L_FLAT) {
                    word |= 1u << 26;
                } else if (t == AsmToken::L_CENTROID) {
                    word |= 1u << 27;
                } else if (t == AsmToken::L_LINEAR) {
                    word |= 1u << 28;
                } else if (t == AsmToken::L_SAMPLE) {
                    word |= 1u << 29;
                } else {
                    break;
                }
                Take();
            }
            namespace pw = sc::pixel_siw;
            sc::ShaderInfo* p = b_.blocks[kAsmPixel];
            if (p != nullptr) {
                const uint32_t count = p->Word(pw::InputCount);
                if (count >= pw::InputCapacity) return Refuse();
                const uint32_t base = pw::Inputs + count * pw::InputRecordWords;
                p->SetWord(base, word);
                for (uint32_t i = 0; i < 4; ++i) p->SetWord(base + 1 + i, comp[i] == 7 ? 8 : comp[i]);
                p->SetWord(pw::InputCount, count + 1);
            }
            return true;
        }
        case AsmToken::L_CBOUTPUT: {
            AsmLexValue n, value;
            if (!Expect(AsmToken::INTEGER_LITERAL, &n) || !Expect(AsmToken::L_ENABLE) || !ExpectPunct('=') ||
                !Expect(AsmToken::INTEGER_LITERAL, &value)) {
                return false;
            }
            sc::ShaderInfo* p = b_.blocks[kAsmPixel];
            // Eight 4-bit fields fill the word, so a number above 7 has no place in it and is
            // ignored. The old field is cleared first, so a later line for the same number wins.
            // Number 2 with value 15 sets bits 8 to 11.
            if (p != nullptr && !n.overflow && n.value < 8) {
                const uint32_t shift = 4 * n.value;
                const uint32_t word = p->Word(sc::pixel_siw::CbShaderMask);
                p->SetWord(sc::pixel_siw::CbShaderMask, (word & ~(0xFu << shift)) | ((value.value & 0xFu) << shift));
            }
            return true;
        }
        case AsmToken::L_RES_AFFECT_ALPHA: {
            AsmLexValue n, value;
            if (!ExpectPunct('[') || !Expect(AsmToken::INTEGER_LITERAL, &n) || !ExpectPunct(']') || !ExpectPunct('=') ||
                !Expect(AsmToken::INTEGER_LITERAL, &value)) {
                return false;
            }
            if (n.overflow || n.value >= 4) return Refuse();
            sc::ShaderInfo* p = b_.blocks[kAsmPixel];
            if (p != nullptr) p->SetWord(sc::siw::ResourcesAffectAlphaOutput + n.value, value.value);
            return true;
        }
        case AsmToken::L_DEP: {
            if (!ExpectPunct('=') || !Expect(AsmToken::INTEGER_LITERAL, &v[0])) return false;
            if (v[0].overflow || !AllocAsmTypeArrays(b_, head.value, v[0].value)) return Refuse();
            return true;
        }
        case AsmToken::L_PHDR:
        case AsmToken::L_VHDR:
        case AsmToken::L_GHDR:
        case AsmToken::L_CHDR: {
            if (!ExpectPunct('=') || !Expect(AsmToken::INTEGER_LITERAL, &v[0])) return false;
            // The token's value is the keyword number by which the setter finds its field. Exactly
            // one of the four tests holds.
            if (head.token == AsmToken::L_PHDR) SetProgramInfoField(b_, head.value, v[0].value);
            if (head.token == AsmToken::L_VHDR) SetVertexProgramInfoField(b_, head.value, v[0].value);
            if (head.token == AsmToken::L_GHDR) SetGeometryProgramInfoField(b_, head.value, v[0].value);
            if (head.token == AsmToken::L_CHDR) SetComputeProgramInfoField(b_, head.value, v[0].value);
            return true;
        }
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Control flow

bool Parser::CfProps() {
    // Collects properties in any order until a token that is none of them, which stays for the
    // caller; having no properties at all is fine. Everything lands in st_.cf, which CfInstruction
    // cleared beforehand, and the instruction then encodes the fields that its word has.
    AsmCfPending& cf = st_.cf;
    for (;;) {
        const AsmToken t = Peek().token;
        switch (t) {
            case AsmToken::L_END_OF_PROGRAM:
                cf.endOfProgram = 1;
                Take();
                break;
            case AsmToken::NO_BARRIER:
                cf.noBarrier = 1;
                Take();
                break;
            case AsmToken::L_WHOLE_QUAD_MODE:
            case AsmToken::VTX_WHOLE_QUAD:
                cf.wholeQuadMode = 1;
                Take();
                break;
            case AsmToken::L_VALID_PIXEL_MODE:
                cf.validPixelMode = 1;
                Take();
                break;
            case AsmToken::CF_EXPORT_BRSTCNT: cf.burstCount = Take().value; break;
            case AsmToken::CF_POPCNT: cf.popCount = Take().value; break;
            // Kept in 64 bits so that the clause methods can refuse an address above 32 bits
            // instead of encoding its low part.
            case AsmToken::CF_ADDR: cf.addr = Take().wide; break;
            case AsmToken::L_USES_WATERFALL:
                cf.usesWaterfall = 1;
                Take();
                break;
            case AsmToken::CF_EXPORT_ESIZE: {
                Take();
                AsmLexValue n;
                if (!Expect(AsmToken::L_COUNT, &n)) return false;
                cf.elemSize = n.value;
                break;
            }
            case AsmToken::L_ARRAY_SIZE: {
                Take();
                AsmLexValue n, m;
                // A single count gives the array size alone. The bracketed form sets both sizes
                // and stores the second less one: (16,4) gives 16 and 3.
                if (At(AsmToken::L_COUNT)) {
                    cf.arraySize = Take().value;
                } else if (ExpectPunct('(') && Expect(AsmToken::INTEGER_LITERAL, &n) && ExpectPunct(',') &&
                           Expect(AsmToken::INTEGER_LITERAL, &m) && ExpectPunct(')')) {
                    cf.arraySize = n.value;
                    cf.elemSize = m.value - 1u;
                } else {
                    return false;
                }
                break;
            }
            case AsmToken::L_KCACHE: {
                // There are two sets, chosen by the low bit. The address counts blocks of 16
                // constants: 32-47 gives address 2, span 15 and mode 1, while 32-63 gives address
                // 2, span 31 and mode 2.
                const uint32_t set = Take().value & 1u;
                AsmLexValue bank, first, last;
                if (!ExpectPunct('(') || !Expect(AsmToken::L_CB) || !Expect(AsmToken::INTEGER_LITERAL, &bank) ||
                    !ExpectPunct(':') || !Expect(AsmToken::INTEGER_LITERAL, &first) || !ExpectPunct('-') ||
                    !Expect(AsmToken::INTEGER_LITERAL, &last) || !ExpectPunct(')')) {
                    return false;
                }
                const uint32_t span = last.value - first.value;
                cf.kcacheBank[set] = bank.value;
                cf.kcacheAddr[set] = first.value / 16;
                cf.kcacheMode[set] = span == 15 ? 1 : 2;
                // One entry per distinct pair of buffer and span. With 16 pairs stored, a new one
                // is refused, while a known one still passes.
                if (!AddUniquePair(b_.constantBuffers, &b_.constantBufferCount, kAsmMaxConstantBufferPairs, bank.value,
                                   span)) {
                    return Refuse();
                }
                break;
            }
            default: return true;
        }
    }
}

// The positions come in as arguments because export words keep three of these flags in other
// fields than plain CF words. The barrier is inverted: the listing names its absence and the word
// holds its presence, so it is 1 unless NO_BARRIER was read.
void Parser::CfFlags(IsaField eop, IsaField vpm, IsaField wqm, IsaField barrier, uint32_t* w) {
    const AsmCfPending& cf = st_.cf;
    Or(eop, w, cf.endOfProgram);
    Or(vpm, w, cf.validPixelMode);
    Or(wqm, w, cf.wholeQuadMode);
    Or(barrier, w, cf.noBarrier != 0 ? 0 : 1);
}

// Builds the word pair of the instructions that have no clause, with address and pop count from
// st_.cf. Callers run CfProps before it and EndCf after it, and pass 0 for what an instruction
// lacks.
void Parser::EmitCfWord(uint32_t inst, uint32_t cond, uint32_t cfConst, uint32_t callCount) {
    const AsmCfPending& cf = st_.cf;
    uint32_t w[4] = {0, 0, 0, 0};
    Or(F::CF_ADDR, w, static_cast<uint32_t>(cf.addr));
    Or(F::CF_POP_COUNT, w, cf.popCount);
    Or(F::CF_CF_CONST, w, cfConst);
    Or(F::CF_COND, w, cond);
    Or(F::CF_CALL_COUNT, w, callCount);
    Or(F::CF_CF_INST, w, inst);
    CfFlags(F::CF_END_OF_PROGRAM, F::CF_VALID_PIXEL_MODE, F::CF_WHOLE_QUAD_MODE, F::CF_BARRIER, w);
    EmitCheckedDword(b_, w[0]);
    EmitCheckedDword(b_, w[1]);
}

// Must come after the last use of st_.cf, which is reset here. instCount also grows with ALU
// groups and fetches, cfInstCount only with CF instructions.
void Parser::EndCf() {
    ++b_.instCount;
    ++b_.cfInstCount;
    st_.cf = AsmCfPending{};
}

// Dispatches on the first token but leaves it in place, so that each branch can read the opcode
// from its value. The reset keeps the properties of an earlier line out of this one.
bool Parser::CfInstruction() {
    st_.cf = AsmCfPending{};
    const AsmToken t = Peek().token;
    switch (t) {
        case AsmToken::CF_ALU: return AluClauseInstruction();
        case AsmToken::CF_TEX: return FetchClauseInstruction(true);
        case AsmToken::CF_VTX: return FetchClauseInstruction(false);
        case AsmToken::CF_EXPORT: return ExportInstruction();
        case AsmToken::CF_MEM: return MemoryInstruction();
        case AsmToken::CF_INST_REP:
        case AsmToken::CF_INST_ENDREP: {
            const uint32_t inst = Take().value;
            AsmLexValue reg;
            if (!Expect(AsmToken::INT_REG, &reg) || !CfProps()) return false;
            // One bit per integer register: register 37 sets bit 5 of word 1. The bound keeps the
            // write inside the eight words.
            if (reg.wide < 256) b_.intConstUsed[reg.wide / 32] |= 1u << (reg.wide % 32);
            EmitCfWord(inst, 0, reg.value, 0);
            EndCf();
            return true;
        }
        case AsmToken::CF_POP: {
            const uint32_t inst = Take().value;
            AsmLexValue n;
            if (!Expect(AsmToken::L_COUNT, &n) || !CfProps()) return false;
            // Assigned after CfProps, so the instruction's own count wins over a pop-count
            // property.
            st_.cf.popCount = n.value;
            EmitCfWord(inst, 0, 0, 0);
            EndCf();
            return true;
        }
        case AsmToken::CF_JUMP: {
            const uint32_t inst = Take().value;
            AsmLexValue kind, cfConst;
            if (!Expect(AsmToken::CND) || !ExpectPunct('(') || !Expect(AsmToken::CND_KIND1, &kind) ||
                !ExpectPunct(')') || !Expect(AsmToken::L_CF_CONST) || !Expect(AsmToken::L_COUNT, &cfConst) ||
                !CfProps()) {
                return false;
            }
            // The constant goes into the same CF_CONST field that CF_INST_REP fills with its
            // register number.
            EmitCfWord(inst, kind.value, cfConst.value, 0);
            EndCf();
            return true;
        }
        case AsmToken::CF_INST_CALL: {
            const uint32_t inst = Take().value;
            AsmLexValue n;
            if (!Expect(AsmToken::L_CALL_COUNT) || !Expect(AsmToken::L_COUNT, &n) || !CfProps()) return false;
            EmitCfWord(inst, 0, 0, n.value);
            EndCf();
            return true;
        }
        case AsmToken::L_CF_INST: {
            const uint32_t inst = Take().value;
            if (!CfProps()) return false;
            EmitCfWord(inst, 0, 0, 0);
            EndCf();
            return true;
        }
        default: return false;
    }
}

// Address and count come from the text, so the CF word can be written before any group is parsed.
// The groups then go into a clause buffer of their own, apart from the CF stream.
bool Parser::AluClauseInstruction() {
    const uint32_t inst = Take().value;
    AsmLexValue addr, count;
    if (!ExpectPunct(':') || !Expect(AsmToken::CF_ADDR, &addr) || !Expect(AsmToken::CF_COUNT, &count)) {
        return false;
    }
    AsmCfPending& cf = st_.cf;
    cf.addr = addr.wide;
    if (!CfProps()) return false;
    // The count must fit its field; an address beyond the ALU ADDR field lies past the
    // largest program, which the driver refuses by its size.
    const IsaFieldPos countPos = a_.Position(F::CF_ALU_COUNT);
    // The field holds count - 1, so 0 cannot be expressed and 2^width is the largest count. If the
    // field had 7 bits, 128 would be stored as 127 and 129 refused. The wide values are compared,
    // before anything is cut to 32 bits.
    if (cf.addr > 0xFFFFFFFFu || count.wide == 0 || count.wide > (uint64_t{1} << countPos.width)) {
        return Refuse();
    }
    uint32_t w[4] = {0, 0, 0, 0};
    Or(F::CF_ALU_ADDR, w, static_cast<uint32_t>(cf.addr));
    Or(F::CF_ALU_KCACHE_BANK0, w, cf.kcacheBank[0]);
    Or(F::CF_ALU_KCACHE_BANK1, w, cf.kcacheBank[1]);
    Or(F::CF_ALU_KCACHE_MODE0, w, cf.kcacheMode[0]);
    Or(F::CF_ALU_KCACHE_MODE1, w, cf.kcacheMode[1]);
    Or(F::CF_ALU_KCACHE_ADDR0, w, cf.kcacheAddr[0]);
    Or(F::CF_ALU_KCACHE_ADDR1, w, cf.kcacheAddr[1]);
    Or(F::CF_ALU_COUNT, w, count.value - 1u);
    Or(F::CF_ALU_USES_WATERFALL, w, cf.usesWaterfall);
    Or(F::CF_ALU_CF_INST, w, inst);
    Or(F::CF_ALU_WHOLE_QUAD_MODE, w, cf.wholeQuadMode);
    Or(F::CF_ALU_BARRIER, w, cf.noBarrier != 0 ? 0 : 1);
    EmitCheckedDword(b_, w[0]);
    EmitCheckedDword(b_, w[1]);
    // Saved because EndCf clears st_.cf, to which `cf` refers.
    const uint64_t clauseAddr = cf.addr;
    EndCf();
    OpenClause(b_, AsmClauseKind::Alu, clauseAddr, count.value);
    // A clause needs at least one group. The integer that opens each group also steers the loop:
    // the first other token ends the clause and is left for Run.
    if (!At(AsmToken::INTEGER_LITERAL)) return false;
    while (At(AsmToken::INTEGER_LITERAL)) {
        if (!AluGroup()) return false;
    }
    // Only this call turns the buffered words into a record, so it must follow the last group. A
    // failure to store is refused like a bad line.
    if (!NewAsmInstNode(b_)) return Refuse();
    return true;
}

// Takes the same course as the ALU clause with a plain CF word. `tex` chooses the parser for the
// whole body, so one clause cannot mix texture and vertex fetches. The count is stored less one: 3
// fetches are written as 2.
bool Parser::FetchClauseInstruction(bool tex) {
    const uint32_t inst = Take().value;
    AsmLexValue addr, count;
    if (!ExpectPunct(':') || !Expect(AsmToken::CF_ADDR, &addr) || !Expect(AsmToken::CF_COUNT, &count)) {
        return false;
    }
    AsmCfPending& cf = st_.cf;
    cf.addr = addr.wide;
    if (!CfProps()) return false;
    const IsaFieldPos countPos = a_.Position(F::CF_COUNT);
    if (cf.addr > 0xFFFFFFFFu || count.wide == 0 || count.wide > (uint64_t{1} << countPos.width)) {
        return Refuse();
    }
    uint32_t w[4] = {0, 0, 0, 0};
    Or(F::CF_ADDR, w, static_cast<uint32_t>(cf.addr));
    Or(F::CF_COUNT, w, count.value - 1u);
    Or(F::CF_CF_INST, w, inst);
    CfFlags(F::CF_END_OF_PROGRAM, F::CF_VALID_PIXEL_MODE, F::CF_WHOLE_QUAD_MODE, F::CF_BARRIER, w);
    EmitCheckedDword(b_, w[0]);
    EmitCheckedDword(b_, w[1]);
    const uint64_t clauseAddr = cf.addr;
    EndCf();
    OpenFetchClause(b_, clauseAddr, count.value);
    if (!At(AsmToken::INTEGER_LITERAL)) return false;
    while (At(AsmToken::INTEGER_LITERAL)) {
        if (!(tex ? TexInst() : VtxInst())) return false;
    }
    if (!NewAsmInstNode(b_)) return Refuse();
    return true;
}

// EXPORT_REG carries its kind in the upper 16 bits and its number in the low byte. The swizzle is
// optional and defaults to 0, 1, 2, 3; unlike a memory instruction, an export encodes a select for
// each channel.
bool Parser::ExportInstruction() {
    const uint32_t inst = Take().value;
    AsmLexValue reg, gpr;
    uint32_t comp[4] = {0, 1, 2, 3};
    if (!ExpectPunct(':') || !Expect(AsmToken::EXPORT_REG, &reg) || !ExpectPunct(',') ||
        !Expect(AsmToken::GPR_REG, &gpr) || !OptionalSwizzle(comp, nullptr) || !CfProps()) {
        return false;
    }
    const AsmCfPending& cf = st_.cf;
    const uint32_t kind = reg.value >> 16;
    const uint32_t n = reg.value & 0xFFu;
    // The burst count is the number of registers after the first, so number 0 with burst 2 passes
    // 0 and 2 as the ends of the range. This runs before the word is emitted, so a refused line
    // adds nothing to the CF stream.
    if (kind == 0 && !AddUniquePixelOutputRange(b_, n, n + (cf.burstCount & 0xFu))) return Refuse();
    uint32_t w[4] = {0, 0, 0, 0};
    // Numbers of kind 1 start at 60 in the array base: number 1 gives 61.
    Or(F::CF_EXPORT_ARRAY_BASE, w, kind == 1 ? n + 60 : n);
    Or(F::CF_EXPORT_TYPE, w, kind);
    Or(F::CF_EXPORT_RW_GPR, w, gpr.value);
    Or(F::CF_EXPORT_ELEM_SIZE, w, cf.elemSize);
    Or(F::CF_EXPORT_SRC_SEL_X, w, comp[0]);
    Or(F::CF_EXPORT_SRC_SEL_Y, w, comp[1]);
    Or(F::CF_EXPORT_SRC_SEL_Z, w, comp[2]);
    Or(F::CF_EXPORT_SRC_SEL_W, w, comp[3]);
    Or(F::CF_EXPORT_BURST_COUNT, w, cf.burstCount);
    Or(F::CF_EXPORT_CF_INST, w, inst);
    CfFlags(F::CF_END_OF_PROGRAM, F::CF_EXPORT_VALID_PIXEL_MODE, F::CF_EXPORT_WHOLE_QUAD_MODE, F::CF_EXPORT_BARRIER, w);
    EmitCheckedDword(b_, w[0]);
    EmitCheckedDword(b_, w[1]);
    EndCf();
    return true;
}

// Reads the pointer with its base, plus an index register when `indexed`, then the mask of
// channels. The index register's channel must be in the text but is not handed back. With no mask
// after the bracket the selects stay 0, 1, 2, 3 and the result is 15.
bool Parser::VecPtr(bool indexed, uint32_t* base, uint32_t* indexGpr, uint32_t* compMask) {
    AsmLexValue constant;
    if (!Expect(AsmToken::L_VEC_PTR) || !ExpectPunct('[') || !Expect(AsmToken::INTEGER_LITERAL, &constant)) {
        return false;
    }
    *base = constant.value;
    *indexGpr = 0;
    if (indexed) {
        AsmLexValue gpr;
        if (!ExpectPunct('+') || !Expect(AsmToken::GPR_REG, &gpr) || !Expect(AsmToken::CHAN)) return false;
        *indexGpr = gpr.value;
    }
    if (!ExpectPunct(']')) return false;
    // DstMask: a channel, or a swizzle whose selects stand in their own positions.
    uint32_t sel[4] = {0, 1, 2, 3};
    const AsmLexValue& next = PeekSwizzle();
    if (next.token == AsmToken::CHAN) {
        sel[0] = Take().value;
        sel[1] = sel[2] = sel[3] = 7;
    } else if (next.token == AsmToken::VEC_SWIZ) {
        const uint32_t packed = Take().value;
        for (int i = 0; i < 4; ++i) sel[i] = (packed >> (8 * i)) & 0xFFu;
        // A mask can only keep or drop a channel, so the constants '0' and '1' (selects 4 and 5)
        // cannot be expressed and stop the whole parse.
        for (int i = 0; i < 4; ++i) {
            if (sel[i] > 3 && sel[i] != 7) {
                maskAbort_ = true;
                return false;
            }
        }
        // Neighbouring selects must rise from left to right, and a repeated one ends the mask.
        // "xyyy" keeps x and y and gives 3, "x_z_" gives 5, and "yx__" stops the parse.
        for (int i = 0; i < 3; ++i) {
            if (sel[i] == 7) continue;
            if (sel[i] > sel[i + 1]) {
                maskAbort_ = true;
                return false;
            }
            if (sel[i] == sel[i + 1]) {
                for (int k = i + 1; k < 4; ++k) sel[k] = 7;
                break;
            }
        }
    }
    uint32_t mask = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        if (sel[c] == c) mask |= 1u << c;
    }
    *compMask = mask;
    return true;
}

// Pointer and register may come in either order, and both orders give the same word. The command
// token tells whether the pointer holds an index register, and its value becomes the type field.
bool Parser::MemoryInstruction() {
    const uint32_t inst = Take().value;
    const AsmToken cmdToken = Peek().token;
    if (cmdToken != AsmToken::CF_CMD && cmdToken != AsmToken::CF_CMD_IND) return false;
    const uint32_t type = Take().value;
    const bool indexed = cmdToken == AsmToken::CF_CMD_IND;
    if (!ExpectPunct(':')) return false;
    uint32_t base = 0, indexGpr = 0, compMask = 0;
    AsmLexValue gpr;
    if (At(AsmToken::L_VEC_PTR)) {
        if (!VecPtr(indexed, &base, &indexGpr, &compMask) || !ExpectPunct(',') || !Expect(AsmToken::GPR_REG, &gpr) ||
            !ExpectPunct(',')) {
            return false;
        }
    } else {
        if (!Expect(AsmToken::GPR_REG, &gpr) || !ExpectPunct(',') || !VecPtr(indexed, &base, &indexGpr, &compMask) ||
            !ExpectPunct(',')) {
            return false;
        }
    }
    if (!CfProps()) return false;
    const AsmCfPending& cf = st_.cf;
    // Set only once the whole line has parsed, so a rejected line does not mark the shader.
    if (inst == 36) b_.scratch = 1;
    if (inst == 58) b_.globalMemory = 1;
    uint32_t w[4] = {0, 0, 0, 0};
    Or(F::CF_EXPORT_ARRAY_BASE, w, base);
    Or(F::CF_EXPORT_TYPE, w, type);
    Or(F::CF_EXPORT_RW_GPR, w, gpr.value);
    Or(F::CF_EXPORT_INDEX_GPR, w, indexGpr);
    Or(F::CF_EXPORT_ELEM_SIZE, w, cf.elemSize);
    Or(F::CF_EXPORT_ARRAY_SIZE, w, cf.arraySize);
    // A channel mask, an array size and an index register stand here where ExportInstruction
    // writes its four selects; the remaining fields are common to both.
    Or(F::CF_EXPORT_COMP_MASK, w, compMask);
    Or(F::CF_EXPORT_BURST_COUNT, w, cf.burstCount);
    Or(F::CF_EXPORT_CF_INST, w, inst);
    CfFlags(F::CF_END_OF_PROGRAM, F::CF_EXPORT_VALID_PIXEL_MODE, F::CF_EXPORT_WHOLE_QUAD_MODE, F::CF_EXPORT_BARRIER, w);
    EmitCheckedDword(b_, w[0]);
    EmitCheckedDword(b_, w[1]);
    EndCf();
    return true;
}

// ---------------------------------------------------------------------------
// ALU

void Parser::SetLiteralChannel(uint32_t value, int32_t channel) {
    // Literals follow a group in pairs of words, so x or y needs two words and z or w needs four.
    // A lone literal in z makes the group emit four, the other three being 0.
    const uint32_t c = static_cast<uint32_t>(channel) & 3u;
    st_.literal[c] = value;
    const uint32_t need = c < 2 ? 2 : 4;
    if (st_.literalCount < need) st_.literalCount = need;
}

// Turns a register token into the select number of the ALU word and leaves channel and index to
// the caller. A literal is handed back rather than stored, since the word it belongs in depends on
// the channel that follows. A token that fits no case stays in place.
bool Parser::RegSel(AsmOperand& r, bool* literal, uint32_t* literalValue) {
    *literal = false;
    // A copy, because the L_KC form needs the value after further tokens have overwritten la_.
    const AsmLexValue v = Peek();
    switch (v.token) {
        case AsmToken::GPR_REG:
        case AsmToken::SR_REG:
            Take();
            r.sel = v.value;
            return true;
        case AsmToken::L_RESOURCE_ID:
            Take();
            // These registers are numbered downwards from 127: number 0 is 127 and number 3 is
            // 124. With four of them in use, 123 is the first register below, which is what 127 -
            // numClauseTemps yields elsewhere.
            r.sel = 127u - v.value;
            return true;
        case AsmToken::CFILE_REG:
            Take();
            r.sel = v.value;
            return true;
        case AsmToken::PV_REG:
            Take();
            r.sel = 254;
            return true;
        case AsmToken::L_KC: {
            Take();
            AsmLexValue index;
            if (!ExpectPunct('[') || !Expect(AsmToken::INTEGER_LITERAL, &index) || !ExpectPunct(']')) return false;
            // The offset starts at 128: a token value of 32 with index 3 gives 163.
            r.sel = 128u + v.value + index.value;
            return true;
        }
        case AsmToken::FLOAT_LITERAL:
            Take();
            // A bare float is stored as a truncated integer, so 3.0 gives the word 3. The
            // bracketed form below keeps its integer unchanged and can therefore carry any bit
            // pattern.
            r.sel = 253;
            *literal = true;
            *literalValue = static_cast<uint32_t>(TruncateFloat(BitsToFloat(v.value)));
            return true;
        case AsmToken::Punct:
            if (v.value == '(') {
                Take();
                AsmLexValue value;
                if (!Expect(AsmToken::INTEGER_LITERAL, &value) || !FloatComment() || !ExpectPunct(')')) return false;
                r.sel = 253;
                *literal = true;
                *literalValue = value.value;
                return true;
            }
            return false;
        default: return false;
    }
}

// Operands without a channel in the text come first and return at once; the rest go through RegSel
// and need a channel, with an optional index before it. A channel of -1 marks a discarded result,
// and EncodeOp fills in the slot's own.
bool Parser::Register(AsmOperand& r) {
    const AsmLexValue v = Peek();
    switch (v.token) {
        case AsmToken::PS_REG:
            Take();
            r.sel = 255;
            r.chan = 0;
            return true;
        case AsmToken::INTEGER_LITERAL:
            Take();
            r.sel = 250;
            r.chan = 0;
            return true;
        case AsmToken::FLOAT_SPECIAL: {
            Take();
            const float f = BitsToFloat(v.value);
            // All three values are exact in binary, so comparing with == is reliable here.
            if (f == 0.0f) {
                r.sel = 248;
            } else if (f == 1.0f) {
                r.sel = 249;
            } else if (f == 0.5f) {
                r.sel = 252;
            } else {
                AsmPrintf(b_, "Special constant %f not supported!\n", static_cast<double>(f));
            }
            r.chan = 0;
            return true;
        }
        case AsmToken::WRITE_MASK_INVERT:
            Take();
            // The first register below the clause temporaries. EncodeOp compares with the same
            // expression to recognise a result that is not kept, so the two must stay alike.
            r.sel = 127u - b_.numClauseTemps;
            r.chan = -1;
            return true;
        default: break;
    }
    bool literal;
    uint32_t literalValue = 0;
    if (!RegSel(r, &literal, &literalValue)) return false;
    if (At(AsmToken::REG_INDEX)) {
        r.rel = 1;
        r.indexMode = Take().value;
    }
    AsmLexValue chan;
    if (!Expect(AsmToken::CHAN, &chan)) return false;
    r.chan = static_cast<int32_t>(chan.value);
    if (literal) SetLiteralChannel(literalValue, r.chan);
    return true;
}

// The sign stands outside the bars, so -|r| negates the absolute value, while a minus inside the
// bars does not parse.
bool Parser::SrcReg(AsmOperand& r) {
    bool neg = false;
    bool abs = false;
    if (AtPunct('-')) {
        Take();
        neg = true;
    }
    if (AtPunct('|')) {
        Take();
        abs = true;
    }
    if (!Register(r)) return false;
    if (abs) {
        if (!ExpectPunct('|')) return false;
        r.abs = 1;
    }
    if (neg) {
        // Select 250 has its negative counterpart in 251, so the sign is folded into the select
        // and the neg bit stays clear.
        if (r.sel == 250) {
            r.sel = 251;
        } else {
            r.neg = 1;
        }
    }
    return true;
}

// The words of a group are held back in groupWords until no further operation follows, since only
// then is the last one known and the set of literals complete.
bool Parser::AluGroup() {
    Take(); // the group index of the listing
    if (!At(AsmToken::SCALAR_ASSIGNMENT)) return false;
    while (At(AsmToken::SCALAR_ASSIGNMENT)) {
        if (!ScalarOp()) return false;
    }
    FlushGroup();
    return true;
}

// Parses one operation into st_.alu and the flag members, then encodes it. ALU_OPCODE0 marks
// operations without sources; for ALU_OPCODE the top bit tells the three-source format and is
// removed before encoding.
bool Parser::ScalarOp() {
    const uint32_t slot = Take().value;
    const AsmToken t = Peek().token;
    if (t != AsmToken::ALU_OPCODE && t != AsmToken::ALU_OPCODE0) return false;
    const uint32_t opcode = Take().value;
    const bool op0 = t == AsmToken::ALU_OPCODE0;
    const bool op3 = !op0 && (opcode & 0x80000000u) != 0;
    // Every operation starts from zeroed records; a source the text leaves out reads 248.
    st_.alu = AsmAluWork{};
    for (AsmOperand* o : {&st_.alu.dst, &st_.alu.src[0], &st_.alu.src[1], &st_.alu.src[2]}) {
        *o = AsmOperand{};
        o->chan = 0;
        for (uint32_t& c : o->comp) c = 0;
    }
    for (AsmOperand& s : st_.alu.src) s.sel = 248;
    // These are members, so without the reset a flag of the previous operation would carry over
    // into this one.
    clamp_ = bank_ = updateExec_ = updatePred_ = noWrite_ = omod_ = fog_ = 0;
    // The output modifier stands before the destination in the text, the other modifiers after the
    // last source.
    switch (Peek().token) {
        case AsmToken::OMOD_M2:
            omod_ = 1;
            Take();
            break;
        case AsmToken::OMOD_M4:
            omod_ = 2;
            Take();
            break;
        case AsmToken::OMOD_D2:
            omod_ = 3;
            Take();
            break;
        default: break;
    }
    if (!Register(st_.alu.dst)) return false;
    if (!op0) {
        if (!ExpectPunct(',') || !SrcReg(st_.alu.src[0])) return false;
        uint32_t n = 1;
        while (AtPunct(',')) {
            Take();
            // An operation has at most three sources.
            if (n >= 3) return Refuse();
            if (!SrcReg(st_.alu.src[n++])) return false;
        }
    }
    // Modifiers may come in any order. The first other token ends the operation and stays for
    // AluGroup, which looks for a further slot.
    for (;;) {
        const AsmToken p = Peek().token;
        if (p == AsmToken::ALU_CLAMP) {
            clamp_ = 1;
        } else if (p == AsmToken::UPDATE_EXEC_MASK) {
            updateExec_ = 1;
        } else if (p == AsmToken::L_UPDATE_PRED) {
            updatePred_ = 1;
        } else if (p == AsmToken::L_FOGMERGE) {
            fog_ = 1;
        } else if (p == AsmToken::L_BANK_SWIZZLE) {
            bank_ = Peek().value;
        } else {
            break;
        }
        Take();
    }
    EncodeOp(slot, opcode & 0x7FFFFFFFu, op0, op3);
    return true;
}

// Appends two words to groupWords; nothing reaches the clause yet. The steps build on each other:
// a discarded destination is settled first, then fog merge may replace the destination, and only
// then are index mode and channel derived from it.
void Parser::EncodeOp(uint32_t slotValue, uint32_t opcode, bool op0, bool op3) {
    const bool trans = slotValue == 100;
    // The trans slot has no channel of its own, so 0 stands in where a channel is needed.
    const uint32_t slot = trans ? 0 : (slotValue & 3u);
    // The letters w, m and c choose table B for two fields; any other letter, or none, keeps table
    // A.
    const bool second = b_.chip == 'w' || b_.chip == 'm' || b_.chip == 'c';
    const IsaFieldCodec& op2 = second ? IsaFieldCodec::InstanceB() : a_;
    AsmAluWork& alu = st_.alu;
    AsmOperand& d = alu.dst;
    const uint32_t noDest = 127u - b_.numClauseTemps;
    // A two-source word can switch its write off, so a discarded result becomes register 0 with
    // the write mask clear. Three-source words get no such bit here and keep naming this register,
    // which is 123 with four clause temporaries.
    if (!op3 && d.sel == noDest) {
        d.sel = 0;
        noWrite_ = 1;
    }
    // Fog merge takes its first source as the destination, so a result that was to be discarded is
    // written after all.
    if (fog_ != 0) {
        d = alu.src[0];
        noWrite_ = 0;
    }
    const bool dot4 = !op3 && (opcode == 80 || opcode == 81);
    // Each slot of these opcodes names its own channel, whatever channel the text gives.
    if (dot4) d.chan = static_cast<int32_t>(slot);
    // The word has one index mode for all operands, and the last indexed operand in this order
    // decides it: the third source outranks the destination, which outranks the first two sources.
    const AsmOperand* order[4] = {&alu.src[0], &alu.src[1], &d, &alu.src[2]};
    uint32_t indexMode = 0;
    // The slots of such an operation arrive one by one, but an index mode given in one holds for
    // the later ones too. Slot 0 clears the carried value; mode 2 given in slot 1 is then used in
    // slots 2 and 3 unless they name their own.
    if (dot4) {
        if (slot == 0) st_.dotIndexMode = 0;
        indexMode = st_.dotIndexMode;
    }
    for (const AsmOperand* o : order) {
        if (o->rel != 0) indexMode = o->indexMode;
    }
    if (dot4) st_.dotIndexMode = indexMode;

    uint32_t w[4] = {0, 0, 0, 0};
    // Without sources the word starts from a fixed pattern, takes the slot as channel of both
    // sources and gets no index mode.
    if (op0) {
        w[0] = 0x001FC0FEu;
        Or(F::ALU_SRC0_CHAN, w, slot);
        Or(F::ALU_SRC1_CHAN, w, slot);
    } else {
        const AsmOperand& s0 = alu.src[0];
        const AsmOperand& s1 = alu.src[1];
        Or(F::ALU_SRC0_SEL, w, s0.sel);
        Or(F::ALU_SRC0_REL, w, s0.rel);
        Or(F::ALU_SRC0_CHAN, w, static_cast<uint32_t>(s0.chan));
        Or(F::ALU_SRC0_NEG, w, s0.neg);
        Or(F::ALU_SRC1_SEL, w, s1.sel);
        Or(F::ALU_SRC1_REL, w, s1.rel);
        Or(F::ALU_SRC1_CHAN, w, static_cast<uint32_t>(s1.chan));
        Or(F::ALU_SRC1_NEG, w, s1.neg);
        Or(F::ALU_INDEX_MODE, w, indexMode);
    }
    uint32_t dstGpr = d.sel;
    uint32_t dstChan = d.chan < 0 ? slot : static_cast<uint32_t>(d.chan);
    // For a discarded three-source result in the trans slot. It goes one register lower, so it
    // cannot collide with another slot of the group that discards into noDest: with four
    // temporaries, 122 instead of 123.
    if (trans && d.sel == noDest) {
        dstGpr = 126u - b_.numClauseTemps;
        if (d.chan < 0) dstChan = 0;
    }
    // A result that is not written still names a channel, and that is the slot's own.
    if (!op3 && noWrite_ != 0) dstChan = slot;
    Or(F::ALU_DST_GPR, w, dstGpr);
    Or(F::ALU_DST_REL, w, d.rel);
    Or(F::ALU_DST_CHAN, w, dstChan);
    Or(F::ALU_CLAMP, w, clamp_);
    Or(F::ALU_BANK_SWIZZLE, w, bank_);
    if (!op3) {
        Or(F::ALU_OP2_SRC0_ABS, w, alu.src[0].abs);
        Or(F::ALU_OP2_SRC1_ABS, w, alu.src[1].abs);
        Or(F::ALU_OP2_UPDATE_EXEC_MASK, w, updateExec_);
        Or(F::ALU_OP2_UPDATE_PRED, w, updatePred_);
        Or(F::ALU_OP2_WRITE_MASK, w, noWrite_ != 0 ? 0 : 1);
        Or(F::ALU_OP2_FOG_MERGE, w, fog_);
        Or(op2, F::ALU_OP2_ALU_INST, w, opcode);
        Or(op2, F::ALU_OP2_OMOD, w, omod_);
    } else {
        const AsmOperand& s2 = alu.src[2];
        // The low five bits select the operation. With OMOD_M4 (2), code 16 is written as 18.
        uint32_t inst = opcode & 31u;
        // The three-source form has no OMOD field: three opcodes carry it in the code.
        if (omod_ != 0 && (inst == 12 || inst == 16 || inst == 20)) inst += omod_;
        Or(F::ALU_OP3_SRC2_SEL, w, s2.sel);
        Or(F::ALU_OP3_SRC2_REL, w, s2.rel);
        Or(F::ALU_OP3_SRC2_CHAN, w, static_cast<uint32_t>(s2.chan));
        Or(F::ALU_OP3_SRC2_NEG, w, s2.neg);
        Or(F::ALU_OP3_ALU_INST, w, inst);
    }
    // FlushGroup relies on exactly two words per operation.
    st_.groupWords.push_back(w[0]);
    st_.groupWords.push_back(w[1]);
}

// Closes the group in a fixed order: mark the last operation, emit the pairs, then the literals.
// Three operations give six words, so the marked pair starts at index 4. The whole group counts as
// one instruction, and an empty one changes nothing.
void Parser::FlushGroup() {
    std::vector<uint32_t>& words = st_.groupWords;
    if (words.empty()) return;
    Or(F::ALU_LAST, &words[words.size() - 2], 1);
    for (uint32_t word : words) EmitClauseDword(b_, word);
    for (uint32_t i = 0; i < st_.literalCount; ++i) EmitClauseDword(b_, st_.literal[i]);
    ++b_.instCount;
    ++b_.aluGroupCount;
    words.clear();
    // Cleared so that the next group emits 0 for a literal channel it does not set.
    for (uint32_t& l : st_.literal) l = 0;
    st_.literalCount = 0;
}

// ---------------------------------------------------------------------------
// Fetch

bool Parser::VecReg(AsmOperand& r) {
    // A discarded fetch result names the register below the clause temporaries and masks all four
    // channels with select 7.
    if (At(AsmToken::WRITE_MASK_INVERT)) {
        Take();
        r.sel = 127u - b_.numClauseTemps;
        for (uint32_t& c : r.comp) c = 7;
        return true;
    }
    bool literal;
    uint32_t literalValue;
    if (!RegSel(r, &literal, &literalValue)) return false;
    return OptionalSwizzle(r.comp, nullptr);
}

// Keeps two records in the pixel block. The usage bits are set only for pixel shaders, the
// sampler-to-resource table for any shader type. Each sampler owns four words with one bit per
// resource: resource 37 with sampler 2 sets bit 5 of usage word 1 and bit 5 of table word 9.
// Numbers beyond a table's range are passed over.
void Parser::MarkTexture(uint32_t resource, uint32_t sampler) {
    if (b_.shaderType == kAsmPixel) {
        sc::ShaderInfo* p = b_.blocks[kAsmPixel];
        if (p != nullptr && resource < 128) {
            const uint32_t w = sc::siw::TexResourceUsage + resource / 32;
            p->SetWord(w, p->Word(w) | (1u << (resource % 32)));
        }
        if (p != nullptr && sampler < 32) {
            p->SetWord(sc::siw::TexSamplerUsage, p->Word(sc::siw::TexSamplerUsage) | (1u << sampler));
        }
    }
    sc::ShaderInfo* p = b_.blocks[kAsmPixel];
    if (p != nullptr && resource < 128 && sampler < 16) {
        const uint32_t w = sc::siw::SamplerResourceMapping + sampler * 4 + resource / 32;
        p->SetWord(w, p->Word(w) | (1u << (resource % 32)));
    }
}

// Parses the whole line before emitting its four words, so a syntax error leaves no partial
// instruction in the clause.
bool Parser::TexInst() {
    Take(); // the instruction's running number
    const AsmToken t = Peek().token;
    if (t != AsmToken::TEX_OPCODE && t != AsmToken::TEX_OPCODE_NO_SRC) return false;
    const uint32_t opcode = Take().value;
    AsmFetchWork& f = st_.fetch;
    f = AsmFetchWork{};
    if (!VecReg(f.vec[0]) || !ExpectPunct(',')) return false;
    if (t == AsmToken::TEX_OPCODE) {
        if (!VecReg(f.vec[1]) || !ExpectPunct(',')) return false;
    } else {
        // Opcodes without a source encode register 0 with all four selects 0.
        f.vec[1].sel = 0;
        for (uint32_t& c : f.vec[1].comp) c = 0;
    }
    AsmLexValue res, smp;
    if (!Expect(AsmToken::L_RESOURCE_ID, &res) || !ExpectPunct(',') || !Expect(AsmToken::L_SAMPLER_ID, &smp)) {
        return false;
    }
    uint32_t offset[3] = {0, 0, 0};
    uint32_t unnormalised = 0;
    uint32_t wholeQuad = 0;
    for (;;) {
        const AsmToken p = Peek().token;
        int axis = -1;
        if (p == AsmToken::L_XOFFSET) axis = 0;
        if (p == AsmToken::L_YOFFSET) axis = 1;
        if (p == AsmToken::L_ZOFFSET) axis = 2;
        if (axis >= 0) {
            Take();
            AsmLexValue value;
            if (!Expect(AsmToken::FLOAT_LITERAL, &value)) return false;
            // Offsets are stored in halves: 1.5 in the text becomes 3.
            offset[axis] = static_cast<uint32_t>(TruncateFloat(static_cast<double>(BitsToFloat(value.value)) * 2.0));
        } else if (p == AsmToken::COORD_TYPE) {
            // Each token adds its bits, x in bit 0 up to w in bit 3, so several may follow one
            // another.
            unnormalised |= Take().value;
        } else if (p == AsmToken::VTX_WHOLE_QUAD) {
            wholeQuad = Take().value;
        } else {
            break;
        }
    }
    const AsmOperand& dst = f.vec[0];
    const AsmOperand& src = f.vec[1];
    uint32_t w[4] = {0, 0, 0, 0};
    Or(F::TEX_TEX_INST, w, opcode);
    Or(F::TEX_FETCH_WHOLE_QUAD, w, wholeQuad);
    Or(F::TEX_RESOURCE_ID, w, res.value);
    Or(F::TEX_SRC_GPR, w, src.sel);
    Or(F::TEX_SRC_REL, w, src.rel);
    Or(F::TEX_DST_GPR, w, dst.sel);
    Or(F::TEX_DST_REL, w, dst.rel);
    Or(F::TEX_DST_SEL_X, w, dst.comp[0]);
    Or(F::TEX_DST_SEL_Y, w, dst.comp[1]);
    Or(F::TEX_DST_SEL_Z, w, dst.comp[2]);
    Or(F::TEX_DST_SEL_W, w, dst.comp[3]);
    // The token bits are inverted in the word: tokens adding up to 3 clear the X and Y fields and
    // leave Z and W at 1.
    Or(F::TEX_COORD_TYPE_X, w, (unnormalised & 1u) ? 0 : 1);
    Or(F::TEX_COORD_TYPE_Y, w, (unnormalised & 2u) ? 0 : 1);
    Or(F::TEX_COORD_TYPE_Z, w, (unnormalised & 4u) ? 0 : 1);
    Or(F::TEX_COORD_TYPE_W, w, (unnormalised & 8u) ? 0 : 1);
    Or(F::TEX_OFFSET_X, w, offset[0]);
    Or(F::TEX_OFFSET_Y, w, offset[1]);
    Or(F::TEX_OFFSET_Z, w, offset[2]);
    Or(F::TEX_SAMPLER_ID, w, smp.value);
    Or(F::TEX_SRC_SEL_X, w, src.comp[0]);
    Or(F::TEX_SRC_SEL_Y, w, src.comp[1]);
    Or(F::TEX_SRC_SEL_Z, w, src.comp[2]);
    Or(F::TEX_SRC_SEL_W, w, src.comp[3]);
    // The fourth word takes nothing from the text; texture and vertex fetches end in the same
    // constant.
    Or(F::FETCH_WORD3, w, 0x0DEADFECu);
    for (uint32_t word : w) EmitClauseDword(b_, word);
    ++b_.instCount;
    MarkTexture(res.value, smp.value);
    // With 128 distinct pairs stored, a new one is refused, while a repeated one still passes.
    if (!AddUniquePair(b_.resourceSamplers, &b_.resourceSamplerCount, kAsmMaxResourceSamplerPairs, res.value,
                       smp.value)) {
        return Refuse();
    }
    return true;
}

// The destination is either a register with a swizzle or a semantic number. The source is a single
// channel, so it is read by Register and not by VecReg. As in TexInst, the words are emitted only
// after the whole line has parsed.
bool Parser::VtxInst() {
    Take(); // the instruction's running number
    AsmLexValue op;
    if (!Expect(AsmToken::VTX_OPCODE, &op)) return false;
    AsmFetchWork& f = st_.fetch;
    f = AsmFetchWork{};
    uint32_t semanticId = 0;
    if (At(AsmToken::SEM_ID)) {
        semanticId = Take().value;
    } else if (!VecReg(f.vec[0])) {
        return false;
    }
    if (!ExpectPunct(',') || !Register(f.source)) return false;
    uint32_t bufferId = 0;
    uint32_t useConst = 0;
    // The fetch constant is optional, and its presence alone sets USE_CONST_FIELDS.
    if (AtPunct(',')) {
        Take();
        AsmLexValue fc;
        if (!Expect(AsmToken::FETCH_CONST, &fc)) return false;
        bufferId = fc.value;
        useConst = 1;
    }
    uint32_t megaCount = 0, mega = 0, offset = 0, format = 0, endian = 0, formatComp = 0, srfMode = 0, constBuf = 0,
             numFormat = 0, fetchType = 0, wholeQuad = 0;
    // Attributes may come in any order, and an absent one is encoded as 0. `p` refers to the
    // lookahead token, so its value has to be read before the next scan.
    for (;;) {
        const AsmLexValue& p = Peek();
        switch (p.token) {
            case AsmToken::MEGAFETCH:
                // Counts are stored less one: a MEGAFETCH value of 16 gives 15 and sets the flag.
                // MINIFETCH shares the count field but leaves the flag at 0.
                megaCount = p.value - 1u;
                mega = 1;
                break;
            case AsmToken::MINIFETCH: megaCount = p.value - 1u; break;
            case AsmToken::VTX_OFFSET: offset = p.value; break;
            case AsmToken::VTX_FORMAT: format = p.value; break;
            case AsmToken::VTX_ENDIAN_SWAP: endian = p.value; break;
            case AsmToken::VTX_FORMAT_COMP: formatComp = p.value; break;
            case AsmToken::VTX_SRF_MODE: srfMode = p.value; break;
            case AsmToken::VTX_CONST_BUF: constBuf = p.value; break;
            case AsmToken::VTX_NUM_FORMAT: numFormat = p.value; break;
            case AsmToken::VTX_FETCHTYPE: fetchType = p.value; break;
            case AsmToken::VTX_WHOLE_QUAD: wholeQuad = p.value; break;
            // A break would leave only the switch and not the loop. The token is not taken, so the
            // clause loop can test it.
            default: goto done;
        }
        Take();
    }
done:
    const AsmOperand& dst = f.vec[0];
    uint32_t w[4] = {0, 0, 0, 0};
    Or(F::VTX_VTX_INST, w, op.value);
    Or(F::VTX_FETCH_TYPE, w, fetchType);
    Or(F::VTX_FETCH_WHOLE_QUAD, w, wholeQuad);
    Or(F::VTX_BUFFER_ID, w, bufferId);
    Or(F::VTX_SRC_GPR, w, f.source.sel);
    Or(F::VTX_SRC_REL, w, f.source.rel);
    Or(F::VTX_SRC_SEL_X, w, static_cast<uint32_t>(f.source.chan));
    Or(F::VTX_MEGA_FETCH_COUNT, w, megaCount);
    // Opcode 1 names its result by semantic number and the other opcodes by register, so just one
    // of the two is encoded.
    if (op.value == 1) {
        Or(F::VTX_SEMANTIC_ID, w, semanticId);
    } else {
        Or(F::VTX_DST_GPR, w, dst.sel);
        Or(F::VTX_DST_REL, w, dst.rel);
    }
    Or(F::VTX_DST_SEL_X, w, dst.comp[0]);
    Or(F::VTX_DST_SEL_Y, w, dst.comp[1]);
    Or(F::VTX_DST_SEL_Z, w, dst.comp[2]);
    Or(F::VTX_DST_SEL_W, w, dst.comp[3]);
    Or(F::VTX_USE_CONST_FIELDS, w, useConst);
    Or(F::VTX_DATA_FORMAT, w, format);
    Or(F::VTX_NUM_FORMAT_ALL, w, numFormat);
    Or(F::VTX_FORMAT_COMP_ALL, w, formatComp);
    Or(F::VTX_SRF_MODE_ALL, w, srfMode);
    Or(F::VTX_OFFSET, w, offset);
    Or(F::VTX_ENDIAN_SWAP, w, endian);
    Or(F::VTX_CONST_BUF_NO_STRIDE, w, constBuf);
    Or(F::VTX_MEGA_FETCH, w, mega);
    Or(F::FETCH_WORD3, w, 0x0DEADFECu);
    for (uint32_t word : w) EmitClauseDword(b_, word);
    ++b_.instCount;
    return true;
}

} // namespace

// A new Parser starts without lookahead or error state, but the scanner and the shared parser
// state must have been prepared before the call, as ParseTAM0Asm does.
int TAM0AsmParse(AsmBuilder& b) {
    Parser parser(b);
    return parser.Run();
}

// Returns the result of Run, where 0 means that no error was printed. The program is finalised and
// handed to the write callback after a failed parse too, so callers must look at the result before
// using the output. allocationFailed and the size limit do not enter the result and have to be
// tested on the builder. Null text is read as empty and gives an error, since a listing needs a CF
// instruction.
int ParseTAM0Asm(AsmBuilder& b, const char* text) {
    ResetListAsmState();
    ListAsmState& state = GetListAsmState();
    // Set only for the time of the parse: the shared state outlives this call, while the builder
    // belongs to the caller.
    state.builder = &b;
    AsmScannerBegin(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
    const int result = TAM0AsmParse(b);
    AsmScannerEnd();
    // Runs before the write callback, so the buffers passed on are the finished ones.
    FinalizeAsmProgram(b);
    if (b.callbacks.write != nullptr) {
        // Stream 0 is the main program and stream 1 the copy shader, which is written only when it
        // has words. The builder keeps both buffers.
        b.callbacks.write(0, b.cfMain.data, b.cfMain.size);
        if (b.cfCopy.size != 0) b.callbacks.write(1, b.cfCopy.data, b.cfCopy.size);
    }
    state.builder = nullptr;
    return result;
}

} // namespace tevcl::listasm
