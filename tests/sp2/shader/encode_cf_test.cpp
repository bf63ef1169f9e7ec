// CF statements as exact words, their diagnostics, and the CF printer.
#include "shader_test_util.h"

namespace sp2shadertest {
namespace {

// Emits CF statements and compares the resulting pairs of words, the usage recorded for the
// shader, such as constants, registers and export targets, and the text the printer makes from the
// words. Operands and modifiers are encoded when the statement is emitted, so many tests read the
// words straight after closing the clause. Tests with label or clause targets first run the
// finalize, layout and fixup passes in that order. The chip is chosen before begin(), because both
// the encoding and the accepted operands depend on it.
class CfTest : public ShaderTest {};

struct CfCase {
    const char* chip;
    const char* what;
    uint32_t w0, w1;
};

TEST_F(CfTest, PlainFlowAndTargetsEncodeExactWords) {
    begin();
    open(kClauseCf);
    emit("jump", {label(0)});   // words 0, 1: target defined later
    emit("jump_n", {label(0)}); // words 2, 3
    emit("loop_start", {num(0)}, {mod("loopconst", num(3))});
    emit("nop");
    sp2_define_label(0, ctx); // word 8 = 64-bit slot 4
    emit("end_program_e");
    close();
    sp2_finalize_clauses(ctx);
    sp2_layout_clauses(ctx);
    sp2_resolve_fixups(ctx);
    const std::vector<uint32_t> w = words();
    // Both jumps receive slot 4 once the label is resolved. The '_n' ending clears bit 31, the
    // barrier, which turns 0x85000000 into 0x05000000. Loop constant 3 sits at bit 3 of its word
    // and gives 0x18.
    const std::vector<uint32_t> expect = {4, 0x85000000, 4, 0x05000000, 0, 0x82000018, 0, 0x80000000, 0, 0x8CA00000};
    EXPECT_EQ(w, expect);
    EXPECT_EQ(cur().loop_constant_used[3], 1);
}

TEST_F(CfTest, LoopWithoutLoopconstMarksConstantZeroAndBoolsMarkBools) {
    begin();
    open(kClauseCf);
    emit("loop_start", {num(0)});
    emit("jump", {num(0)}, {mod("true", num(7))});
    close();
    EXPECT_EQ(cur().loop_constant_used[0], 1);
    EXPECT_EQ(cur().bool_constant_used[7], 1);
    // The bool constant uses the same field as a loop constant, 7 << 3 = 0x38, and the condition
    // sits at bit 8, 2 << 8 = 0x200.
    EXPECT_EQ(words()[3], 0x85000238u); // COND 2, CF_CONST 7
}

TEST_F(CfTest, ExecAluLocksOnFirstGeneration) {
    begin();
    open(kClauseCf);
    emit("exec_alu", {num(0)}, {mod("lock", num(0)), mod("bank", num(2)), mod("addr", num(1))});
    close();
    // Bank 2 at bit 22 gives 0x00800000, the lock mode 1 at bit 30 gives 0x40000000, and the cache
    // address 1 at bit 2 of the second word gives 4.
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x40800000, 0xA0000004}));
    EXPECT_EQ(cur().constant_buffer_used[2], 1);
}

TEST_F(CfTest, ExecAluExtendedPairOnPikx) {
    chip("PIK2");
    begin();
    open(kClauseCf);
    // Lock 2 has its place in the extended pair, so this one statement emits four words. Bank 5 at
    // bit 22 gives 0x01400000.
    emit("exec_alu", {num(0)}, {mod("lock", num(2)), mod("bank", num(5))});
    close();
    // Extended pair first (BARRIER), then the main word without BARRIER.
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x41400000, 0xB0000000, 0, 0x20000000}));
    EXPECT_EQ(cur().constant_buffer_used[5], 1);
}

