/*
 * Checks how the disassembler lists texture and vertex fetch clauses, including the memory and
 * data-share forms that use the same slots. Tex and Vfetch give default field lists, RunFetch
 * places the entries in a small program behind two control-flow instructions, and RunCases
 * compares the whole listing body with a header, the case's own lines and an ending. The last two
 * tests lay out their own programs, to cover control-flow options and clause addresses beyond the
 * code. Many bad fields only add an error message to the listing and leave the result at 0, while
 * a misplaced memory form or an out-of-range clause ends it with result 1.
 */
#include <gtest/gtest.h>

#include "tools/disasm/DisasmTestUtil.h"

namespace tevcl::test {
namespace {

using F = IsaField;
using Word = std::vector<std::pair<IsaField, uint32_t>>;

// Starts from a plain fetch into R1 with identity selects and normalized coordinates, so that a
// case names only what it changes. Entries in more are appended, and a later pair must win over an
// earlier one for the same field: the Options case relies on this to turn COORD_TYPE_X from 1 back
// to 0.
Word Tex(uint32_t inst, Word more = {}) {
    Word w = {{F::TEX_TEX_INST, inst},  {F::TEX_DST_GPR, 1},      {F::TEX_DST_SEL_X, 0},       {F::TEX_DST_SEL_Y, 1},
              {F::TEX_DST_SEL_Z, 2},    {F::TEX_DST_SEL_W, 3},    {F::TEX_SRC_SEL_X, 0},       {F::TEX_SRC_SEL_Y, 1},
              {F::TEX_SRC_SEL_Z, 2},    {F::TEX_SRC_SEL_W, 3},    {F::TEX_COORD_TYPE_X, 1},    {F::TEX_COORD_TYPE_Y, 1},
              {F::TEX_COORD_TYPE_Z, 1}, {F::TEX_COORD_TYPE_W, 1}, {F::FETCH_WORD3, 0x0DEADFEC}};
    for (const auto& f : more) w.push_back(f);
    return w;
}

// Works like Tex. The source fields are not listed, so they stay 0 and print as R0.x unless a case
// sets them.
Word Vfetch(Word more = {}) {
    Word w = {{F::VTX_VTX_INST, 0},  {F::VTX_DST_GPR, 1},   {F::VTX_DST_SEL_X, 0},
              {F::VTX_DST_SEL_Y, 1}, {F::VTX_DST_SEL_Z, 2}, {F::VTX_DST_SEL_W, 3}};
    for (const auto& f : more) w.push_back(f);
    return w;
}

struct FetchCase {
    const char* name;
    bool tex; // TEX clause, else VTX clause
    std::vector<Word> entries;
    // Expected text between the clause header and the end of the program, both of which RunCases
    // adds itself.
    const char* lines;
    // With 0 the listing must run to END_OF_PROGRAM. With any other value it must stop after
    // lines, so no ending is added.
    uint32_t result = 0;
    // The default 'p' gets the first-generation messages for memory and data-share forms; 'w' and
    // 'm' decode them without that message.
    char chip = 'p';
};

// Slots 0 and 1 hold the clause and the final NOP, so the entries begin at slot 2. The count field
// is stored minus one, so a case needs at least one entry: an empty list would wrap to 0xFFFFFFFF.
RunResult RunFetch(const FetchCase& c) {
    Code code;
    code.At(0, {{F::CF_CF_INST, c.tex ? 1u : 2u},
                {F::CF_ADDR, 2},
                {F::CF_COUNT, static_cast<uint32_t>(c.entries.size()) - 1},
                {F::CF_BARRIER, 1}});
    code.At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
    uint32_t at = 2;
    for (const Word& w : c.entries) {
        code.At(at, w, 4);
        // Addresses count 8-byte slots and a fetch entry is four 32-bit words, so each entry takes
        // two slots.
        at += 2;
    }
    return Disassemble(code.Bytes(), c.chip);
}

void RunCases(const std::vector<FetchCase>& cases) {
    for (const FetchCase& c : cases) {
        const RunResult r = RunFetch(c);
        char head[64];
        std::snprintf(head, sizeof head, "00 %s: ADDR(2) CNT(%zu) \r\n", c.tex ? "TEX" : "VTX", c.entries.size());
        std::string expect = std::string(head) + c.lines;
        if (c.result == 0) expect += "01 NOP \r\nEND_OF_PROGRAM\r\n";
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(Body(r), expect) << c.name;
    }
}

TEST(DisasmFetch, TextureFetches) {
    std::vector<FetchCase> cases;
    cases.push_back({"SampleDefaults",
                     true,
                     {Tex(16, {{F::TEX_SRC_GPR, 0}, {F::TEX_RESOURCE_ID, 2}, {F::TEX_SAMPLER_ID, 3}})},
                     "      0  SAMPLE R1, R0, t2, s3\r\n"});
    // Bias and offsets are signed fixed-point fields. LOD 24 is 24/16 = 1.5, and 120 in seven bits
    // is -8, giving -0.5. Offsets are five bits in halves: 31 is -1, giving -0.5, and 16 is -16,
    // giving -8.0. A coordinate type of 0 puts its letter in UNNORM.
    cases.push_back({"Options",
                     true,
                     {Tex(17, {{F::TEX_LOD_BIAS, 24},
                               {F::TEX_FETCH_WHOLE_QUAD, 1},
                               {F::TEX_BC_FRAC_MODE, 1},
                               {F::TEX_COORD_TYPE_X, 0},
                               {F::TEX_COORD_TYPE_Y, 0},
                               {F::TEX_OFFSET_X, 31},
                               {F::TEX_OFFSET_Y, 3}}),
                      Tex(18, {{F::TEX_LOD_BIAS, 120}, {F::TEX_OFFSET_Z, 16}})},
                     "      0  SAMPLE_L R1, R0, t0, s0  LOD(1.500000) WHOLE_QUAD BC_FRAC_MODE UNNORM(XY) "
                     "XOFFSET(-0.5) YOFFSET(1.5) \r\n"
                     "      1  SAMPLE_LB R1, R0, t0, s0  LOD(-0.500000) ZOFFSET(-8.0) \r\n"});
    // Four masked destinations print as ____ without a register. Source selects 4 and 5 are the
    // constants 0 and 1. A bad destination select prints its message and then _, while a bad
    // source select prints only its message in place of the letter, and decoding goes on in both
    // cases.
    cases.push_back(
        {"SelectsAndRelative",
         true,
         {Tex(16, {{F::TEX_DST_SEL_X, 7},
                   {F::TEX_DST_SEL_Y, 7},
                   {F::TEX_DST_SEL_Z, 7},
                   {F::TEX_DST_SEL_W, 7},
                   {F::TEX_SRC_REL, 1},
                   {F::TEX_SRC_GPR, 4},
                   {F::TEX_SRC_SEL_Y, 4},
                   {F::TEX_SRC_SEL_W, 5}}),
          Tex(16, {{F::TEX_DST_REL, 1}, {F::TEX_DST_SEL_X, 6}, {F::TEX_DST_SEL_Y, 5}, {F::TEX_SRC_SEL_Z, 7}})},
         "      0  SAMPLE ____, R4[AL].x0z1, t0, s0\r\n"
         "      1  SAMPLE R1[AL].Error: Incorrect dst mask._1zw, R0.xy\r\n"
         "Error: Incorrect src select.\r\n"
         "w, t0, s0\r\n"});
    // The source register is set to 7 on purpose, to show that this opcode does not list it.
    cases.push_back(
        {"SampleInfoHasNoSource", true, {Tex(5, {{F::TEX_SRC_GPR, 7}})}, "      0  GET_SAMPLE_INFO R1, t0, s0\r\n"});
    // An opcode without a name leaves the name empty, hence the extra space, and the operands are
    // still printed.
    cases.push_back({"UnnamedOpcode", true, {Tex(9)}, "      0   R1, R0, t0, s0\r\n"});
    RunCases(cases);
}

TEST(DisasmFetch, VertexFetches) {
    std::vector<FetchCase> cases;
    // The mega fetch count is stored minus one, so 15 prints as MEGA(16). The fetch type goes on
    // an indented second line.
    cases.push_back({"MegaFetchWithFetchType",
                     false,
                     {Vfetch({{F::VTX_SRC_GPR, 2},
                              {F::VTX_SRC_SEL_X, 1},
                              {F::VTX_BUFFER_ID, 3},
                              {F::VTX_MEGA_FETCH, 1},
                              {F::VTX_MEGA_FETCH_COUNT, 15},
                              {F::VTX_OFFSET, 8},
                              {F::VTX_DATA_FORMAT, 35},
                              {F::VTX_FETCH_TYPE, 1}})},
                     "      0  VFETCH R1, R2.y, fc3  MEGA(16) OFFSET(8) FORMAT(32_32_32_32_FLOAT) \r\n"
                     "         FETCH_TYPE(INSTANCE_DATA) \r\n"});
    // The first entry sets every continuation option together; its invalid fetch type puts an
    // error line in the middle, and the next option follows without indentation. The second sets
    // ENDIAN_SWAP as well, but USE_CONST_FIELDS suppresses it along with FORMAT, leaving the fetch
    // type.
    cases.push_back({"ContinuationOptions",
                     false,
                     {Vfetch({{F::VTX_DATA_FORMAT, 63},
                              {F::VTX_ENDIAN_SWAP, 2},
                              {F::VTX_NUM_FORMAT_ALL, 1},
                              {F::VTX_FORMAT_COMP_ALL, 1},
                              {F::VTX_SRF_MODE_ALL, 1},
                              {F::VTX_FETCH_TYPE, 3},
                              {F::VTX_CONST_BUF_NO_STRIDE, 1},
                              {F::VTX_FETCH_WHOLE_QUAD, 1}}),
                      Vfetch({{F::VTX_USE_CONST_FIELDS, 1}, {F::VTX_ENDIAN_SWAP, 1}, {F::VTX_FETCH_TYPE, 2}})},
                     "      0  VFETCH R1, R0.x, fc0  MINI(1) OFFSET(0) FORMAT(UNKNOWN) WHOLE_QUAD \r\n"
                     "         ENDIAN_SWAP(8IN32) NUM_FORMAT(INT) FORMAT_COMP(SIGNED) SRC_MODE(NO_ZERO) \r\n"
                     "Error: Invalid fetch_type specified.\r\n"
                     "CONST_BUF_NO_STRIDE \r\n"
                     "      1  VFETCH R1, R0.x, fc0  MINI(1) OFFSET(0) \r\n"
                     "         FETCH_TYPE(NO_INDEX_OFFSET) \r\n"});
    // The semantic form prints SEM_ID200 where the destination register would stand. Destination
    // selects 5 and 4 print as 1 and 0, so the mask reads xy10.
    cases.push_back({"Semantic",
                     false,
                     {{{F::VTX_VTX_INST, 1},
                       {F::VTX_SEMANTIC_ID, 200},
                       {F::VTX_DST_SEL_X, 0},
                       {F::VTX_DST_SEL_Y, 1},
                       {F::VTX_DST_SEL_Z, 5},
                       {F::VTX_DST_SEL_W, 4},
                       {F::VTX_DATA_FORMAT, 1}}},
                     "      0  VSEMANTIC SEM_ID200.xy10, R0.x, fc0  MINI(1) OFFSET(0) FORMAT(8) \r\n"});
    // The bad opcode still prints its entry number, but the bad memory operation prints only an
    // error. Both count as entries, so the valid fetch after them is number 2.
    cases.push_back({"InvalidVertexOpcodeAndMemOp",
                     false,
                     {{{F::VTX_VTX_INST, 5}}, {{F::MEM_READ_VTX_INST, 2}, {F::MEM_READ_MEM_OP, 3}}, Vfetch()},
                     "\r\nError: Invalid vtx_inst field for a vertx fetch inst.\r\n"
                     "      0  \r\nError: Unknown vtx inst opcode.\r\n"
                     "\r\nError: Invalid mem_op field for sq_mem_rd, sq_dsr, or sq_dsw.\r\n"
                     "      2  VFETCH R1, R0.x, fc0  MINI(1) OFFSET(0) FORMAT(UNKNOWN) \r\n"});
    RunCases(cases);
}

TEST(DisasmFetch, MemoryAndDataShare) {
    // DST_SEL_X is unset and so 0, which completes the identity order and leaves R1 without a
    // suffix. INDEXED adds the source register to the base, as in 4+R2.x.
    const Word scatter = {{F::MEM_READ_VTX_INST, 2},   {F::MEM_READ_MEM_OP, 2},    {F::MEM_READ_DST_GPR, 1},
                          {F::MEM_READ_DST_SEL_Y, 1},  {F::MEM_READ_DST_SEL_Z, 2}, {F::MEM_READ_DST_SEL_W, 3},
                          {F::MEM_READ_ARRAY_BASE, 4}, {F::MEM_READ_INDEXED, 1},   {F::MEM_READ_SRC_GPR, 2},
                          {F::MEM_READ_ELEM_SIZE, 1}};
    // Unlike the mega fetch count, array size and burst count print as stored: 9 and 2.
    const Word scratch = {{F::MEM_READ_VTX_INST, 2},    {F::MEM_READ_MEM_OP, 0},          {F::MEM_READ_DST_GPR, 1},
                          {F::MEM_READ_DST_SEL_Y, 1},   {F::MEM_READ_DST_SEL_Z, 7},       {F::MEM_READ_DST_SEL_W, 7},
                          {F::MEM_READ_ARRAY_BASE, 4},  {F::MEM_READ_ARRAY_SIZE, 9},      {F::MEM_READ_UNCACHED, 1},
                          {F::MEM_READ_BURST_COUNT, 2}, {F::MEM_READ_FETCH_WHOLE_QUAD, 1}};
    // In data-share reads the destination fields are on/off bits, not selects: X and Z set give
    // R1.x_z_. The source does use selects, here xy.
    const Word ldsRead = {{F::DS_READ_VTX_INST, 2},  {F::DS_READ_MEM_OP, 5},    {F::DS_READ_DST_GPR, 1},
                          {F::DS_READ_DST_SEL_X, 1}, {F::DS_READ_DST_SEL_Z, 1}, {F::DS_READ_SRC_GPR, 2},
                          {F::DS_READ_SRC_SEL_Y, 1}, {F::DS_READ_RD_OFFSET, 3}, {F::DS_READ_WATERFALL, 1},
                          {F::DS_READ_BROADCAST, 1}, {F::DS_READ_READ_MODE, 2}};
    // Destination mode 2 prints SR1, and four enabled components need no suffix. Source mode 3 and
    // select 6 are both invalid, so two messages appear within one entry before the remaining z.
    const Word gdsRead = {{F::DS_READ_VTX_INST, 2},  {F::DS_READ_MEM_OP, 7},    {F::DS_READ_DST_GPR, 1},
                          {F::DS_READ_DST_REL, 2},   {F::DS_READ_DST_SEL_X, 1}, {F::DS_READ_DST_SEL_Y, 1},
                          {F::DS_READ_DST_SEL_Z, 1}, {F::DS_READ_DST_SEL_W, 1}, {F::DS_READ_SRC_REL, 3},
                          {F::DS_READ_SRC_SEL_X, 6}, {F::DS_READ_SRC_SEL_Y, 2}, {F::DS_READ_READ_MODE, 1}};
    const Word ldsWrite = {{F::DS_WRITE_VTX_INST, 2},  {F::DS_WRITE_MEM_OP, 4},    {F::DS_WRITE_DSW_OPERAND, 5},
                           {F::DS_WRITE_SRC_GPR, 3},   {F::DS_WRITE_SRC_SEL_Y, 1}, {F::DS_WRITE_SRC_SEL_Z, 2},
                           {F::DS_WRITE_SRC_SEL_W, 3}, {F::DS_WRITE_STRIDE, 4},    {F::DS_WRITE_SIMD_REL, 1}};
    // The unset X select and Y are both 0 and Z is 1, so the source reads xxy_, with 7 masking W.
    // The zero SIMD_REL bit prints SIMD_ABS.
    const Word gdsWrite = {{F::DS_WRITE_VTX_INST, 2}, {F::DS_WRITE_MEM_OP, 6},    {F::DS_WRITE_SRC_GPR, 3},
                           {F::DS_WRITE_SRC_REL, 1},  {F::DS_WRITE_SRC_SEL_Y, 0}, {F::DS_WRITE_SRC_SEL_Z, 1},
                           {F::DS_WRITE_SRC_SEL_W, 7}};
    std::vector<FetchCase> cases;
    cases.push_back(
        {"MemoryReadsSecondGeneration",
         false,
         {scatter, scratch},
         "      0  MEM_SCATTER_READ_VF R1, DWORD_PTR[4+R2.x], ELEM_SIZE(1) CACHED BURST_CNT(0) \r\n"
         "      1  MEM_SCRATCH_READ_VF R1.xy__, VEC_PTR[4], ARRAY_SIZE(9) WHOLE_QUAD UNCACHED BURST_CNT(2) \r\n",
         0,
         'w'});
    // The same words on the default chip get an error line first, but the entry is still decoded
    // and the result stays 0.
    cases.push_back({"MemoryReadFirstGeneration",
                     false,
                     {scatter},
                     "\r\nERROR: Memory Read via vertex fetch is valid only for Dorvel.\r\n"
                     "      0  MEM_SCATTER_READ_VF R1, DWORD_PTR[4+R2.x], ELEM_SIZE(1) CACHED BURST_CNT(0) \r\n"});
    cases.push_back({"DataShareSecondGeneration",
                     false,
                     {ldsRead, gdsRead, ldsWrite, gdsWrite},
                     "      0  LDS_READ R1.x_z_, R2.xy  RD_OFFSET(3) WATERFALL BORADCAST DWORD \r\n"
                     "      1  GDS_READ SR1, Error: Invalid rel_mode 3.\r\nError: Incorrect src select.\r\n"
                     "z  FFT \r\n"
                     "      2  LDS_WRITE (5) R3, STRIDE(4) SIMD_REL \r\n"
                     "      3  GDS_WRITE (0) R3[AL].xxy_, STRIDE(0) SIMD_ABS \r\n",
                     0,
                     'm'});
    // A texture clause accepts data-share reads, so the only complaint here is about the chip.
    cases.push_back({"DataShareReadFirstGenerationInTexClause",
                     true,
                     {ldsRead},
                     "\r\nERROR: Data sharing read is valid only for Dorvel.\r\n"
                     "      0  LDS_READ R1.x_z_, R2.xy  RD_OFFSET(3) WATERFALL BORADCAST DWORD \r\n"});
    cases.push_back({"DataShareWriteFirstGeneration",
                     false,
                     {ldsWrite},
                     "\r\nERROR: Data sharing write is valid only for Dorvel.\r\n"
                     "      0  LDS_WRITE (5) R3, STRIDE(4) SIMD_REL \r\n"});
    // A scatter read is not allowed in a texture clause. It stops the listing with result 1, so
    // the data-share read after it never appears. Chip 'w' keeps the generation message out of the
    // expected text.
    cases.push_back({"MemoryFormInTexClause",
                     true,
                     {scatter, ldsRead},
                     "\r\nError: lds read/write can use tex-fetch. Others use vtx-fetch.\r\n",
                     1,
                     'w'});
    RunCases(cases);
}

TEST(DisasmFetch, CfOptions) {
    Code code;
    // The barrier bit is left clear to get NO_BARRIER, and the unset count prints as CNT(1).
    // CF_CONST is listed with the NOT_BOOL condition.
    code.At(0, {{F::CF_CF_INST, 1},
                {F::CF_ADDR, 4},
                {F::CF_COND, 3},
                {F::CF_CF_CONST, 4},
                {F::CF_WHOLE_QUAD_MODE, 1},
                {F::CF_VALID_PIXEL_MODE, 1}});
    code.At(1, {{F::CF_CF_INST, 3}, {F::CF_ADDR, 6}, {F::CF_COND, 1}, {F::CF_BARRIER, 1}});
    code.At(2, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
    code.At(4, Tex(16), 4);
    // Entry numbers run on across clauses, so this first entry of the second clause is listed as
    // 1.
    code.At(6, Vfetch({{F::VTX_USE_CONST_FIELDS, 1}}), 4);
    const RunResult r = Disassemble(code.Bytes());
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(Body(r),
              "00 TEX: ADDR(4) CNT(1) NO_BARRIER CND(NOT_BOOL)CF_CONST(4) WHOLE_QUAD VALID_PIX \r\n"
              "      0  SAMPLE R1, R0, t0, s0\r\n"
              "01 VTX_TC: ADDR(6) CNT(1) CND(FALSE)\r\n"
              "      1  VFETCH R1, R0.x, fc0  MINI(1) OFFSET(0) \r\n"
              "02 NOP \r\nEND_OF_PROGRAM\r\n");
}

TEST(DisasmFetch, ClauseRange) {
    // 48 bytes of code: a one-entry clause at ADDR 4 (bytes 32 to 47) fits, at ADDR 5 it does not.
    for (uint32_t addr : {4u, 5u}) {
        Code code;
        code.At(0, {{F::CF_CF_INST, 1}, {F::CF_ADDR, addr}, {F::CF_BARRIER, 1}});
        code.At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
        code.At(4, Tex(16), 4);
        std::vector<uint8_t> bytes = code.Bytes();
        // The range check depends on this size. From address 5 the entry starts at byte 40 and
        // would need to end at byte 56.
        ASSERT_EQ(bytes.size(), 48u);
        const RunResult r = Disassemble(bytes);
        if (addr == 4) {
            EXPECT_EQ(r.result, 0u);
        } else {
            EXPECT_EQ(r.result, 1u);
            EXPECT_EQ(Body(r),
                      "00 TEX: ADDR(5) CNT(1) \r\n"
                      "Error: Clause @ addr(40) falls out of program range.\r\n"
                      "Likely incorrect clause addr or slot count specified.\r\n");
        }
    }
    // An address near 2^32 words: the range is computed without wrapping.
    Code code;
    // The header prints the address as signed, hence ADDR(-1), while the error gives the byte
    // offset 4294967295 * 8 = 34359738360. In 32 bits that product plus the clause's 128 bytes
    // would wrap round to 120.
    code.At(0, {{F::CF_CF_INST, 2}, {F::CF_ADDR, 0xFFFFFFFFu}, {F::CF_COUNT, 7}, {F::CF_BARRIER, 1}});
    code.At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
    const RunResult r = Disassemble(code.Bytes());
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(Body(r),
              "00 VTX: ADDR(-1) CNT(8) \r\n"
              "Error: Clause @ addr(34359738360) falls out of program range.\r\n"
              "Likely incorrect clause addr or slot count specified.\r\n");
}

} // namespace
} // namespace tevcl::test
