/*
 * Stores a program's facts in a numbered word array sized by shader kind, together with two
 * families of constant records, internal and defined, each split into float, integer and boolean
 * lists. AllocConstLists must run before records can be added; until then the add methods return
 * false. The SCOutput functions tolerate a null block and forward to the methods, which end in
 * AddInternalRecord or in the merge loop of AddConst. Record counts and capacities live in the
 * word array while the records sit in vectors, so both sides must be kept in step.
 * ClearCompileOutputs readies a block for another attempt without giving up its lists.
 */
#include "sc/core/ShaderInfo.h"

#include "sc/core/IRInst.h"

namespace sc {

// Sizes are in bytes and divisible by 4; the constructor divides them into words, so a pixel block
// has 505 words, numbered 0 to 504. Adding a word to a layout means raising its size here, or
// SetWord silently drops the write.
uint32_t ShaderInfoSize(ShaderInfoKind kind) {
    switch (kind) {
        case ShaderInfoKind::Vertex: return 3304;
        case ShaderInfoKind::Pixel: return 2020;
        case ShaderInfoKind::Geometry: return 3088;
        case ShaderInfoKind::Compute: return 1160;
    }
    return 0;
}

// The position in the table is the kind number, so entries must not be reordered: AddConst callers
// pass 0, 1 and 2, and SCOutput_AddConstFromSource picks from 22 to 30. A kind past the end gets
// the error text, not a null pointer.
const char* InternalConstKindText(uint32_t kind) {
    static const char* const kTexts[] = {
        "set as int const",
        "set as float const",
        "set as bool const",
        "Set from other c",
        "set from other f",
        "set from other b",
        "set to tex width",
        "set to tex height",
        "set to viewport scale width",
        "set to viewport scale height",
        "set to viewport z_far_minus_znear",
        "set to viewport bias_x",
        "set to viewport bias_y",
        "set to viewport z_far_plus_znear",
        "set to shadow_fail",
        "set to vertex fog",
        "set to mem export 3",
        "set to mem export 2",
        "set to mem export 1",
        "set to mem export 0",
        "set to kernal size",
        "set to lod bias",
        "set to loop bound 255",
        "set to loop bound 65k",
        "set to c minus c bound 255",
        "set to c minus c bound 65k",
        "set to DX10 Const Buffer with INT value",
        "set to DX10 Const Buffer with FLT value",
        "set to DX10 CB INT minus integer literal value ",
        "set to DX10 CB INT minus CB INT",
        "set to DX10 CB FLT minus CB FLT",
    };
    if (kind < sizeof(kTexts) / sizeof(kTexts[0])) return kTexts[kind];
    return "Error!: update array internal_ops in SCDevUtil";
}

ShaderInfo::ShaderInfo(ShaderInfoKind kind) : kind_(kind), words_(ShaderInfoSize(kind) / 4, 0u) {
    words_[siw::Size] = ShaderInfoSize(kind);
}

// Offset 6 selects word 1 and a shift of 16, its third byte from the bottom. An offset past the
// block reads 0 through Word.
uint32_t ShaderInfo::Byte(uint32_t offset) const { return (Word(offset / 4) >> (8 * (offset % 4))) & 0xFFu; }

void ShaderInfo::SetByte(uint32_t offset, uint32_t value) {
    const uint32_t n = offset / 4;
    const uint32_t shift = 8 * (offset % 4);
    // Clears the target byte before inserting the new one, which leaves the other three bytes of
    // the word as they were.
    SetWord(n, (Word(n) & ~(0xFFu << shift)) | ((value & 0xFFu) << shift));
}

// Built from two byte reads, so an odd offset works even across a word boundary: offset 3 joins
// the top byte of word 0 with the bottom byte of word 1.
uint32_t ShaderInfo::Half(uint32_t offset) const { return Byte(offset) | (Byte(offset + 1) << 8); }

// Calling it again discards the earlier records and invalidates pointers obtained from Internal or
// Defined.
void ShaderInfo::AllocConstLists(uint32_t records) {
    for (uint32_t i = 0; i < 3; ++i) {
        internal_[i].assign(records, InternalConstRecord{});
        defined_[i].assign(records, DefinedConstRecord{});
        SetWord(siw::InternalCapacity + i, records);
        SetWord(siw::DefinedCapacity + i, records);
        SetWord(siw::InternalCount + i, 0);
        SetWord(siw::DefinedCount + i, 0);
    }
    listsAllocated_ = true;
}

void* ShaderInfo::ClearCompileOutputs() {
    for (uint32_t i = 0; i < 3; ++i) {
        // Records are reset in place, not removed, because the vector sizes must go on matching
        // the capacity words, which are left alone.
        for (InternalConstRecord& r : internal_[i]) r = InternalConstRecord{};
        for (DefinedConstRecord& r : defined_[i]) r = DefinedConstRecord{};
        SetWord(siw::InternalCount + i, 0);
        SetWord(siw::DefinedCount + i, 0);
    }
    // The two loops cover words 39 to 62 and 65 to 223. They step around ShaderKind and
    // Generation, which describe the block and not the result of one attempt.
    for (uint32_t w = siw::FloatConstUsed; w < siw::ShaderKind; ++w) SetWord(w, 0);
    for (uint32_t w = siw::TexResourceUsage; w < siw::CodeArea; ++w) SetWord(w, 0);
    SetWord(siw::CodeLen, 0);
    code = nullptr;
    // Ownership of the replaced area passes to the caller. The field is cleared first, so a second
    // call returns null and the same memory is not handed out twice.
    void* area = replacedCodeArea;
    replacedCodeArea = nullptr;
    return area;
}

// The count is an ordinary word that SetWord can change, so it is capped at the real number of
// records. Internal relies on this cap to stay inside the vector.
uint32_t ShaderInfo::InternalCount(ConstList list) const {
    const uint32_t i = static_cast<uint32_t>(list);
    const uint32_t count = Word(siw::InternalCount + i);
    return count < internal_[i].size() ? count : static_cast<uint32_t>(internal_[i].size());
}

uint32_t ShaderInfo::DefinedCount(ConstList list) const {
    const uint32_t i = static_cast<uint32_t>(list);
    const uint32_t count = Word(siw::DefinedCount + i);
    return count < defined_[i].size() ? count : static_cast<uint32_t>(defined_[i].size());
}

const InternalConstRecord* ShaderInfo::Internal(ConstList list, uint32_t i) const {
    return i < InternalCount(list) ? &internal_[static_cast<uint32_t>(list)][i] : nullptr;
}

const DefinedConstRecord* ShaderInfo::Defined(ConstList list, uint32_t i) const {
    return i < DefinedCount(list) ? &defined_[static_cast<uint32_t>(list)][i] : nullptr;
}

// Appends without looking for duplicates, so the same index can appear several times. The list is
// full at the smaller of the capacity word and the vector size.
bool ShaderInfo::AddInternalRecord(ConstList list, const InternalConstRecord& record) {
    const uint32_t l = static_cast<uint32_t>(list);
    if (!listsAllocated_) return false;
    const uint32_t count = InternalCount(list);
    if (count >= Word(siw::InternalCapacity + l) || count >= internal_[l].size()) return false;
    internal_[l][count] = record;
    SetWord(siw::InternalCount + l, count + 1);
    return true;
}

// Internal constants become one record per call. Defined ones are merged by index: index 5 on
// channel 0 and then on channel 2 leaves a single record with values[0] and values[2] set. The
// kind is used for internal records alone.
bool ShaderInfo::AddConst(ConstList list, uint32_t index, uint32_t value, uint32_t channel, uint32_t kind,
                          bool internal) {
    if (!listsAllocated_) return false;
    if (internal) {
        InternalConstRecord r;
        r.index = index;
        r.channel = channel;
        r.kind = kind;
        r.value = value;
        return AddInternalRecord(list, r);
    }
    const uint32_t l = static_cast<uint32_t>(list);
    const uint32_t count = DefinedCount(list);
    // A channel of 4 or more falls back to slot 0, which keeps the write inside the four values.
    const uint32_t slot = channel < 4 ? channel : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (defined_[l][i].index == index) {
            defined_[l][i].values[slot] = value;
            return true;
        }
    }
    // Checked after the search, so a full list still accepts another channel of an index it
    // already holds.
    if (count >= Word(siw::DefinedCapacity + l) || count >= defined_[l].size()) return false;
    defined_[l][count] = DefinedConstRecord{};
    defined_[l][count].index = index;
    defined_[l][count].values[slot] = value;
    SetWord(siw::DefinedCount + l, count + 1);
    return true;
}

