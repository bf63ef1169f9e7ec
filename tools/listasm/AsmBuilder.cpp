/*
 * Collects the words of an assembled shader and lays them out as binary program streams, while
 * program fields go into per-stage info blocks. Control-flow dwords are appended to the main or
 * the copy stream, as copyShader directs; a clause is opened, filled dword by dword, then stored
 * as a record in that stream's list. FinalizeAsmProgram copies the records to their byte
 * addresses, so it has to run after the last clause is stored. Memory comes from the caller's
 * callbacks, and allocation failures are gathered in allocationFailed.
 */
#include "tools/listasm/AsmBuilder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace tevcl::listasm {

namespace {

// Gives null for a missing callback, a size of 0 or one past 32 bits, so callers treat these like
// a failed allocation. The bytes are not cleared; callers overwrite or zero them.
uint8_t* AllocRaw(AsmBuilder& b, uint64_t size) {
    if (b.callbacks.alloc == nullptr || size == 0 || size > 0xFFFFFFFFu) return nullptr;
    return static_cast<uint8_t*>(b.callbacks.alloc(b.callbacks.user, static_cast<size_t>(size)));
}

uint8_t* AllocZeroed(AsmBuilder& b, uint64_t size) {
    uint8_t* p = AllocRaw(b, size);
    if (p != nullptr) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

// Keeps the furthest end seen so far. It also rises for bytes that are counted but not stored, so
// programBytes can show that a program passed kAsmMaxProgramBytes.
void NoteProgramEnd(AsmBuilder& b, uint64_t end) {
    if (end > b.programBytes) b.programBytes = end;
}

void Release(AsmBuilder& b, void* p) {
    if (p != nullptr && b.callbacks.free != nullptr) b.callbacks.free(b.callbacks.user, p);
}

// Replaces bits [lo, lo + width) of a block word by the value's low bits.
void SetBits(sc::ShaderInfo* block, uint32_t word, uint32_t lo, uint32_t width, uint32_t value) {
    if (block == nullptr) return;
    // A width of 32 is handled apart because shifting a 32-bit value by 32 is undefined. With lo
    // 10 and width 5 the mask is 0x7C00, and a value of 33 is cut to its low five bits, giving
    // 0x400.
    const uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << lo;
    block->SetWord(word, (block->Word(word) & ~mask) | ((value << lo) & mask));
}

void OrBit(sc::ShaderInfo* block, uint32_t word, uint32_t bit) {
    if (block != nullptr) block->SetWord(word, block->Word(word) | (1u << bit));
}

// SQ_PGM_RESOURCES fields shared by every block kind.
bool SetResourcesField(sc::ShaderInfo* block, uint32_t word, uint32_t keyword, uint32_t value) {
    // True tells the per-stage setters that the keyword is done and they can return. The word
    // index differs by stage, the bit positions do not.
    switch (keyword) {
        case 1: SetBits(block, word, 0, 8, value); return true;
        case 7: SetBits(block, word, 8, 8, value); return true;
        case 8: SetBits(block, word, 24, 3, value); return true;
        case 9: SetBits(block, word, 29, 1, value); return true;
        default: return false;
    }
}

// The value's decimal digits as bits, the last digit to bit 0.
uint32_t DecimalDigitsAsBits(uint32_t value) {
    uint32_t bits = 0;
    // A non-zero digit sets its bit, and digits past the eighth are ignored. For 1011 the digits
    // from the right are 1, 1, 0, 1, giving 0xB.
    for (uint32_t bit = 0; bit < 8 && value != 0; ++bit) {
        if (value % 10 != 0) bits |= 1u << bit;
        value /= 10;
    }
    return bits;
}

void FreeClauseList(AsmBuilder& b, AsmClauseRecord*& first, AsmClauseRecord*& last) {
    AsmClauseRecord* r = first;
    while (r != nullptr) {
        // The link is read before the record is released. Records are built by placement new in
        // callback memory, so the destructor is called by hand and Release takes the place of
        // delete.
        AsmClauseRecord* next = r->next;
        AsmBufferFree(b, r->buffer);
        r->~AsmClauseRecord();
        Release(b, r);
        r = next;
    }
    first = nullptr;
    last = nullptr;
}

// Places every record's bytes at its byte address in the stream.
void PlaceClauses(AsmBuilder& b, AsmBuffer& stream, const AsmClauseRecord* first) {
    for (const AsmClauseRecord* r = first; r != nullptr; r = r->next) {
        if (r->buffer.size == 0 || r->buffer.data == nullptr) continue;
        const uint64_t end = r->byteAddr + r->buffer.size;
        // Records beyond the limit are never stored (NewAsmInstNode).
        if (end > kAsmMaxProgramBytes) continue;
        // A capacity of 100 and a record ending at 160 ask for 60 more. AsmBufferGrow zeroes what
        // lies past the written bytes, so gaps between clauses in the new space read as zero.
        if (end > stream.capacity && !AsmBufferGrow(b, stream, static_cast<uint32_t>(end - stream.capacity))) {
            continue;
        }
        std::memcpy(stream.data + r->byteAddr, r->buffer.data, r->buffer.size);
        if (stream.size < end) stream.size = static_cast<uint32_t>(end);
    }
}

} // namespace

// Leaves the buffer empty, zeroed and at least one step large. When a new block is needed, the old
// one is released first, so after a failure the buffer has no block.
bool AsmBufferReset(AsmBuilder& b, AsmBuffer& buffer, uint32_t requested) {
    const uint32_t size = requested > kAsmBufferStep ? requested : kAsmBufferStep;
    // A block that is large enough is emptied and kept: only its written bytes can be
    // non-zero.
    if (buffer.data != nullptr && buffer.capacity >= size) {
        std::memset(buffer.data, 0, buffer.size);
        buffer.size = 0;
        buffer.writePos = 0;
        buffer.step = kAsmBufferStep;
        return true;
    }
    Release(b, buffer.data);
    buffer = AsmBuffer{};
    buffer.data = AllocZeroed(b, size);
    if (buffer.data == nullptr) {
        b.allocationFailed = true;
        return false;
    }
    buffer.capacity = size;
    return true;
}

bool AsmBufferGrow(AsmBuilder& b, AsmBuffer& buffer, uint32_t more) {
    const uint64_t step = buffer.step == 0 ? kAsmBufferStep : buffer.step;
    const uint64_t needed = static_cast<uint64_t>(buffer.capacity) + more;
    // The capacity doubles (up to the largest program), so that the bytes copied by all
    // growth steps together stay proportional to the final size.
    uint64_t wanted = static_cast<uint64_t>(buffer.capacity) * 2;
    if (wanted > kAsmMaxProgramBytes) wanted = kAsmMaxProgramBytes;
    if (wanted < needed) wanted = needed;
    // Rounds up to whole steps; the fallback above keeps the divisor from being 0. With capacity
    // 100, more 4 and step 64, needed is 104, doubling gives 200 and the result is 256.
    wanted = (wanted + step - 1) / step * step;
    uint8_t* data = AllocRaw(b, wanted);
    if (data == nullptr) {
        // The stream stays as it was; what did not fit is lost, so the run fails.
        b.allocationFailed = true;
        return false;
    }
    const size_t kept = buffer.data != nullptr ? buffer.size : 0;
    if (kept != 0) std::memcpy(data, buffer.data, kept);
    // Zeroing the whole tail keeps the rule that AsmBufferReset relies on: bytes at or past size
    // are zero.
    std::memset(data + kept, 0, static_cast<size_t>(wanted - kept));
    Release(b, buffer.data);
    buffer.data = data;
    buffer.capacity = static_cast<uint32_t>(wanted);
    return true;
}

bool BufferAppendDword(AsmBuilder& b, AsmBuffer& buffer, uint32_t dword) {
    // writePos stays within capacity, so the subtraction cannot wrap. The null check covers a
    // freed buffer, which gets its block here.
    if (buffer.data == nullptr || buffer.capacity - buffer.writePos < 4) {
        if (!AsmBufferGrow(b, buffer, 4)) return false;
    }
    std::memcpy(buffer.data + buffer.writePos, &dword, 4); // little-endian hosts
    buffer.writePos += 4;
    if (buffer.size < buffer.writePos) buffer.size = buffer.writePos;
    return true;
}

// The copy is independent, so the source can be reset and refilled afterwards. The target is freed
// first, so the two must not be the same buffer. An empty source succeeds.
bool AsmBufferCopy(AsmBuilder& b, AsmBuffer& to, const AsmBuffer& from) {
    AsmBufferFree(b, to);
    to.step = from.step;
    if (from.capacity == 0 || from.data == nullptr || from.size == 0) return true;
    // The copy holds the written bytes only: a copy is read, never appended to.
    to.data = AllocRaw(b, from.size);
    if (to.data == nullptr) {
        b.allocationFailed = true;
        return false;
    }
    std::memcpy(to.data, from.data, from.size);
    to.size = from.size;
    to.capacity = from.size;
    to.writePos = from.writePos;
    return true;
}

void AsmBufferFree(AsmBuilder& b, AsmBuffer& buffer) {
    Release(b, buffer.data);
    buffer = AsmBuffer{};
}

// The callbacks and info blocks stay as they are. The streams are left without memory until the
// next append allocates it.
void InitAsmState(AsmBuilder& b) {
    AsmBufferFree(b, b.cfMain);
    AsmBufferFree(b, b.cfCopy);
    AsmBufferFree(b, b.clause);
    FreeClauseList(b, b.mainFirst, b.mainLast);
    FreeClauseList(b, b.copyFirst, b.copyLast);
    b.resourceSamplerCount = 0;
    b.pixelOutputCount = 0;
    b.constantBufferCount = 0;
    b.numClauseTemps = 0;
    b.globalMemory = 0;
    b.scratch = 0;
}

void InitAsmBuilder(AsmBuilder& b, const AsmCallbackTable& callbacks, sc::ShaderInfo* pixel, sc::ShaderInfo* vertex,
                    sc::ShaderInfo* geometry, sc::ShaderInfo* compute) {
    // The callbacks come first because the two resets at the end allocate and release through
    // them. The blocks are kept as plain pointers, so they have to outlive their use here.
    b.callbacks = callbacks;
    b.blocks[kAsmVertex] = vertex;
    b.blocks[kAsmPixel] = pixel;
    b.blocks[kAsmGeometry] = geometry;
    b.blocks[kAsmCompute] = compute;
    b.shaderType = kAsmPixel;
    b.internalSelected = false;
    b.swizzleMode = 0;
    b.copyShader = 0;
    AsmBufferReset(b, b.cfMain, kAsmBufferStep);
    AsmBufferReset(b, b.cfCopy, kAsmBufferStep);
}

void SelectAsmShaderType(AsmBuilder& b, uint32_t type) {
    b.shaderType = type;
    if (type > kAsmCompute) return;
    static constexpr sc::ShaderInfoKind kKinds[4] = {sc::ShaderInfoKind::Vertex, sc::ShaderInfoKind::Pixel,
                                                     sc::ShaderInfoKind::Geometry, sc::ShaderInfoKind::Compute};
    // Rebuilding the block discards the words set so far, so the type has to be selected before
    // its fields are filled. kKinds follows the numeric order of the stage constants.
    if (b.blocks[type] != nullptr) *b.blocks[type] = sc::ShaderInfo(kKinds[type]);
    b.internalSelected = b.blocks[type] != nullptr;
    for (int i = 0; i < 3; ++i) {
        b.internalDeclared[i] = 0;
        b.internalDeclaredSet[i] = false;
    }
}

sc::ShaderInfo* SelectedBlock(AsmBuilder& b) { return b.shaderType <= kAsmCompute ? b.blocks[b.shaderType] : nullptr; }

void FreeAsmBuilder(AsmBuilder& b) {
    AsmBufferFree(b, b.cfMain);
    AsmBufferFree(b, b.cfCopy);
    AsmBufferFree(b, b.clause);
    FreeClauseList(b, b.mainFirst, b.mainLast);
    FreeClauseList(b, b.copyFirst, b.copyLast);
}

// A message is cut after 1023 characters. The finished text goes out as the argument of %s; used
// as the format itself, its percent signs would be interpreted again.
void AsmPrintf(AsmBuilder& b, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (b.callbacks.print != nullptr) b.callbacks.print(b.callbacks.user, "%s", text);
}

// Writes to the pixel block whatever type is selected. A missing block or an unknown keyword is
// ignored silently. Several fields share a word, so SetBits merges them one by one.
void SetProgramInfoField(AsmBuilder& b, uint32_t keyword, uint32_t value) {
    namespace pw = sc::pixel_siw;
    sc::ShaderInfo* p = b.blocks[kAsmPixel];
    if (p == nullptr || SetResourcesField(p, pw::PgmResources, keyword, value)) return;
    switch (keyword) {
        case 2: p->SetWord(sc::siw::GprPoolSize, value); break;
        case 3: p->SetWord(sc::siw::CodeLen, value); break;
        case 4: p->SetWord(pw::EndCf, value); break;
        case 5: p->SetWord(pw::EndAlu, value); break;
        case 6: p->SetWord(pw::EndFetch, value); break;
        case 19: p->SetWord(pw::MaxScratchRegsNeeded, value); break;
        case 10: SetBits(p, pw::PgmExportsPs, 0, 5, value); break;
        case 11: SetBits(p, pw::SpiPsInControl0, 0, 6, value); break;
        case 12: SetBits(p, pw::SpiPsInControl0, 8, 1, value); break;
        case 13: SetBits(p, pw::SpiPsInControl0, 9, 1, value); break;
        case 14: SetBits(p, pw::SpiPsInControl0, 10, 5, value); break;
        case 15: SetBits(p, pw::SpiPsInControl0, 15, 4, value); break;
        case 16: SetBits(p, pw::SpiPsInControl0, 19, 7, value); break;
        case 17: SetBits(p, pw::SpiPsInControl0, 26, 2, value); break;
        case 27: SetBits(p, pw::SpiPsInControl0, 28, 1, value); break;
        case 28: SetBits(p, pw::SpiPsInControl0, 29, 1, value); break;
        case 46: SetBits(p, pw::SpiPsInControl0, 30, 1, value); break;
        case 47: SetBits(p, pw::SpiPsInControl0, 31, 1, value); break;
        case 30: SetBits(p, pw::SpiPsInControl1, 0, 1, value); break;
        case 37: SetBits(p, pw::SpiPsInControl1, 1, 7, value); break;
        case 33: SetBits(p, pw::SpiPsInControl1, 8, 1, value); break;
        case 35: SetBits(p, pw::SpiPsInControl1, 9, 2, value); break;
        case 34: SetBits(p, pw::SpiPsInControl1, 12, 5, value); break;
        case 36: SetBits(p, pw::SpiPsInControl1, 17, 7, value); break;
        case 31: SetBits(p, pw::SpiPsInControl1, 24, 1, value); break;
        case 32: SetBits(p, pw::SpiPsInControl1, 25, 5, value); break;
        case 18: SetBits(p, pw::SpiInputZ, 0, 1, value); break;
        case 21: SetBits(p, pw::DbShaderControl, 0, 1, value); break;
        case 22: SetBits(p, pw::DbShaderControl, 1, 1, value); break;
        case 25: SetBits(p, pw::DbShaderControl, 4, 2, value); break;
        case 26: SetBits(p, pw::DbShaderControl, 6, 1, value); break;
        case 23: SetBits(p, pw::DbShaderControl, 8, 1, value); break;
        case 24: SetBits(p, pw::DbShaderControl, 12, 1, value); break;
        case 20: SetBits(p, pw::CbShaderControl, 0, 8, DecimalDigitsAsBits(value)); break;
        case 29: p->SetWord(pw::NumTexStages, value); break;
        case 38: p->SetWord(pw::TexCubeMaskBits, value); break;
        case 48: p->SetWord(pw::MaxReductionBufferSize, value); break;
        case 49: p->SetWord(pw::SampleFreq, 1); break;
        default: break;
    }
}

void SetVertexProgramInfoField(AsmBuilder& b, uint32_t keyword, uint32_t value) {
    namespace vw = sc::vertex_siw;
    sc::ShaderInfo* v = b.blocks[kAsmVertex];
    if (v == nullptr || SetResourcesField(v, vw::PgmResources, keyword, value)) return;
    // Keywords 50 to 57 map to bits 16 to 23 and can also clear: 52 with value 0 clears bit 18.
    if (keyword >= 50 && keyword <= 57) {
        SetBits(v, vw::PaClVsOutCntl, 16 + (keyword - 50), 1, value);
        return;
    }
    // Here and in the next range the value is ignored and the keyword alone sets its bit: 61 sets
    // bit 2, 71 sets bit 10.
    if (keyword >= 59 && keyword <= 66) {
        OrBit(v, vw::PaClVsOutCntl, keyword - 59);
        return;
    }
    if (keyword >= 69 && keyword <= 76) {
        OrBit(v, vw::PaClVsOutCntl, 8 + (keyword - 69));
        return;
    }
    switch (keyword) {
        case 2: v->SetWord(sc::siw::GprPoolSize, value); break;
        case 3: v->SetWord(sc::siw::CodeLen, value); break;
        case 4: v->SetWord(vw::EndCf, value); break;
        case 5: v->SetWord(vw::EndAlu, value); break;
        case 6: v->SetWord(vw::EndFetch, value); break;
        case 19: v->SetWord(vw::MaxScratchRegsNeeded, value); break;
        case 39: v->SetWord(vw::ExportCountPlusOne, value + 1); break;
        case 40: v->SetWord(vw::OutSemanticMode, value); break;
        // Replaces the whole word, so bits set earlier through the ranges above are lost; later
        // ones are merged into it.
        case 41: v->SetWord(vw::PaClVsOutCntl, value); break;
        case 58: v->SetWord(vw::MergeFlags, value); break;
        case 67: v->SetWord(vw::StreamOutEnable, value); break;
        case 68: v->SetWord(vw::StreamOutDeclCount, value); break;
        case 77: v->SetWord(vw::MemExportSize, value); break;
        case 78: v->SetWord(vw::GsMode, value); break;
        default: break;
    }
}

void SetGeometryProgramInfoField(AsmBuilder& b, uint32_t keyword, uint32_t value) {
    namespace gw = sc::geometry_siw;
    sc::ShaderInfo* g = b.blocks[kAsmGeometry];
    if (g == nullptr) return;
    // The copy shader's own program fields have no words in the block layout.
    if (b.copyShader != 0 && (keyword == 1 || (keyword >= 3 && keyword <= 9))) return;
    // Has to follow the check above: for a copy shader, keywords 1, 7, 8 and 9 would otherwise
    // overwrite the geometry program's resource fields. Keyword 2 still reaches the block.
    if (SetResourcesField(g, gw::PgmResources, keyword, value)) return;
    switch (keyword) {
        case 2: g->SetWord(sc::siw::GprPoolSize, value); break;
        case 3: g->SetWord(sc::siw::CodeLen, value); break;
        case 4: g->SetWord(gw::EndCf, value); break;
        case 5: g->SetWord(gw::EndAlu, value); break;
        case 6: g->SetWord(gw::EndFetch, value); break;
        case 19: g->SetWord(gw::MaxScratchRegsNeeded, value); break;
        case 42: g->SetWord(gw::VgtGsOutPrimType, value); break;
        case 43: g->SetWord(gw::MemExportVertexSize, value); break;
        case 44: g->SetWord(gw::MaxOutputVertexCount, value); break;
        case 45: g->SetWord(gw::UsesPrimId, value); break;
        case 58: g->SetWord(gw::MergeFlags, value); break;
        default: break;
    }
}

void SetComputeProgramInfoField(AsmBuilder& b, uint32_t keyword, uint32_t value) {
    namespace cw = sc::compute_siw;
    sc::ShaderInfo* c = b.blocks[kAsmCompute];
    if (c == nullptr || SetResourcesField(c, cw::PgmResources, keyword, value)) return;
    // Seven keywords fill seven consecutive words; 81 goes to the third, NumSharedGprUser + 2.
    if (keyword >= 79 && keyword <= 85) {
        c->SetWord(cw::NumSharedGprUser + (keyword - 79), value);
        return;
    }
    switch (keyword) {
        case 2: c->SetWord(sc::siw::GprPoolSize, value); break;
        case 3: c->SetWord(sc::siw::CodeLen, value); break;
        case 4: c->SetWord(cw::EndCf, value); break;
        case 5: c->SetWord(cw::EndAlu, value); break;
        case 6: c->SetWord(cw::EndFetch, value); break;
        case 19: c->SetWord(cw::MaxScratchRegsNeeded, value); break;
        default: break;
    }
}

// True means the value is in the list afterwards, so a duplicate succeeds even when the list is
// full. Entries keep the order of first appearance, which BuildAsmSymbols uses as the index of
// pixel outputs.
bool AddUniqueValue(uint32_t* list, uint32_t* count, uint32_t capacity, uint32_t value) {
    for (uint32_t i = 0; i < *count; ++i) {
        if (list[i] == value) return true;
    }
    if (*count >= capacity) return false;
    list[(*count)++] = value;
    return true;
}

bool AddUniquePair(AsmPair* list, uint32_t* count, uint32_t capacity, uint32_t first, uint32_t second) {
    for (uint32_t i = 0; i < *count; ++i) {
        if (list[i].first == first && list[i].second == second) return true;
    }
    if (*count >= capacity) return false;
    list[*count].first = first;
    list[*count].second = second;
    ++*count;
    return true;
}

bool AddUniquePixelOutputRange(AsmBuilder& b, uint32_t first, uint32_t last) {
    // The 64-bit counter lets the loop end when last is 0xFFFFFFFF, where a 32-bit one would wrap
    // to 0. A range with first above last succeeds and adds nothing. If the list fills up midway,
    // the values already added stay.
    for (uint64_t v = first; v <= last; ++v) {
        if (!AddUniqueValue(b.pixelOutputs, &b.pixelOutputCount, kAsmMaxPixelOutputs, static_cast<uint32_t>(v))) {
            return false;
        }
    }
    return true;
}

// A dep of 2 sets the clause temporary count, while 1, 5 and 6 declare the capacity of internal
// constant list 0, 1 and 2; other values succeed without effect. A list declaration fails unless
// SelectAsmShaderType has found a block.
bool AllocAsmTypeArrays(AsmBuilder& b, uint32_t dep, uint32_t n) {
    if (dep == 2) {
        b.numClauseTemps = n;
        return true;
    }
    int list;
    switch (dep) {
        case 1: list = 0; break;
        case 5: list = 1; break;
        case 6: list = 2; break;
        default: return true;
    }
    sc::ShaderInfo* block = SelectedBlock(b);
    if (!b.internalSelected || block == nullptr || n > kAsmMaxInternalConstants) return false;
    // The lists are allocated at the largest permitted size, so an accepted n fits and a repeated
    // declaration needs no larger block.
    if (!block->HasLists()) block->AllocConstLists(kAsmMaxInternalConstants);
    block->SetWord(sc::siw::InternalCapacity + list, n);
    block->SetWord(sc::siw::InternalCount + list, 0);
    b.internalDeclared[list] = n;
    b.internalDeclaredSet[list] = true;
    return true;
}

// The byte count moves on before the limit check, so an oversized program still gets its full
// length in programBytes while its stream stops growing. A failed append shows only in
// allocationFailed.
void EmitCheckedDword(AsmBuilder& b, uint32_t dword) {
    const int stream = b.copyShader != 0 ? 1 : 0;
    b.cfBytes[stream] += 4;
    NoteProgramEnd(b, b.cfBytes[stream]);
    if (b.cfBytes[stream] > kAsmMaxProgramBytes) return; // counted, not stored
    BufferAppendDword(b, stream != 0 ? b.cfCopy : b.cfMain, dword);
}

void EmitClauseDword(AsmBuilder& b, uint32_t dword) {
    b.clauseBytes += 4;
    NoteProgramEnd(b, b.clauseAddr + b.clauseBytes);
    if (b.clauseAddr + b.clauseBytes > kAsmMaxProgramBytes) return; // counted, not stored
    BufferAppendDword(b, b.clause, dword);
}

void OpenClause(AsmBuilder& b, AsmClauseKind kind, uint64_t address, uint32_t count) {
    b.clauseKind = kind;
    // Addresses count 64-bit units, so 16 becomes byte 128.
    b.clauseAddr = address * 8u;
    b.clauseCount = count;
    b.clauseBytes = 0;
    NoteProgramEnd(b, b.clauseAddr);
    // Drops the dwords of the previous clause, so NewAsmInstNode has to store them first.
    AsmBufferReset(b, b.clause, kAsmBufferStep);
}

void OpenFetchClause(AsmBuilder& b, uint64_t address, uint32_t count) {
    OpenClause(b, AsmClauseKind::Fetch, address, count);
}

// Stores the open clause at the end of the current list, so it is called once the clause's dwords
// are in. It returns true even when an allocation fails.
bool NewAsmInstNode(AsmBuilder& b) {
    // A clause that does not fit is not kept; the program is refused as too large.
    if (b.clauseAddr + b.clauseBytes > kAsmMaxProgramBytes) return true;
    void* memory = AllocZeroed(b, sizeof(AsmClauseRecord));
    if (memory == nullptr) {
        b.allocationFailed = true;
        return true;
    }
    AsmClauseRecord* r = new (memory) AsmClauseRecord();
    // The record needs its own copy because the next OpenClause clears b.clause. If the copy
    // fails, the record is still linked, and PlaceClauses skips its empty buffer.
    AsmBufferCopy(b, r->buffer, b.clause);
    r->byteAddr = static_cast<uint32_t>(b.clauseAddr);
    r->count = b.clauseCount;
    r->kind = b.clauseKind;
    // These are references, so the assignments below change the list ends in the builder.
    // copyShader has to match the stream whose control flow uses this clause.
    AsmClauseRecord*& first = b.copyShader != 0 ? b.copyFirst : b.mainFirst;
    AsmClauseRecord*& last = b.copyShader != 0 ? b.copyLast : b.mainLast;
    r->prev = last;
    if (last != nullptr) {
        last->next = r;
    } else {
        first = r;
    }
    last = r;
    return true;
}

// Without a block for the selected type this returns at once, and the clauses are then not placed
// either.
void FinalizeAsmProgram(AsmBuilder& b) {
    sc::ShaderInfo* block = SelectedBlock(b);
    if (block == nullptr) return;
    uint32_t chipWord = 0;
    switch (b.chip) {
        case 'a': chipWord = 9; break;
        case 'b': chipWord = 7; break;
        case 'l': chipWord = 6; break;
        case 'p': chipWord = 5; break;
        case 'w': chipWord = 8; break;
        default: break;
    }
    block->SetWord(sc::siw::Generation, chipWord);
    block->SetWord(sc::siw::ShaderKind, b.shaderType);
    // The three program counts sit at the start of the block's target words.
    block->SetWord(5, b.instCount);
    block->SetWord(6, b.aluGroupCount);
    block->SetWord(7, b.cfInstCount);
    for (uint32_t i = 0; i < 8; ++i) {
        block->SetWord(sc::siw::IntConstUsed + i, b.intConstUsed[i]);
        block->SetWord(sc::siw::FloatConstUsed + i, b.floatConstUsed[i]);
        block->SetWord(sc::siw::BoolConstUsed + i, b.otherConstUsed[i]);
    }
    PlaceClauses(b, b.cfCopy, b.copyFirst);
    PlaceClauses(b, b.cfMain, b.mainFirst);
}

// A symbol carries its position in its own list and a fixed number per group. Pixel outputs 2 and
// 0, added in that order, give o2 with index 0 and o0 with index 1.
std::vector<AsmSymbol> BuildAsmSymbols(const AsmBuilder& b) {
    std::vector<AsmSymbol> out;
    char name[256];
    for (uint32_t i = 0; i < b.resourceSamplerCount; ++i) {
        std::snprintf(name, sizeof name, "i%u", b.resourceSamplers[i].first);
        out.push_back({name, i, 2});
    }
    for (uint32_t i = 0; i < b.pixelOutputCount; ++i) {
        std::snprintf(name, sizeof name, "o%u", b.pixelOutputs[i]);
        out.push_back({name, i, 3});
    }
    for (uint32_t i = 0; i < b.constantBufferCount; ++i) {
        std::snprintf(name, sizeof name, "cb%u", b.constantBuffers[i].first);
        out.push_back({name, i, 10});
    }
    // These two have no list behind them, so each appears at most once, with index 0.
    if (b.globalMemory != 0) out.push_back({"g[]", 0, 9});
    if (b.scratch != 0) out.push_back({"x[]", 0, 13});
    return out;
}

} // namespace tevcl::listasm