TEST_F(CfTest, ExportsSelectComponentsAndRecordTargets) {
    begin();
    open(kClauseCf);
    emit("export", {pixel(0), reg('r', 1)});
    emit("export", {pixel(0, "xy__"), reg('r', 1, "wzyx")});
    emit("export", {pos(1), reg('r', 2)});
    emit("export_scratch", {num(4), reg('r', 3)}, {mod("burst", num(2))});
    emit("export_stream", {num(1), num(0), reg('r', 2)});
    close();
    // Each of the four selects takes three bits, lowest first. Plain xyzw is 0, 1, 2, 3 = 0x688.
    // With target xy__ and source wzyx, x takes w (3), y takes z (2) and both masked components
    // take 7, which gives 0xFD3.
    const std::vector<uint32_t> expect = {0x00008000, 0x93800688, 0x00008000, 0x93800FD3, 0x0001203D,
                                          0x93800688, 0xC0018004, 0x9202FFFF, 0xC0010000, 0x9080FFFF};
    EXPECT_EQ(words(), expect);
    // Two statements export to pixel0 but count as one target, and the second one, with only x and
    // y, does not shrink the recorded mask.
    EXPECT_EQ(cur().color_export_count, 1u);
    EXPECT_EQ(cur().output_mask[0], 15u);
    EXPECT_EQ(cur().position_exported, 1u);
    EXPECT_EQ(cur().gpr_count, 5u); // r3 with burst 2
    // The export starts at 4 and writes two elements of four components: 4 + 2 * 4 = 12.
    EXPECT_EQ(cur().scratch_extent, 12u);
}

TEST_F(CfTest, StreamExportOnPikxUsesStreamAndBuffer) {
    chip("PIK2");
    begin();
    open(kClauseCf);
    // This chip takes a buffer operand between the stream and the offset, one operand more than
    // the export_stream in the test above.
    emit("export_stream", {num(1), num(2), num(0), reg('r', 2)});
    close();
    EXPECT_EQ(words(), (std::vector<uint32_t>{0xC0010000, 0x9180FFFF}));
}

// The op text only labels the case in the test trace; the statement that runs is picked by kind,
// and its opcode can differ from the label.
struct CfError {
    const char* chip;
    const char* op;
    int kind; // which operand set below
    const char* text;
};

TEST_F(CfTest, DiagnosticsNameTheFault) {
    // The same wait_ack operand is refused for two reasons: TAM0 lacks the opcode's feature, and
    // only on SOL3, which has it, does the range of the argument come into play.
    const CfError cases[] = {
        // clang-format off
        {"TAM0", "loop_start_true", 0, "*E,BADMOD: boolean constants are not available in loop/jumptable opcodes\n"},
        {"TAM0", "wait_ack4", 1, "*E,ASICNF: selected ASIC (TAM0) does not support read/write-ack\n"},
        {"SOL3", "wait_ack4", 1, "*E,CFADDR: argument to wait_ack has to be in the 0..3 range\n"},
        {"TAM0", "exec_alu_nobank", 2, "*E,KCLOCK: bank not specified for constant cache lock 0\n"},
        {"SOL3", "exec_alu_lock2", 3, "*E,ASICNF: selected ASIC (SOL3) does not support constant cache locks 2 and 3\n"},
        {"SOL3", "export_fog", 4, "*E,ASICNF: selected ASIC (SOL3) does not support hardware fog\n"},
        {"SOL3", "scratch_read", 5, "*E,ASICNF: selected ASIC (SOL3) does not support SMX read ops (use memory read via fetch)\n"},
        {"PIK2", "rat_combined_index", 6, "*E,RATEXP: combined RAT exports do not accept an index\n"},
        {"PIK2", "rat_no_index", 7, "*E,RATEXP: RAT exports require an index\n"},
        {"TAM0", "pixel8", 8, "*E,EXPDST: pixel export targets have to be in the 0..7 range\n"},
        {"TAM0", "pixel_burst", 9, "*E,EXPDST: pixel export targets have to be in the 0..7 range\n"},
        {"TAM0", "wide_reg", 10, "*E,EXPSRC: register index 200 out of range (accepted 0..127)\n"},
        {"TAM0", "wide_offset", 11, "*E,MEMOFF: memory export offset has to be in the 0..8191 range\n"},
        {"TAM0", "postmod", 12, "*E,NOPOST: post-modifier 'q' not allowed here\n"},
        {"TAM0", "jumptable", 13, "*E,ASICNF: opcode 'jumptable' is not available on 'TAM0'\n"},
        {"PIK2", "rat_id", 14, "*E,RATIDX: RAT export offset has to be in the 0..15 range\n"},
        {"TAM0", "stream_id", 15, "*E,STRMID: stream ID has to be in the 0..3 range\n"},
        // clang-format on
    };
    for (const CfError& c : cases) {
        SCOPED_TRACE(c.op);
        chip(c.chip);
        begin();
        open(kClauseCf);
        const std::string text = failure([&] {
            switch (c.kind) {
                case 0: emit("loop_start", {num(0)}, {mod("true", num(3))}); break;
                case 1: emit("wait_ack", {num(4)}); break;
                case 2: emit("exec_alu", {num(0)}, {mod("lock", num(0))}); break;
                case 3: emit("exec_alu", {num(0)}, {mod("lock", num(2)), mod("bank", num(5))}); break;
                case 4: emit("export", {reg('?', 128), reg('r', 0)}); break;
                case 5: emit("export_scratch", {reg('r', 3), num(4)}); break;
                case 6:
                    emit("export_rat_combined", {num(5), num(1), reg('r', 0)}, {mod("index", reg('r', 1, "x"))});
                    break;
                case 7: emit("export_rat", {num(5), num(1), reg('r', 0)}); break;
                case 8: emit("export", {pixel(8), reg('r', 0)}); break;
                // The first target is valid, but a burst of 3 covers pixel targets 6, 7 and 8, so
                // the range check has to include the last one.
                case 9: emit("export", {pixel(6), reg('r', 0)}, {mod("burst", num(3))}); break;
                case 10: emit("export", {pixel(0), reg('r', 200)}); break;
                case 11: emit("export_scratch", {num(9000), reg('r', 1)}); break;
                case 12: emit("nop_q"); break;
                case 13: emit("jumptable", {num(0)}, {mod("loopcomp", num(0))}); break;
                case 14: emit("export_rat", {num(5), num(16), reg('r', 0)}, {mod("index", reg('r', 1, "x"))}); break;
                case 15: emit("export_stream", {num(4), num(0), reg('r', 2)}); break;
            }
        });
        EXPECT_EQ(text, c.text);
        close();
        // References left by a statement would otherwise stay pending after its case. They are
        // held in two places, the fixup list and the chain of each label, so both are emptied.
        sp2_gen(ctx).fixups.clear();
        for (auto& l : sp2_gen(ctx).labels) l.chain.clear();
    }
}