bool ShaderInfo::AddFloatConst(uint32_t index, uint32_t valueBits, uint32_t channel, bool internal) {
    return AddConst(ConstList::Float, index, valueBits, channel, 1, internal);
}

bool ShaderInfo::AddIntConst(uint32_t index, uint32_t value, uint32_t channel, bool internal) {
    return AddConst(ConstList::Int, index, value, channel, 0, internal);
}

bool ShaderInfo::AddBoolConst(uint32_t index, uint8_t value, uint32_t channel, bool internal) {
    return AddConst(ConstList::Bool, index, value, channel, 2, internal);
}

// Goes to the float list whatever the kind is, and leaves the record's own value field at 0. A
// reader of such a record has to look in sourceChannel.
bool ShaderInfo::AddConstRecord(uint32_t index, uint32_t kind, uint32_t channel, uint32_t value) {
    InternalConstRecord r;
    r.index = index;
    r.channel = channel;
    r.kind = kind;
    r.sourceChannel = value; // the fifth word carries the value
    return AddInternalRecord(ConstList::Float, r);
}

bool SCOutput_AddFloatConst(uint32_t index, uint32_t valueBits, uint32_t channel, ShaderInfo* block, bool internal) {
    return block != nullptr && block->AddFloatConst(index, valueBits, channel, internal);
}

