/*
 * Turns a shader's binary words into a text listing and hands it line by line to the caller's
 * callback. The entry points for the shader stages meet in RunShader, which sets chip, register
 * split and output on a fresh Disassembler before it calls Run. Run resets the walk state and
 * reads 8-byte control-flow (CF) words from index 0 until one has the end-of-program bit;
 * DisasmPrintTail then continues through called subroutines. Each word goes by its class to the
 * plain, export or ALU printer, and words that point to a clause print it at once, below their own
 * line. The printers share one line buffer, line_ with lineLength_, which Flush passes on and
 * empties.
 */
#include "tools/disasm/Disassembler.h"
#include "tools/disasm/TextFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tevcl {

namespace {

// Indentation deeper than this never fits a line anyway.
constexpr size_t kIndentCap = 256;

} // namespace

// The answer changes how words are read, not just which notes appear: DisasmPrintExport takes
// types 2 and 3 as reads on one generation and as acknowledged writes on the other.
bool IsSecondGenerationChip(char chip) { return chip == 'w' || chip == 'm' || chip == 'c'; }

// The line printers keep lineLength_ between 0 and kLineMax, so the subtraction cannot go negative
// before the cast. A full line puts the terminator at index kLineMax, so line_ needs at least one
// more byte than that.
void Disassembler::Append(const char* text, size_t length) {
    if (length > static_cast<size_t>(kLineMax - lineLength_)) return; // dropped whole
    // Most pieces are a few characters, for which a library call costs more than the copy.
    for (size_t i = 0; i < length; ++i) line_[lineLength_ + i] = text[i];
    lineLength_ += static_cast<int>(length);
    line_[lineLength_] = '\0';
}

// The formatted text is written straight into the line, then kept only when it fits
// whole (a text of more than kLineMax characters counts as its first kLineMax).
void Disassembler::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = disasm::FormatText(line_ + lineLength_, sizeof line_ - lineLength_, format, args);
    va_end(args);
    const int kept = n < kLineMax ? n : kLineMax;
    // A negative n reports a failed format. It has to be tested by itself, because a negative kept
    // would pass the length test.
    if (n >= 0 && kept <= kLineMax - lineLength_) {
        lineLength_ += kept;
    }
    // When the text was not kept, this ends the line at its old length again and cuts off what
    // FormatText wrote behind it.
    line_[lineLength_] = '\0';
}

// Adds the text and a line end to what is already in the buffer, then flushes. If the two do not
// fit together both are dropped, and the earlier part of the line still goes out, without a line
// end.
void Disassembler::PrintLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = disasm::FormatText(line_ + lineLength_, sizeof line_ - lineLength_, format, args);
    va_end(args);
    // The two extra characters are the line end. With 10 characters left, a text of 8 just fits
    // and a text of 9 is dropped.
    const int kept = (n < kLineMax ? n : kLineMax) + 2;
    if (n >= 0 && kept <= kLineMax - lineLength_) {
        lineLength_ += kept - 2;
        line_[lineLength_++] = '\r';
        line_[lineLength_++] = '\n';
    }
    line_[lineLength_] = '\0';
    Flush();
}

// Used for messages that may interrupt a half-built line. The earlier part and the message go to
// the callback together, and the caller carries on with an empty buffer.
void Disassembler::PrintNewLine(const char* format, ...) {
    // "\r\n", the text and "\r\n", kept only when all of it fits.
    const int start = lineLength_;
    va_list args;
    va_start(args, format);
    int n = -1;
    // The text goes two characters past the start, leaving a gap for the leading line end. With
    // fewer than two characters left n stays -1, so nothing is formatted and nothing is kept.
    if (kLineMax - start >= 2) n = disasm::FormatText(line_ + start + 2, sizeof line_ - start - 2, format, args);
    va_end(args);
    // Four extra characters for the two line ends: a text of 10 takes 14.
    const int kept = (n < kLineMax ? n : kLineMax) + 4;
    if (n >= 0 && kept <= kLineMax - start) {
        // The gap is filled only now, when the whole message is known to fit.
        line_[start] = '\r';
        line_[start + 1] = '\n';
        lineLength_ = start + kept;
        line_[lineLength_ - 2] = '\r';
        line_[lineLength_ - 1] = '\n';
    }
    line_[lineLength_] = '\0';
    Flush();
}