TEST_F(CfTest, ScratchReadAcceptedWithSmxRead) {
    begin();
    open(kClauseCf);
    // The operand order picks the direction: register first reads from scratch into it, offset
    // first writes the register out.
    emit("export_scratch", {reg('r', 3), num(4)});
    close();
    EXPECT_EQ(words()[0] & 0x6000u, 0x4000u); // TYPE 2: a read
}

TEST_F(CfTest, PrinterShowsStatementsBackWithComment) {
    begin();
    open(kClauseCf);
    // A numeric target is given in words but stored in 64-bit slots, so 6 is encoded as 3 and
    // printed as label_0003.
    emit("jump_n", {num(6)});
    // The words keep only the combined selects, not how they were written, so pixel0.xy__ with
    // r1.wzyx comes back as pixel0.wz__ with a plain r1.
    emit("export_done", {pixel(0, "xy__"), reg('r', 1, "wzyx")}, {mod("burst", num(2))});
    emit("exec_alu", {num(0)}, {mod("lock", num(0)), mod("bank", num(2)), mod("addr", num(1))});
    emit("loop_end", {num(0)}, {mod("loopconst", num(2))});
    emit("export_scratch", {num(4), reg('r', 3, "xy")}, {mod("elemsize", num(2))});
    close();
    sp2_finalize_clauses(ctx);
    sp2_layout_clauses(ctx);
    sp2_resolve_fixups(ctx);
    const std::vector<uint32_t> w = words();
    for (size_t i = 0; i < w.size(); i += 2)
        sp2_print_cf_instruction(ctx, w.data() + i, static_cast<uint32_t>(4 * i), 2);
    EXPECT_EQ(listing(),
              "  jump_n label_0003\n"
              "  export_done pixel0.wz__, r1 burst:2\n"
              "  exec_alu alu_0000 lock:0 bank:2 addr:1\n"
              "  loop_end label_0000 loopconst:2\n"
              "  export_scratch 4, r3.xy__ elemsize:2\n");
    // Of the five statements only exec_alu refers to a clause, and printing it records that
    // reference; jump and loop targets are not counted here.
    EXPECT_EQ(sp2_gen(ctx).clauseRefs.size(), 1u);
    // The address in the comment column is the one passed in, 0x10, although the words come from
    // the start of the clause.
    sp2_print_cf_instruction(ctx, w.data(), 0x10, 0);
    const std::string head = "  jump_n label_0003";
    EXPECT_EQ(listing(), head + std::string(60 - head.size(), ' ') + "// 00000010: 00000003 05000000\n");
}

} // namespace
} // namespace sp2shadertest