bool SCOutput_AddIntConst(uint32_t index, uint32_t value, uint32_t channel, ShaderInfo* block, bool internal) {
    return block != nullptr && block->AddIntConst(index, value, channel, internal);
}

bool SCOutput_AddBoolConst(uint32_t index, uint8_t value, uint32_t channel, ShaderInfo* block, bool internal) {
    return block != nullptr && block->AddBoolConst(index, value, channel, internal);
}

// Kind comes second and value last here, whereas the other add functions take the value second.
// The parameters share one type, so swapped arguments compile without complaint.
bool SCOutput_AddConstRecord(uint32_t index, uint32_t kind, uint32_t channel, uint32_t value, ShaderInfo* block) {
    return block != nullptr && block->AddConstRecord(index, kind, channel, value);
}

// Reads words up to s[8], so the source must have nine. The kind follows from which fields are
// present: with s[1] = 2, s[2] = 1 and s[6] absent it is 26, and with s[6] present it is 29. When
// s[1] is absent, s[5] chooses between the pairs 22/23 and 24/25, and s[4] == 255 picks the lower
// number of the pair.
bool SCOutput_AddConstFromSource(uint32_t index, uint32_t channel, const uint32_t* s, ShaderInfo* block) {
    if (block == nullptr || s == nullptr) return false;
    const auto present = [](uint32_t v) { return v != kSourceAbsent; };
    InternalConstRecord r;
    r.index = index;
    r.channel = channel;
    // The comparison is signed, so a word with its top bit set counts as negative and selects the
    // float kind, as 0 does.
    const bool s2Positive = present(s[2]) && static_cast<int32_t>(s[2]) > 0;
    if (present(s[1])) {
        // A constant-buffer value.
        if (present(s[6]))
            r.kind = s2Positive ? 29 : 30;
        else
            r.kind = s2Positive ? 26 : 27;
    } else if (present(s[5])) {
        r.kind = s[4] == 255 ? 24 : 25; // a loop bound
    } else {
        r.kind = s[4] == 255 ? 22 : 23;
    }
    r.sourceType = s[3];
    r.sourceChannel = s[0];
    // Stored raw, so loop-bound records keep 0xFFFFFFFF here, while the extra fields below turn an
    // absent value into 0.
    r.sourceNumber = s[1];
    r.extra[1] = (s[8] == 0xFFFFFFFEu || s[8] == kSourceAbsent) ? 0 : s[8];
    r.extra[2] = present(s[5]) ? s[5] : 0;
    r.extra[3] = present(s[6]) ? s[6] : 0;
    // Float buffer values, kinds 27 and 30, also land in the integer list; the kind tells them
    // apart.
    return block->AddInternalRecord(ConstList::Int, r);
}

bool SCOutput_AddConstFromInst(const IRInst* inst, uint32_t channel, ShaderInfo* block) {
    // The source is checked before operand 0 is touched, so an instruction without a source record
    // is turned away first.
    if (inst == nullptr || inst->ConstantSource() == nullptr) return false;
    const uint32_t index = static_cast<uint32_t>(inst->GetOperand(0)->number);
    return SCOutput_AddConstFromSource(index, channel, inst->ConstantSource(), block);
}

} // namespace sc