// Writes the digits backwards from the end of the buffer, then pads on the left. Int(7, 3) gives
// two spaces and "7"; a number wider than width is not shortened.
Disassembler::Piece& Disassembler::Piece::Int(int64_t v, size_t width) {
    // The longest result is 19 digits and a sign, so 24 bytes are enough.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = v < 0;
    // The negation is done in unsigned arithmetic, because the smallest int64_t has no positive
    // counterpart and negating it directly would overflow.
    uint64_t m = negative ? 0ull - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The body runs at least once, so zero gives "0" and not an empty text.
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (negative) *--p = '-';
    const size_t n = static_cast<size_t>(end - p);
    for (size_t i = n; i < width; ++i) Add(' ');
    return Add(p, n);
}

// Fills eight digits from the last to the first, taking four bits a time, so leading zeros stay:
// 0x1A2B gives "00001A2B".
Disassembler::Piece& Disassembler::Piece::Hex8(uint32_t v) {
    char digits[8];
    for (int i = 7; i >= 0; --i, v >>= 4) digits[i] = "0123456789ABCDEF"[v & 15];
    return Add(digits, 8);
}

// Does the work of PrintLine without the cost of formatting. An empty text is how the other
// printers close the line they have built up.
void Disassembler::PutLine(const char* text) {
    const size_t n = std::min(std::char_traits<char>::length(text), size_t{kLineMax});
    if (n + 2 <= static_cast<size_t>(kLineMax - lineLength_)) {
        std::memcpy(line_ + lineLength_, text, n);
        lineLength_ += static_cast<int>(n);
        line_[lineLength_++] = '\r';
        line_[lineLength_++] = '\n';
        line_[lineLength_] = '\0';
    }
    Flush();
}

// The callback gets a pointer into line_, which is cleared as soon as it returns, so a receiver
// that keeps the text has to copy it. Without a callback the text is discarded, but the walk and
// its result stay the same.
void Disassembler::Flush() {
    if (callbacks_ != nullptr && callbacks_->line != nullptr) callbacks_->line(user_, "", line_, 0);
    lineLength_ = 0;
    line_[0] = '\0';
}

// Sends text straight to the callback from its own buffer, leaving line_ and lineLength_
// untouched. No line end is added, so the caller puts it in the format.
void Disassembler::PrintDirect(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    disasm::FormatText(text, sizeof text, format, args);
    va_end(args);
    if (callbacks_ != nullptr && callbacks_->line != nullptr) callbacks_->line(user_, "", text, 0);
}

// Sets the letter and the flag derived from it together, so they cannot disagree. Run does not
// reset either, so this has to come before it.
void Disassembler::SetChip(char chip) {
    chip_ = chip;
    secondGen_ = IsSecondGenerationChip(chip);
}

void Disassembler::SetRegisterSplit(uint32_t gprCount, uint32_t clauseTemps) {
    gprCount_ = gprCount;
    clauseTemps_ = clauseTemps;
}

// Just the pointers are stored, so the callback table and the user data have to stay valid until
// the last line is printed.
void Disassembler::SetOutput(const DisasmCallbacks* callbacks, void* user, CoreShaderType type) {
    callbacks_ = callbacks;
    user_ = user;
    type_ = type;
}

void Disassembler::SetDepth(int depth) {
    // An ENDLOOP without a matching start would take the depth below zero, and the cast to size_t
    // would then give a huge width.
    depth_ = depth < 0 ? 0 : depth;
    const size_t width = static_cast<size_t>(depth_) * 4;
    // Only the indentation is capped, not depth_. At depth 70 the width of 280 is cut to 256, yet
    // 70 ENDLOOPs still bring the depth back to 0.
    indent_.assign(width < kIndentCap ? width : kIndentCap, ' ');
}

