// Fetch clauses: texture and vertex fetches, memory reads and data-share access.
#include "tools/disasm/DisasmTables.h"
#include "tools/disasm/Disassembler.h"
#include "tools/disasm/TextFormat.h"

namespace tevcl {

// The counter is right-aligned to three places, so the prefix after the indentation takes 4 + 3 +
// 2 = 9 characters for values up to 999. PrintFetchClause advances groupCounter_ after each entry
// and does not reset it, so a clause goes on from the value it finds.
void Disassembler::PrintFetchStart() {
    Put(Piece().Add(indent_.c_str()).Add("    ").Int(static_cast<int>(groupCounter_), 3).Add("  "));
}

// "R%d" or "R%d[AL]".
void Disassembler::PrintRegister(uint32_t gpr, bool relative) {
    Put(Piece().Add('R').Int(gpr).Add(relative ? "[AL]" : ""));
}

// Builds the destination operand for both texture and vertex fetches; the caller passes the fields
// because each format has its own. Selects 0, 1, 2, 4 on register 5 give "R5.xyz0", while 0, 1, 2,
// 3 give plain "R5", since PrintSelects leaves out the identity order.
void Disassembler::PrintFetchDest(const uint32_t* w, IsaField gpr, IsaField rel, IsaField x, IsaField y, IsaField z,
                                  IsaField wsel) {
    const uint32_t sel[4] = {F(x, w), F(y, w), F(z, w), F(wsel, w)};
    // Select 7 masks a channel. With all four masked nothing is written, so no register is named.
    if (sel[0] == 7 && sel[1] == 7 && sel[2] == 7 && sel[3] == 7) {
        Put("____");
        return;
    }
    PrintRegister(F(gpr, w), F(rel, w) != 0);
    PrintSelects(sel);
}

// Puts the whole fetch on one line: opcode, destination, source, resource and sampler, then just
// those modifiers that differ from their defaults.
void Disassembler::PrintTexFetch(const uint32_t* w) {
    const uint32_t inst = F(IsaField::TEX_TEX_INST, w);
    PrintFetchStart();
    // The mask keeps the index below 32. An opcode without a name prints as empty text, and the
    // operands are still decoded.
    const char* name = disasm::kTexInstTable[inst & 31].name;
    Put(name != nullptr ? name : "");
    Put(" ");
    PrintFetchDest(w, IsaField::TEX_DST_GPR, IsaField::TEX_DST_REL, IsaField::TEX_DST_SEL_X, IsaField::TEX_DST_SEL_Y,
                   IsaField::TEX_DST_SEL_Z, IsaField::TEX_DST_SEL_W);
    Put(", ");
    // Opcode 5 is printed without a source register, so its source fields are not read.
    if (inst != 5) {
        PrintRegister(F(IsaField::TEX_SRC_GPR, w), F(IsaField::TEX_SRC_REL, w) != 0);
        PrintSelects(w, IsaField::TEX_SRC_SEL_X, IsaField::TEX_SRC_SEL_Y, IsaField::TEX_SRC_SEL_Z,
                     IsaField::TEX_SRC_SEL_W, true);
        Put(", ");
    }
    Put(Piece()
            .Add('t')
            .Int(static_cast<int>(F(IsaField::TEX_RESOURCE_ID, w)))
            .Add(", s")
            .Int(static_cast<int>(F(IsaField::TEX_SAMPLER_ID, w))));
    const uint32_t lod = F(IsaField::TEX_LOD_BIAS, w);
    const uint32_t wq = F(IsaField::TEX_FETCH_WHOLE_QUAD, w);
    const uint32_t frac = F(IsaField::TEX_BC_FRAC_MODE, w);
    const uint32_t coord[4] = {F(IsaField::TEX_COORD_TYPE_X, w), F(IsaField::TEX_COORD_TYPE_Y, w),
                               F(IsaField::TEX_COORD_TYPE_Z, w), F(IsaField::TEX_COORD_TYPE_W, w)};
    // A coordinate type of 0 means unnormalized. The common case of four normalized coordinates
    // prints nothing.
    const bool allNorm = coord[0] && coord[1] && coord[2] && coord[3];
    const uint32_t off[3] = {F(IsaField::TEX_OFFSET_X, w), F(IsaField::TEX_OFFSET_Y, w), F(IsaField::TEX_OFFSET_Z, w)};
    if (frac || wq || lod || !allNorm || off[0] || off[1] || off[2]) {
        Put("  ");
        if (lod) {
            // The bias is a 7-bit two's complement number with four fraction bits. A raw 8 gives 8
            // / 16 = 0.5, and a raw 120 gives (120 - 128) / 16 = -0.5.
            const double bias = (lod < 64 ? static_cast<double>(lod) : static_cast<double>(lod) - 128.0) / 16.0;
            Put("LOD(");
            Print("%6f", bias);
            Put(") ");
        }
        if (wq) Put("WHOLE_QUAD ");
        if (frac) Put("BC_FRAC_MODE ");
        // Lists the axes whose type is 0: types 1, 1, 0, 1 print "UNNORM(Z)".
        if (!allNorm)
            Print("UNNORM(%s%s%s%s) ", coord[0] ? "" : "X", coord[1] ? "" : "Y", coord[2] ? "" : "Z",
                  coord[3] ? "" : "W");
        static const char* const kOffsets[3] = {"XOFFSET(%1.1f) ", "YOFFSET(%1.1f) ", "ZOFFSET(%1.1f) "};
        for (int i = 0; i < 3; ++i) {
            if (!off[i]) continue;
            // Offsets are 5-bit two's complement numbers in half steps: a raw 3 gives 1.5, and a
            // raw 31 gives (31 - 32) / 2 = -0.5. The value has to stay a double, because the
            // strings in kOffsets use %f.
            const double v = (off[i] < 16 ? static_cast<double>(off[i]) : static_cast<double>(off[i]) - 32.0) / 2.0;
            Print(kOffsets[i], v);
        }
    }
    PutLine("");
}

// Prints a vertex fetch on one line, plus a second line when a less common field is set. An opcode
// above 1 ends the entry with a message, which also sends out the prefix already in the line
// buffer.
void Disassembler::PrintVtxFetch(const uint32_t* w) {
    const uint32_t inst = F(IsaField::VTX_VTX_INST, w);
    PrintFetchStart();
    if (inst == 0) {
        Put("VFETCH");
        Put(" ");
        PrintFetchDest(w, IsaField::VTX_DST_GPR, IsaField::VTX_DST_REL, IsaField::VTX_DST_SEL_X,
                       IsaField::VTX_DST_SEL_Y, IsaField::VTX_DST_SEL_Z, IsaField::VTX_DST_SEL_W);
        Put(", ");
    } else if (inst == 1) {
        // This form names its target by semantic id, so the selects follow the id and no
        // destination register is printed.
        Put("VSEMANTIC");
        Print(" SEM_ID%d", static_cast<int>(F(IsaField::VTX_SEMANTIC_ID, w)));
        PrintSelects(w, IsaField::VTX_DST_SEL_X, IsaField::VTX_DST_SEL_Y, IsaField::VTX_DST_SEL_Z,
                     IsaField::VTX_DST_SEL_W);
        Put(", ");
    } else {
        PrintNewLine("%s", "Error: Unknown vtx inst opcode.");
        return;
    }
    PrintRegister(F(IsaField::VTX_SRC_GPR, w), F(IsaField::VTX_SRC_REL, w) != 0);
    Put(".");
    PrintSrcSelect(F(IsaField::VTX_SRC_SEL_X, w));
    Put(Piece().Add(", fc").Int(static_cast<int>(F(IsaField::VTX_BUFFER_ID, w))));
    Put("  ");
    // The field holds the byte count less one: a stored 15 prints as 16.
    Put(Piece()
            .Add(F(IsaField::VTX_MEGA_FETCH, w) ? "MEGA(" : "MINI(")
            .Int(static_cast<int>(F(IsaField::VTX_MEGA_FETCH_COUNT, w)) + 1)
            .Add(") "));
    Put(Piece().Add("OFFSET(").Int(static_cast<int>(F(IsaField::VTX_OFFSET, w))).Add(") "));
    const bool constFields = F(IsaField::VTX_USE_CONST_FIELDS, w) != 0;
    // With this bit set the format fields in the instruction do not apply, so neither FORMAT here
    // nor ENDIAN_SWAP below is printed.
    if (!constFields) {
        const char* name = disasm::kDataFormatTable[F(IsaField::VTX_DATA_FORMAT, w) & 63].name;
        Put("FORMAT(");
        Put(name != nullptr ? name : "UNKNOWN");
        Put(") ");
    }
    if (F(IsaField::VTX_FETCH_WHOLE_QUAD, w)) Put("WHOLE_QUAD ");
    const uint32_t endian = F(IsaField::VTX_ENDIAN_SWAP, w);
    const uint32_t noStride = F(IsaField::VTX_CONST_BUF_NO_STRIDE, w);
    const uint32_t fetchType = F(IsaField::VTX_FETCH_TYPE, w);
    const uint32_t numFormat = F(IsaField::VTX_NUM_FORMAT_ALL, w);
    const uint32_t formatComp = F(IsaField::VTX_FORMAT_COMP_ALL, w);
    const uint32_t srfMode = F(IsaField::VTX_SRF_MODE_ALL, w);
    // These fields are zero in the plain case, which then stays on one line.
    if (endian || noStride || fetchType || numFormat || formatComp || srfMode) {
        PutLine("");
        // Nine spaces match the width of the prefix from PrintFetchStart, so the second line
        // starts under the opcode.
        Print("%s         ", indent_.c_str());
        if (!constFields) {
            static const char* const kEndian[4] = {"", "ENDIAN_SWAP(8IN16) ", "ENDIAN_SWAP(8IN32) ",
                                                   "ENDIAN_SWAP(ERROR) "};
            Put(kEndian[endian & 3]);
        }
        static const char* const kNum[4] = {"", "NUM_FORMAT(INT) ", "NUM_FORMAT(SCALED) ", "NUM_FORMAT(ERROR) "};
        Put(kNum[numFormat & 3]);
        if (formatComp) Put("FORMAT_COMP(SIGNED) ");
        if (srfMode) Put("SRC_MODE(NO_ZERO) ");
        if (fetchType == 1) Put("FETCH_TYPE(INSTANCE_DATA) ");
        if (fetchType == 2) Put("FETCH_TYPE(NO_INDEX_OFFSET) ");
        // PrintNewLine flushes, so whatever is printed after this message starts a fresh line.
        if (fetchType == 3) PrintNewLine("%s", "Error: Invalid fetch_type specified.");
        if (noStride) Put("CONST_BUF_NO_STRIDE ");
    }
    PutLine("");
}

// Prints a memory read carried by a vertex fetch entry. On a first-generation chip the message is
// just a note: the entry is still decoded and the walk goes on.
void Disassembler::PrintMemRead(const uint32_t* w) {
    if (!secondGen_) PrintNewLine("%s", "ERROR: Memory Read via vertex fetch is valid only for Dorvel.");
    const uint32_t op = F(IsaField::MEM_READ_MEM_OP, w);
    PrintFetchStart();
    static const char* const kNames[3] = {"MEM_SCRATCH_READ_VF ", "MEM_REDUCTION_READ_VF ", "MEM_SCATTER_READ_VF "};
    // PrintFetchClause sends operations 0 to 2 here; the clamp keeps the table index in range for
    // any other value.
    Put(kNames[op < 3 ? op : 2]);
    Print(F(IsaField::MEM_READ_DST_REL, w) ? "R%d[AL]" : "R%d", static_cast<int>(F(IsaField::MEM_READ_DST_GPR, w)));
    PrintSelects(w, IsaField::MEM_READ_DST_SEL_X, IsaField::MEM_READ_DST_SEL_Y, IsaField::MEM_READ_DST_SEL_Z,
                 IsaField::MEM_READ_DST_SEL_W);
    Put(", ");
    // Operation 2 addresses single dwords, the other two whole vectors. Operation 0 with base 4,
    // indexed by the x channel of R2, prints "VEC_PTR[4+R2.x]".
    Print(op == 2 ? "DWORD_PTR[%d" : "VEC_PTR[%d", static_cast<int>(F(IsaField::MEM_READ_ARRAY_BASE, w)));
    if (F(IsaField::MEM_READ_INDEXED, w)) {
        Print(F(IsaField::MEM_READ_SRC_REL, w) ? "+R%d[AL]" : "+R%d",
              static_cast<int>(F(IsaField::MEM_READ_SRC_GPR, w)));
        Put(".");
        PrintSrcSelect(F(IsaField::MEM_READ_SRC_SEL_X, w));
    }
    Put("]");
    Put(", ");
    if (op == 0 || op == 1) {
        Print("ARRAY_SIZE(%d", static_cast<int>(F(IsaField::MEM_READ_ARRAY_SIZE, w)));
        Put(") ");
    }
    if (F(IsaField::MEM_READ_ELEM_SIZE, w))
        Print("ELEM_SIZE(%d) ", static_cast<int>(F(IsaField::MEM_READ_ELEM_SIZE, w)));
    if (F(IsaField::MEM_READ_FETCH_WHOLE_QUAD, w)) Put("WHOLE_QUAD ");
    Put(F(IsaField::MEM_READ_UNCACHED, w) ? "UNCACHED " : "CACHED ");
    // The stored count is printed as it is, without the added one that the mega fetch count gets.
    Print("BURST_CNT(%d) ", static_cast<int>(F(IsaField::MEM_READ_BURST_COUNT, w)));
    PutLine("");
}

// Data-share operands have a register mode with several values instead of a single relative bit. A
// bad mode puts its message in place of the register, inside the current line, and printing goes
// on.
void Disassembler::PrintRelReg(uint32_t mode, uint32_t reg) {
    switch (mode) {
        case 0: Print("R%d", static_cast<int>(reg)); break;
        case 1: Print("R%d[AL]", static_cast<int>(reg)); break;
        case 2: Print("SR%d", static_cast<int>(reg)); break;
        default: Print("Error: Invalid rel_mode %d", static_cast<int>(mode)); break;
    }
}

void Disassembler::PrintDsRead(const uint32_t* w) {
    if (!secondGen_) PrintNewLine("%s", "ERROR: Data sharing read is valid only for Dorvel.");
    const uint32_t op = F(IsaField::DS_READ_MEM_OP, w);
    PrintFetchStart();
    // Operation 5 is the local read. PrintFetchClause passes one other value, 7, which is the
    // global read.
    Put(op == 5 ? "LDS_READ " : "GDS_READ ");
    PrintRelReg(F(IsaField::DS_READ_DST_REL, w), F(IsaField::DS_READ_DST_GPR, w));
    // The destination selects act as write flags here, not as channel numbers: any nonzero value
    // means the channel is written. Flags 1, 0, 1, 0 print ".x_z_", and four set flags print no
    // suffix.
    const uint32_t mask[4] = {F(IsaField::DS_READ_DST_SEL_X, w), F(IsaField::DS_READ_DST_SEL_Y, w),
                              F(IsaField::DS_READ_DST_SEL_Z, w), F(IsaField::DS_READ_DST_SEL_W, w)};
    if (mask[0] && mask[1] && mask[2] && mask[3]) {
        Put(", ");
    } else {
        Print(".%c%c%c%c, ", mask[0] ? 'x' : '_', mask[1] ? 'y' : '_', mask[2] ? 'z' : '_', mask[3] ? 'w' : '_');
    }
    PrintRelReg(F(IsaField::DS_READ_SRC_REL, w), F(IsaField::DS_READ_SRC_GPR, w));
    Put(".");
    // Two source channels are read, so the operand looks like "R1.xy".
    PrintSrcSelect(F(IsaField::DS_READ_SRC_SEL_X, w));
    PrintSrcSelect(F(IsaField::DS_READ_SRC_SEL_Y, w));
    Put("  ");
    if (F(IsaField::DS_READ_RD_OFFSET, w)) Print("RD_OFFSET(%d) ", static_cast<int>(F(IsaField::DS_READ_RD_OFFSET, w)));
    if (F(IsaField::DS_READ_WATERFALL, w)) Put("WATERFALL ");
    if (F(IsaField::DS_READ_BROADCAST, w)) Put("BORADCAST ");
    const uint32_t mode = F(IsaField::DS_READ_READ_MODE, w);
    if (mode == 1) Put("FFT ");
    if (mode == 2) Put("DWORD ");
    PutLine("");
}

void Disassembler::PrintDsWrite(const uint32_t* w) {
    if (!secondGen_) PrintNewLine("%s", "ERROR: Data sharing write is valid only for Dorvel.");
    const uint32_t op = F(IsaField::DS_WRITE_MEM_OP, w);
    PrintFetchStart();
    // Operation 4 is the local write, and 6, the other value PrintFetchClause sends, is the global
    // one.
    Put(op == 4 ? "LDS_WRITE " : "GDS_WRITE ");
    Print("(%d) ", static_cast<int>(F(IsaField::DS_WRITE_DSW_OPERAND, w)));
    PrintRelReg(F(IsaField::DS_WRITE_SRC_REL, w), F(IsaField::DS_WRITE_SRC_GPR, w));
    PrintSelects(w, IsaField::DS_WRITE_SRC_SEL_X, IsaField::DS_WRITE_SRC_SEL_Y, IsaField::DS_WRITE_SRC_SEL_Z,
                 IsaField::DS_WRITE_SRC_SEL_W);
    Put(", ");
    Print("STRIDE(%d) ", static_cast<int>(F(IsaField::DS_WRITE_STRIDE, w)));
    Put(F(IsaField::DS_WRITE_SIMD_REL, w) ? "SIMD_REL " : "SIMD_ABS ");
    PutLine("");
}

// Decodes the fetch entries a CF word points to. addr counts 8-byte units, count is the number of
// entries less one, and an entry takes 16 bytes. With addr 32 and count 1, two entries are read
// from bytes 256 to 287. False stops the whole disassembly, since the callers pass it up to Run.
bool Disassembler::PrintFetchClause(uint64_t addr, uint32_t count, bool texClause) {
    const uint64_t start = addr * 8;
    // Widened before the addition, so the largest 32-bit count does not wrap to zero entries.
    const uint64_t entries = static_cast<uint64_t>(count) + 1;
    // The room is found by subtraction after start is known to lie within the code; adding start
    // and size instead could wrap. The whole clause is checked before its first entry is printed.
    if (start > length_ || entries * 16 > length_ - start) {
        PrintRangeError(start);
        return false;
    }
    for (uint64_t i = 0; i < entries; ++i) {
        uint32_t w[4];
        if (!ReadDwords(start + i * 16, w, 4)) {
            PrintRangeError(start);
            return false;
        }
        // The same bits give the kind in each entry, texture fetches included, so they are read
        // before the format is known. memOp has a meaning only when kind is 2.
        const uint32_t kind = F(IsaField::VTX_VTX_INST, w);
        const uint32_t memOp = F(IsaField::MEM_READ_MEM_OP, w);
        // A texture clause can also carry vertex fetches and local data-share accesses. Any other
        // memory operation in it ends the disassembly, whereas a bad operation in a vertex clause
        // just prints a message and the next entry follows.
        if (texClause) {
            if (kind <= 1) {
                PrintVtxFetch(w);
            } else if (kind == 2) {
                if (memOp == 5) {
                    PrintDsRead(w);
                } else if (memOp == 4) {
                    PrintDsWrite(w);
                } else {
                    PrintNewLine("%s", "Error: lds read/write can use tex-fetch. Others use vtx-fetch.");
                    return false;
                }
            } else {
                PrintTexFetch(w);
            }
        } else if (kind == 2) {
            if (memOp <= 2)
                PrintMemRead(w);
            else if (memOp == 5 || memOp == 7)
                PrintDsRead(w);
            else if (memOp == 4 || memOp == 6)
                PrintDsWrite(w);
            else
                PrintNewLine("%s", "Error: Invalid mem_op field for sq_mem_rd, sq_dsr, or sq_dsw.");
        } else {
            if (kind > 1) PrintNewLine("%s", "Error: Invalid vtx_inst field for a vertx fetch inst.");
            PrintVtxFetch(w);
        }
        if (error_) return false;
        // Advanced after printing, so the first entry shows the value the clause started with.
        ++groupCounter_;
    }
    return true;
}

} // namespace tevcl