// Bounds-checked access to the code, which returns false and leaves out untouched when the range
// does not fit. Comparing with the bytes left, instead of adding offset and size, avoids a wrap
// for large offsets.
bool Disassembler::ReadDwords(uint64_t byteOffset, uint32_t* out, uint32_t count) const {
    const uint64_t bytes = static_cast<uint64_t>(count) * 4;
    if (code_ == nullptr || byteOffset > length_ || bytes > length_ - byteOffset) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = code_ + byteOffset + 4 * i;
        // The words are stored low byte first. Building them from bytes works for any alignment
        // and host byte order: 78 56 34 12 gives 0x12345678.
        out[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    return true;
}

// Walks the program and returns false when it is empty or when a printer gives up; the lines sent
// out until then remain. The walk state is reset here, but chip, register split and output are
// kept from the setters.
bool Disassembler::Run(const uint8_t* code, uint64_t length, const char* header) {
    if (code == nullptr || length == 0) return false;
    code_ = code;
    length_ = length;
    // DisasmPrintCfInstruction adds one before printing, so the first word is shown as 00.
    cfIndex_ = -1;
    // -1 means no CALL has been seen; 0 could not serve, as it is a valid target.
    highestCall_ = -1;
    eopSeen_ = false;
    error_ = false;
    for (bool& f : exportDone_) f = false;
    SetDepth(0);
    lineLength_ = 0;
    line_[0] = '\0';
    pushBefore_ = false;
    usesWaterfall_ = false;
    groupCounter_ = 0;
    showGroup_ = true;
    groupSize_ = 0;
    literalCount_ = 0;

    PutLine("");
    PrintLine("%s; --------  Disassembly --------------------", header);

    uint64_t next = 0;
    // A program without an end-of-program bit does not loop forever: PrintCfAt fails once next
    // passes the last whole word. A RET has no effect in this part of the walk.
    while (!eopSeen_) {
        bool isRet = false;
        if (!PrintCfAt(next, &isRet)) return false;
        ++next;
    }
    return DisasmPrintTail(next);
}

// Prints the CF word at `index`; a word that does not lie wholly inside the code
// ends the walk with a message.
bool Disassembler::PrintCfAt(uint64_t index, bool* isRet) {
    // The first test keeps index * 8 from wrapping. It lets an index equal to length_ / 8 through,
    // which ReadDwords then rejects.
    uint32_t w[2];
    if (index > (length_ / 8) || !ReadDwords(index * 8, w, 2)) {
        PrintNewLine("%s", "Error: Program code ends before the control-flow program does.");
        return false;
    }
    *isRet = F(IsaField::CF_CF_CLASS, w) == 0 && F(IsaField::CF_CF_INST, w) == 20;
    // *isRet is set before printing and depends on the class as well as the opcode, since 20
    // stands for RET only in class 0.
    return DisasmPrintCfInstruction(w);
}

// Prints the subroutines that lie behind the end-of-program word. Say next is 10 and the highest
// CALL target is 14: words 10 to 13 are printed, then 14 onwards up to a RET, perhaps at 17. If
// word 15 calls 20, the target has risen, so a second pass prints 18 and 19 and then 20 up to its
// RET.
bool Disassembler::DisasmPrintTail(uint64_t next) {
    if (highestCall_ < 0) return true;
    for (;;) {
        // Kept so that the end of the pass can tell whether a CALL met in it raised the target.
        // PrintFlow only ever raises highestCall_.
        const int64_t before = highestCall_;
        while (static_cast<int64_t>(next) < highestCall_) {
            bool isRet = false;
            if (!PrintCfAt(next, &isRet)) return false;
            ++next;
        }
        bool isRet = false;
        // The target word is printed before the test, so a subroutine made of a single RET works
        // too.
        do {
            if (!PrintCfAt(next, &isRet)) return false;
            ++next;
        } while (!isRet);
        if (highestCall_ <= before) return true;
    }
}

// Numbers the word and picks its printer. ALU words return before the end-of-program bit is looked
// at, so they cannot end the walk.
bool Disassembler::DisasmPrintCfInstruction(const uint32_t* w) {
    ++cfIndex_;
    const uint32_t cls = F(IsaField::CF_CF_CLASS, w);
    if (cls >= 2) return DisasmPrintAluCf(w);
    const bool eop = F(IsaField::CF_END_OF_PROGRAM, w) != 0;
    if (eop) eopSeen_ = true;
    const bool ok = cls == 0 ? PrintPlainCf(w) : DisasmPrintExport(w);
    // Comes after the printer, so the marker stands below any clause the word led to.
    if (eop) PutLine("END_OF_PROGRAM");
    return ok;
}

// Condition 0 is the default and prints nothing. *printed tells the caller whether a condition was
// shown, so that the constant belonging to it can be left out otherwise.
void Disassembler::PrintCondition(const uint32_t* w, bool* printed) {
    const uint32_t cond = F(IsaField::CF_COND, w);
    *printed = cond != 0;
    if (cond == 0) return;
    static const char* const kNames[] = {"", "FALSE", "BOOL", "NOT_BOOL"};
    Put("CND(");
    Put(kNames[cond & 3]);
    Put(")");
}

// Handles class 0 words. Only the fetch clauses can make it return false; the other opcodes print
// their line, if they have one, and let the walk go on.
bool Disassembler::PrintPlainCf(const uint32_t* w) {
    const uint32_t inst = F(IsaField::CF_CF_INST, w);
    const bool barrier = F(IsaField::CF_BARRIER, w) != 0;
    const int index = static_cast<int>(cfIndex_);
    const int32_t addr = static_cast<int32_t>(F(IsaField::CF_ADDR, w));
    switch (inst) {
        case 0:
            Print("%s%02d NOP ", indent_.c_str(), index);
            if (!barrier)
                PutLine("NO_BARRIER ");
            else
                PutLine("");
            return true;
        case 1: {
            Print("%s%02d TEX: ", indent_.c_str(), index);
            Print("ADDR(%d) ", addr);
            // The field holds the count less one. The printed number is corrected here, while
            // PrintFetchClause gets the raw field and adds the one itself.
            Print("CNT(%d) ", static_cast<int>(F(IsaField::CF_COUNT, w)) + 1);
            if (!barrier) Put("NO_BARRIER ");
            bool cond = false;
            PrintCondition(w, &cond);
            if (cond) Print("CF_CONST(%d) ", static_cast<int>(F(IsaField::CF_CF_CONST, w)));
            if (F(IsaField::CF_WHOLE_QUAD_MODE, w)) Put("WHOLE_QUAD ");
            if (F(IsaField::CF_VALID_PIXEL_MODE, w)) Put("VALID_PIX ");
            PutLine("");
            return PrintFetchClause(F(IsaField::CF_ADDR, w), F(IsaField::CF_COUNT, w), true);
        }
        case 2:
        case 3: {
            Print("%s%02d VTX%s: ", indent_.c_str(), index, inst == 3 ? "_TC" : "");
            Print("ADDR(%d) ", addr);
            Print("CNT(%d) ", static_cast<int>(F(IsaField::CF_COUNT, w)) + 1);
            if (!barrier) Put("NO_BARRIER ");
            bool cond = false;
            PrintCondition(w, &cond);
            PutLine("");
            return PrintFetchClause(F(IsaField::CF_ADDR, w), F(IsaField::CF_COUNT, w), false);
        }
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: DisasmPrintLoop(w, inst); return true;
        case 10:
        case 13:
        case 18:
        case 19:
        case 20: PrintFlow(w, inst); return true;
        case 11:
        case 12:
        case 14:
        case 24: PrintStack(w, inst); return true;
        case 21:
        case 22:
        case 23:
            Print("%s%02d ", indent_.c_str(), index);
            Put(inst == 21 ? "EMIT " : (inst == 22 ? "EMIT_CUT " : "CUT "));
            if (!barrier) Put("NO_BARRIER ");
            PutLine("");
            return true;
        case 26: return DisasmPrintWaitAck(w);
        default: return true; // no printed form; the index still advances
    }
}

void Disassembler::PrintFlow(const uint32_t* w, uint32_t inst) {
    Print("%s%02d ", indent_.c_str(), static_cast<int>(cfIndex_));
    switch (inst) {
        // The opcode is the same for both names; a nonzero condition makes it the conditional
        // form.
        case 10: Put(F(IsaField::CF_COND, w) == 0 ? "JUMP " : "CJUMP "); break;
        case 13: Put("ELSE"); break;
        case 18: {
            Put("CALL ");
            Print("CALL_COUNT(%d) ", static_cast<int>(F(IsaField::CF_CALL_COUNT, w)));
            const int64_t target = static_cast<int32_t>(F(IsaField::CF_ADDR, w));
            // Only the largest target is kept, because DisasmPrintTail prints every word on the
            // way to it. It is a CF word index, the same unit as next there.
            if (target > highestCall_) highestCall_ = target;
            break;
        }
        case 19: Put("CALL_FS"); break;
        default: Put("RET"); break;
    }
    Put(" ");
    bool cond = false;
    PrintCondition(w, &cond);
    if (cond) Print(" CF_CONST(%d) ", static_cast<int>(F(IsaField::CF_CF_CONST, w)));
    if (F(IsaField::CF_POP_COUNT, w)) Print("POP_CNT(%d) ", static_cast<int>(F(IsaField::CF_POP_COUNT, w)));
    // Only JUMP, ELSE and CALL have a target to show; for CALL_FS and RET the address is left out.
    if (inst == 10 || inst == 13 || inst == 18) Print("ADDR(%d) ", static_cast<int32_t>(F(IsaField::CF_ADDR, w)));
    if (F(IsaField::CF_VALID_PIXEL_MODE, w)) Put("VALID_PIX ");
    if (!F(IsaField::CF_BARRIER, w)) Put("NO_BARRIER ");
    PutLine("");
}

void Disassembler::PrintStack(const uint32_t* w, uint32_t inst) {
    Print("%s%02d ", indent_.c_str(), static_cast<int>(cfIndex_));
    const int32_t addr = static_cast<int32_t>(F(IsaField::CF_ADDR, w));
    // POP shows just its count and address, so it returns before the condition is looked at.
    if (inst == 14) {
        Print("POP (%d) ", static_cast<int>(F(IsaField::CF_POP_COUNT, w)));
        Print("ADDR(%d) ", addr);
        PutLine("");
        return;
    }
    Put(inst == 11 ? "PUSH " : (inst == 12 ? "PUSH_ELSE " : "KILL "));
    bool cond = false;
    PrintCondition(w, &cond);
    if (cond) Print(" CF_CONST(%d) ", static_cast<int>(F(IsaField::CF_CF_CONST, w)));
    // KILL does not branch, so its address is left out.
    if (inst != 24) Print("ADDR(%d) ", addr);
    if (inst == 11 && F(IsaField::CF_POP_COUNT, w))
        Print("POP_CNT(%d) ", static_cast<int>(F(IsaField::CF_POP_COUNT, w)));
    PutLine("");
}

// Prints the loop opcodes and keeps the indentation in step. A loop start deepens it after its own
// line and ENDLOOP takes it back before its own, so the two line up: at depth 0 both stand at the
// margin and the body is four spaces in.
void Disassembler::DisasmPrintLoop(const uint32_t* w, uint32_t inst) {
    const int constant = static_cast<int>(F(IsaField::CF_CF_CONST, w));
    const int addr = static_cast<int32_t>(F(IsaField::CF_ADDR, w));
    // The longest text is LOOP_NO_AL with 29 fixed characters and two numbers of up to 11 each, 51
    // in all.
    char text[64];
    switch (inst) {
        case 4: disasm::FormatTo(text, sizeof text, "LOOP_AL i%d FAIL_JUMP_ADDR(%d)", constant, addr); break;
        case 5:
            disasm::FormatTo(text, sizeof text, "ENDLOOP i%d PASS_JUMP_ADDR(%d)", constant, addr);
            SetDepth(depth_ - 1);
            break;
        case 6: disasm::FormatTo(text, sizeof text, "LOOP_DX10 i%d FAIL_JUMP_ADDR(%d)", constant, addr); break;
        case 7: disasm::FormatTo(text, sizeof text, "LOOP_NO_AL i%d FAIL_JUMP_ADDR(%d)", constant, addr); break;
        case 8: disasm::FormatTo(text, sizeof text, "CONTINUE ADDR(%d)", addr); break;
        default: disasm::FormatTo(text, sizeof text, "BREAK ADDR(%d)", addr); break;
    }
    // indent_ is read only here, after the switch, so an ENDLOOP already uses the smaller depth.
    Print("%s%02d %s ", indent_.c_str(), static_cast<int>(cfIndex_), text);
    if (F(IsaField::CF_POP_COUNT, w)) Print("POP_CNT(%d) ", static_cast<int>(F(IsaField::CF_POP_COUNT, w)));
    if (F(IsaField::CF_VALID_PIXEL_MODE, w)) Put("VALID_PIX ");
    if (!F(IsaField::CF_BARRIER, w)) Put("NO_BARRIER ");
    PutLine("");
    if (inst == 4 || inst == 6 || inst == 7) SetDepth(depth_ + 1);
}

bool Disassembler::DisasmPrintWaitAck(const uint32_t* w) {
    if (!secondGen_) PrintNewLine("%s", "ERROR: CF WaitForAck is valid for Dorvel and later");
    Print("%s%02d WAIT_ACK: ", indent_.c_str(), static_cast<int>(cfIndex_));
    // The address field does not hold an address in this instruction but the number of
    // acknowledgements that may still be open.
    Print(" Outstanding_acks <= %d ", static_cast<int32_t>(F(IsaField::CF_ADDR, w)));
    PutLine("");
    return true;
}

// Prints the header line of an ALU clause and then the clause itself, whose result decides whether
// the walk goes on. An opcode without a name still gets its header fields and its clause.
bool Disassembler::DisasmPrintAluCf(const uint32_t* w) {
    Print("%s%02d ", indent_.c_str(), static_cast<int>(cfIndex_));
    // Cleared for each ALU word, so a push from an earlier clause does not carry over.
    pushBefore_ = false;
    switch (F(IsaField::CF_ALU_CF_INST, w)) {
        case 8: Put("ALU"); break;
        case 9:
            Put("ALU_PUSH_BEFORE");
            pushBefore_ = true;
            break;
        case 10: Put("ALU_POP_AFTER"); break;
        case 11: Put("ALU_POP2_AFTER"); break;
        case 13: Put("ALU_CONTINUE"); break;
        case 14: Put("ALU_BREAK"); break;
        case 15: Put("ALU_ELSE_AFTER"); break;
        default: break;
    }
    const uint32_t addr = F(IsaField::CF_ALU_ADDR, w);
    const uint32_t count = F(IsaField::CF_ALU_COUNT, w);
    Put(": ");
    Print("ADDR(%d) ", static_cast<int>(addr));
    Print("CNT(%d) ", static_cast<int>(count) + 1);
    // Table B has no such field, so the codec answers 0 on second-generation chips.
    usesWaterfall_ = !secondGen_ && F(IsaField::CF_ALU_USES_WATERFALL, w) != 0;
    if (usesWaterfall_) Put("USES_WATERFALL ");
    if (!F(IsaField::CF_ALU_BARRIER, w)) Put("NO_BARRIER ");
    if (F(IsaField::CF_ALU_WHOLE_QUAD_MODE, w)) Put("WHOLE_QUAD ");
    // Holds the fields and format strings of both constant windows, so one loop prints them. The
    // strings must take three integers in the order bank, first, last.
    const struct {
        IsaField mode, bank, line;
        const char* plain;
        const char* relative;
    } windows[2] = {
        {IsaField::CF_ALU_KCACHE_MODE0, IsaField::CF_ALU_KCACHE_BANK0, IsaField::CF_ALU_KCACHE_ADDR0,
         "KCACHE0(CB%d:%d-%d) ", "KCACHE0(CB%d:aL+%d to aL+%d) "},
        {IsaField::CF_ALU_KCACHE_MODE1, IsaField::CF_ALU_KCACHE_BANK1, IsaField::CF_ALU_KCACHE_ADDR1,
         "KCACHE1(CB%d:%d-%d) ", "KCACHE1(CB%d:aL+%d to aL+%d) "},
    };
    for (const auto& win : windows) {
        const int bank = static_cast<int>(F(win.bank, w));
        // The field counts lines of 16 constants. A field of 2 starts at 32: mode 1 covers one
        // line, 32-47, and mode 2 covers two, 32-63. Mode 3 also covers two lines but is relative
        // to the loop index, and mode 0 prints nothing.
        const int line = static_cast<int>(F(win.line, w)) * 16;
        switch (F(win.mode, w)) {
            case 1: Print(win.plain, bank, line, line + 15); break;
            case 2: Print(win.plain, bank, line, line + 31); break;
            case 3: Print(win.relative, bank, line, line + 31); break;
            default: break;
        }
    }
    PutLine("");
    return PrintAluClause(addr, count);
}

// Prints class 1 words, which are either exports (39 and 40) or memory accesses. False ends the
// walk: for an unknown export type after its line is complete, for an export following the last
// one of its type right away.
bool Disassembler::DisasmPrintExport(const uint32_t* w) {
    Print("%s%02d ", indent_.c_str(), static_cast<int>(cfIndex_));
    const uint32_t inst = F(IsaField::CF_EXPORT_CF_INST, w);
    const uint32_t type = F(IsaField::CF_EXPORT_TYPE, w);
    const uint32_t rw = F(IsaField::CF_EXPORT_RW_GPR, w);
    const uint32_t burst = F(IsaField::CF_EXPORT_BURST_COUNT, w);
    bool answer = true;
    if (inst == 39 || inst == 40) {
        Put(inst == 39 ? "EXP: " : "EXP_DONE: ");
        static const char* const kKinds[] = {"PIX", "POS", "PARAM", "UKNOWN"};
        Put(kKinds[type & 3]);
        // Besides rejecting the type, this keeps 3 from being used as an index into kErrors, which
        // has three entries.
        if (type == 3) {
            answer = false;
        } else {
            // Tested before the flag is set below, so the first EXP_DONE of a type passes and any
            // later export of that type, done or not, is an error.
            if (exportDone_[type]) {
                static const char* const kErrors[] = {
                    "ERROR: The last export on pixel has already been specified.",
                    "ERROR: The last export on pos has already been specified.",
                    "ERROR: The last export on param has already been specified.",
                };
                PrintNewLine("%s", kErrors[type]);
                error_ = true;
                return false;
            }
            if (inst == 40) exportDone_[type] = true;
            const int base = static_cast<int>(F(IsaField::CF_EXPORT_ARRAY_BASE, w));
            // Position exports are numbered from 60 in the field: 60 prints as 0 and 61 as 1. The
            // other types print the field as it is.
            Print("%d, ", type == 1 ? base - 60 : base);
        }
        Print("R%d", static_cast<int>(rw));
        PrintSelects(w, IsaField::CF_EXPORT_SRC_SEL_X, IsaField::CF_EXPORT_SRC_SEL_Y, IsaField::CF_EXPORT_SRC_SEL_Z,
                     IsaField::CF_EXPORT_SRC_SEL_W);
        if (burst) Print("  BRSTCNT(%d) ", static_cast<int>(burst));
    } else {
        const char* name = "";
        switch (inst) {
            case 32: name = "MEM_STREAM0"; break;
            case 33: name = "MEM_STREAM1"; break;
            case 34: name = "MEM_STREAM2"; break;
            case 35: name = "MEM_STREAM3"; break;
            case 36: name = "MEM_SCRATCH"; break;
            case 37: name = "MEM_REDUCTION"; break;
            case 38: name = "MEM_RING"; break;
            case 58: name = "MEM_GLOBAL"; break;
            default: break;
        }
        Put(name);
        const bool vecPtr = inst == 36 || inst == 37;
        // The odd types add an index register to the address on both generations.
        const bool indexed = type == 1 || type == 3;
        bool isRead = false;
        if (!secondGen_) {
            static const char* const kTypes[] = {"_WRITE: ", "_WRITE_IND: ", "_READ: ", "_READ_IND: "};
            Put(kTypes[type & 3]);
            // Types 2 and 3 are reads on this generation. The register is then the destination and
            // is printed before the address; isRead keeps it from being printed again after it.
            if (type >= 2) {
                isRead = true;
                Print("R%d, ", static_cast<int>(rw));
            }
        } else {
            static const char* const kTypes[] = {"_WRITE: ", "_WRITE_IND: ", "_WRITE_ACK: ", "_WRITE_IND_ACK: "};
            Put(kTypes[type & 3]);
        }
        Print(vecPtr ? "VEC_PTR[%d" : "DWORD_PTR[%d", static_cast<int>(F(IsaField::CF_EXPORT_ARRAY_BASE, w)));
        if (indexed) Print("+R%d.x", static_cast<int>(F(IsaField::CF_EXPORT_INDEX_GPR, w)));
        Put("]");
        // Bit 0 stands for x and bit 3 for w, so 0x5 prints ".x_z_". A full mask is the default
        // and is left out.
        const uint32_t mask = F(IsaField::CF_EXPORT_COMP_MASK, w);
        if (mask != 0xF) {
            Put(".");
            for (int c = 0; c < 4; ++c) Print("%c", (mask >> c) & 1 ? "xyzw"[c] : '_');
        }
        Put(", ");
        if (!isRead) Print("R%d, ", static_cast<int>(rw));
        const uint32_t elem = F(IsaField::CF_EXPORT_ELEM_SIZE, w);
        if (inst != 58) {
            Print("ARRAY_SIZE(%d", static_cast<int>(F(IsaField::CF_EXPORT_ARRAY_SIZE, w)));
            // The element size is stored less one. A field of 3 prints as ",4" here, while
            // ELEM_SIZE below shows the raw 3.
            if (!vecPtr && elem > 0) Print(",%d", static_cast<int>(elem) + 1);
            Put(") ");
        }
        if (elem) Print("ELEM_SIZE(%d) ", static_cast<int>(elem));
        if (burst) Print("BRSTCNT(%d) ", static_cast<int>(burst));
    }
    if (!F(IsaField::CF_EXPORT_BARRIER, w)) Put("  NO_BARRIER ");
    if (F(IsaField::CF_EXPORT_WHOLE_QUAD_MODE, w)) Put(" WHOLE_QUAD ");
    if (F(IsaField::CF_EXPORT_VALID_PIXEL_MODE, w)) Put(" VPM ");
    PutLine("");
    return answer;
}

// The message gives a byte offset, while the CF line above it shows the address in 8-byte units: a
// fetch clause at ADDR(40) is reported as 320.
void Disassembler::PrintRangeError(uint64_t startBytes) {
    PrintLine("Error: Clause @ addr(%lld) falls out of program range.", static_cast<long long>(startBytes));
    PutLine("Likely incorrect clause addr or slot count specified.");
}

void Disassembler::PrintSelects(const uint32_t (&sel)[4], bool source) {
    // The identity order xyzw is the default, so the register stands without a suffix.
    if (sel[0] == 0 && sel[1] == 1 && sel[2] == 2 && sel[3] == 3) return;
    Put(".");
    for (uint32_t s : sel) source ? PrintSrcSelect(s) : PrintDstSelect(s);
}

void Disassembler::PrintSelects(const uint32_t* w, IsaField x, IsaField y, IsaField z, IsaField wsel, bool source) {
    const uint32_t sel[4] = {F(x, w), F(y, w), F(z, w), F(wsel, w)};
    PrintSelects(sel, source);
}

// Selects 0 to 3 are channels, 4 and 5 the constants 0 and 1, and 7 a masked channel. The bad
// value 6 adds its message inside the line and still prints "_", so the operand keeps a mark for
// that channel.
void Disassembler::PrintDstSelect(uint32_t sel) {
    switch (sel) {
        case 0:
        case 1:
        case 2:
        case 3: Put(Piece().Add("xyzw"[sel])); break;
        case 4: Put("0"); break;
        case 5: Put("1"); break;
        case 6:
            Put("Error: Incorrect dst mask.");
            Put("_");
            break;
        default: Put("_"); break;
    }
}

// Sources share selects 0 to 5 with destinations but have no mask, so 6 and 7 are errors. The
// message breaks the line, the rest of the operand continues on a new one, and the walk is not
// stopped.
void Disassembler::PrintSrcSelect(uint32_t sel) {
    if (sel <= 5) {
        PrintDstSelect(sel);
        return;
    }
    PrintNewLine("%s", "Error: Incorrect src select.");
}

namespace {

// Common path of the stage entry points; returns 0 on success and 1 on failure. Without info the
// length is 0, so Run fails at once and just the blank line is sent. The dump does not depend on
// the result of Run, so it also follows a listing that broke off.
uint32_t RunShader(void* user, const sc::ShaderInfo* info, const uint8_t* code, const DisasmCallbacks* callbacks,
                   bool dump, char chip, CoreShaderType type, const char* header,
                   uint32_t (*dumper)(void*, const sc::ShaderInfo*, const DisasmCallbacks*)) {
    Disassembler d;
    d.SetChip(chip);
    if (info != nullptr) {
        const uint32_t gprs = info->Word(sc::siw::GprCount);
        const uint32_t temps = info->Word(sc::siw::ClauseTempCount);
        // When both counts are zero the split is not set, and the object keeps the values it was
        // constructed with.
        if (gprs != 0 || temps != 0) d.SetRegisterSplit(gprs, temps);
    }
    d.SetOutput(callbacks, user, type);
    const uint64_t length = info != nullptr ? info->Word(sc::siw::CodeLen) : 0;
    const bool ok = d.Run(code, length, header);
    d.PrintDirect("%s", "\r\n");
    if (dump && info != nullptr) dumper(user, info, callbacks);
    return ok ? 0 : 1;
}

} // namespace

uint32_t DisassembleVs(void* user, const sc::ShaderInfo* info, const uint8_t* code, const DisasmCallbacks* callbacks,
                       bool dump, char chip) {
    return RunShader(user, info, code, callbacks, dump, chip, CoreShaderType::Vertex, "; VS", &DisasmDumpVsInfo);
}

uint32_t DisassembleGs(void* user, const sc::ShaderInfo* info, const uint8_t* code, const DisasmCallbacks* callbacks,
                       bool dump, char chip) {
    return RunShader(user, info, code, callbacks, dump, chip, CoreShaderType::Geometry, ";GS", &DisasmDumpGsInfo);
}

uint32_t DisassemblePs(void* user, const sc::ShaderInfo* info, const uint8_t* code, const DisasmCallbacks* callbacks,
                       bool dump, char chip) {
    return RunShader(user, info, code, callbacks, dump, chip, CoreShaderType::Pixel, ";PS", &DisasmDumpPsInfo);
}

uint32_t DisassembleCs(void* user, const sc::ShaderInfo* info, const uint8_t* code, const DisasmCallbacks* callbacks,
                       bool dump, char chip) {
    return RunShader(user, info, code, callbacks, dump, chip, CoreShaderType::Compute, ";CS", &DisasmDumpCsInfo);
}

// Picks the entry point by stage, with the info dump switched on. Any type other than vertex,
// pixel or compute is treated as geometry.
uint32_t DisassembleShader(void* user, const sc::ShaderInfo* info, const uint8_t* code, CoreShaderType type, char chip,
                           const DisasmCallbacks* callbacks) {
    // Returns before anything is printed. A stage entry point called directly with null code would
    // still send the blank line and the dump.
    if (code == nullptr) return 1;
    switch (type) {
        case CoreShaderType::Vertex: return DisassembleVs(user, info, code, callbacks, true, chip);
        case CoreShaderType::Pixel: return DisassemblePs(user, info, code, callbacks, true, chip);
        case CoreShaderType::Compute: return DisassembleCs(user, info, code, callbacks, true, chip);
        default: return DisassembleGs(user, info, code, callbacks, true, chip);
    }
}

} // namespace tevcl
