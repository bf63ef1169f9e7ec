/*
 * Converts between a list of program encodings and one contiguous ELF32 image held in memory.
 * Packing runs in two passes: the first computes each encoding's layout and constant notes, the
 * second writes the bytes at exactly those places, so both passes must agree on every size.
 * Unpacking first bounds the image by the sizes its headers claim, then creates one record per
 * dictionary entry, and finally fills each record from the note segments and sections that start
 * inside that entry's byte range. All integers are read and written little-endian through
 * byte-wise helpers, so neither host byte order nor alignment matters to them.
 */
#include "src/cl/lib/Image.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tevcl {
namespace {

constexpr uint32_t kElfHeaderSize = 52;
constexpr uint32_t kProgramHeaderSize = 32;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kDictEntrySize = 20;
constexpr uint32_t kShStrTabSize = 40;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kNoteHeaderSize = 12;
constexpr uint32_t kNoteNameSize = 8;

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtNote = 4;
constexpr uint32_t kPtDictionary = 0x70000002;

// The constant block is three back-to-back arrays: 256 float slots of 16 bytes end at 0x1000, 32
// integer slots of 16 bytes end at 0x1200, and 32 boolean slots of 4 bytes end at 0x1280, which is
// kConstantBlockSize.
constexpr uint32_t kIntConstBase = 0x1000;
constexpr uint32_t kBoolConstBase = 0x1200;

// Section-name table: "\0.shstrtab\0.text\0.data\0.symtab\0.strtab\0\0".
constexpr char kShStrTab[kShStrTabSize] = "\0.shstrtab\0.text\0.data\0.symtab\0.strtab\0";
// Byte positions inside kShStrTab. ".shstrtab" starts at 1 and takes 9 characters plus a zero, so
// ".text" starts at 11, and so on. Changing the table text means recomputing these and
// kShStrTabSize.
constexpr uint32_t kNameShStrTab = 1, kNameText = 11, kNameData = 17, kNameSymTab = 23, kNameStrTab = 31;

// The fixed note order of a note segment.
constexpr uint32_t kNoteOrder[14] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12, 1, 14};

// Assembles the value from single bytes, so p may have any alignment. Widening each byte to
// uint32_t first keeps the shift by 24 out of signed arithmetic.
uint32_t Read32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Little-endian output cursor over a buffer it does not own. It does no bounds checking: callers
// must have sized the buffer from the same layout they write by.
class Writer {
public:
    explicit Writer(uint8_t* base) : base_(base) {}
    void At(uint64_t offset) { pos_ = offset; }
    void U8(uint8_t v) { base_[pos_++] = v; }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Bytes(const void* p, size_t n) {
        // An empty list carries a null pointer, and memcpy must not be given one even for zero
        // bytes.
        if (n == 0) return;
        std::memcpy(base_ + pos_, p, n);
        pos_ += n;
    }
    uint64_t pos() const { return pos_; }

private:
    uint8_t* base_;
    uint64_t pos_ = 0;
};

// The constant note lists the writer builds from an encoding's constant records.
struct ConstNotes {
    std::vector<WordPair> floats, ints, bools;
};

// Builds one (index, 16) pair per constant, in record order within each kind. The second word is
// 16 for booleans too, although they take 4 bytes in the block; ReadEncoding uses only the first
// word when it rebuilds the records.
ConstNotes BuildConstNotes(const ImageEncoding& e) {
    ConstNotes notes;
    for (uint32_t i = 0; i < e.constants.count; ++i) {
        const ConstRecord& c = e.constants.data[i];
        switch (static_cast<ConstKind>(c.kind)) {
            case ConstKind::Float: notes.floats.push_back({c.index, 16}); break;
            case ConstKind::Int: notes.ints.push_back({c.index, 16}); break;
            case ConstKind::Bool: notes.bools.push_back({c.index, 16}); break;
            default: break; // kind 4 and unknown kinds are listed in no note
        }
    }
    return notes;
}

// Descriptor bytes and contents of one note of an encoding.
struct NoteBody {
    const void* data;
    uint64_t size;
};

// Returns a view, not a copy: the pointer leads into the encoding's arrays, into the encoding
// itself for the two single-word notes, or into cn. Both arguments must therefore outlive the
// result. PackBinary calls this once to measure and once to write, so neither may change in
// between.
NoteBody NoteFor(const ImageEncoding& e, const ConstNotes& cn, uint32_t type) {
    // The element size passed here must equal the size of the list's element type, since
    // WriteWords later reads that many bytes through the pointer.
    auto words = [](const auto& list, uint64_t elementSize) {
        return NoteBody{list.data, uint64_t{list.count} * elementSize};
    };
    auto pairs = [](const std::vector<WordPair>& v) {
        return NoteBody{v.data(), uint64_t{v.size()} * sizeof(WordPair)};
    };
    switch (static_cast<NoteType>(type)) {
        case NoteType::ProgInfo: return words(e.progInfo, 8);
        case NoteType::Inputs: return words(e.inputs, 4);
        case NoteType::Outputs: return words(e.outputs, 4);
        case NoteType::CondOut: return {&e.condOut, 4};
        case NoteType::Float32Consts: return pairs(cn.floats);
        case NoteType::Int32Consts: return pairs(cn.ints);
        case NoteType::Bool32Consts: return pairs(cn.bools);
        case NoteType::EarlyExit: return {&e.earlyExit, 4};
        case NoteType::GlobalBuffers: return words(e.globalBuffers, 4);
        case NoteType::ConstantBuffers: return words(e.constantBuffers, 8);
        case NoteType::InputSamplerMaps: return words(e.inputSamplerMaps, 8);
        case NoteType::PersistentBuffers: return words(e.persistentBuffers, 4);
        case NoteType::ScratchBuffers: return words(e.scratchBuffers, 4);
        case NoteType::Carried: return words(e.note14, 12);
    }
    // An unknown type gives an empty body.
    return {nullptr, 0};
}

void WriteWords(Writer& w, const NoteBody& body) {
    // Every descriptor is made of 32-bit words; write them little-endian one by one.
    const auto* p = static_cast<const uint32_t*>(body.data);
    // With an empty body the loop does not run, so a null data pointer is never read.
    for (uint64_t i = 0; i < body.size / 4; ++i) w.U32(p[i]);
}

// Must match byte for byte what PackBinary writes. The 2 covers the leading and the closing zero
// byte; each name adds its length plus a terminator, and a null name counts as an empty one. Names
// "a" and "bc" give 2 + 2 + 3 = 7.
uint64_t StringTableSize(const ImageEncoding& e) {
    uint64_t size = 2;
    for (uint32_t i = 0; i < e.symbols.count; ++i) {
        const char* name = e.symbols.data[i].name;
        size += (name != nullptr ? std::strlen(name) : 0) + 1;
    }
    return size;
}

// Compares against extent - offset instead of adding offset and size, so the test cannot wrap. An
// empty range that starts exactly at the extent is accepted.
bool InRange(uint64_t offset, uint64_t size, uint64_t extent) { return offset <= extent && size <= extent - offset; }

// What the reader learned from the headers before trusting any record.
struct ImageView {
    const uint8_t* base;
    uint64_t extent;
    uint32_t phoff, phnum, shoff, shnum, shstrndx;
    // The strides here are the fixed record sizes, so a view may be used only after UnpackBinary
    // has checked that the header declares those same sizes.
    const uint8_t* ProgramHeader(uint32_t i) const { return base + phoff + uint64_t{i} * kProgramHeaderSize; }
    const uint8_t* SectionHeader(uint32_t i) const { return base + shoff + uint64_t{i} * kSectionHeaderSize; }
};

// Accepts 32-bit, little-endian, version 1 ELF executables with the expected OS ABI, ABI version
// and machine number, and with both header tables present. It runs before any extent is known, so
// the caller must supply a readable ELF header.
bool HeaderAcceptable(const uint8_t* h) {
    return h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F' && h[4] == 1 && h[5] == 1 && h[6] == 1 &&
           h[7] == 0x64 && h[8] == 1 && Read16(h + 16) == 2 && Read16(h + 18) == 0x7D && Read32(h + 28) != 0 &&
           Read32(h + 32) != 0;
}

// The extent the headers claim: header, both header tables, the section-name table
// and every dictionary, note and load segment. Each table is read only once the
// bytes read so far claim it lies inside the image.
bool ComputeExtent(const uint8_t* h, uint64_t* extentOut) {
    const uint64_t ehsize = Read16(h + 40), phentsize = Read16(h + 42), phnum = Read16(h + 44);
    const uint64_t shentsize = Read16(h + 46), shnum = Read16(h + 48), shstrndx = Read16(h + 50);
    const uint64_t phoff = Read32(h + 28), shoff = Read32(h + 32);
    // The sum is kept in 64 bits because the products of 16-bit counts and sizes can exceed 32
    // bits. It depends on sizes alone, not on where the tables lie; the offsets are checked
    // separately below.
    uint64_t extent = ehsize + phnum * phentsize + shnum * shentsize;
    if (extent < kElfHeaderSize) return false;
    if (phnum > 0 && (phentsize < kProgramHeaderSize || !InRange(phoff, phnum * phentsize, extent))) return false;
    for (uint64_t i = 0; i < phnum; ++i) {
        // Steps by the declared entry size, so GetBinarySize copes with entries larger than 32
        // bytes, whereas UnpackBinary refuses them afterwards.
        const uint8_t* ph = h + phoff + i * phentsize;
        const uint32_t type = Read32(ph);
        // Word 16 of a program header is the segment's size in the file. Other segment types add
        // nothing to the extent.
        if (type == kPtLoad || type == kPtNote || type == kPtDictionary) extent += Read32(ph + 16);
    }
    // This check has to follow the segment loop: PackBinary puts the section headers after the
    // dictionary and the name table, so the extent must already include segment bytes for them to
    // fit. It also guarantees that shstrndx is a valid index for later users.
    if (shstrndx >= shnum || shentsize < kSectionHeaderSize || !InRange(shoff, shnum * shentsize, extent)) return false;
    // The section-name table belongs to no segment, so its size is added from its own section
    // header. For a packed image with at least one encoding the sum now equals the image's full
    // size.
    extent += Read32(h + shoff + shstrndx * shentsize + 20);
    // Keeps the result representable in the 32-bit size that GetBinarySize reports.
    if (extent > UINT32_MAX) return false;
    *extentOut = extent;
    return true;
}

// The section name, when it is a terminated string inside the section-name table.
std::string_view SectionName(const ImageView& v, const uint8_t* sh) {
    // Returns an empty view when the table leaves the image, the offset leaves the table or no
    // terminator follows. ReadEncoding skips such a section instead of refusing the image. The
    // view points into the image.
    const uint8_t* names = v.SectionHeader(v.shstrndx);
    const uint32_t tableOffset = Read32(names + 16), tableSize = Read32(names + 20);
    const uint32_t nameOffset = Read32(sh);
    if (!InRange(tableOffset, tableSize, v.extent) || nameOffset >= tableSize) return {};
    const char* start = reinterpret_cast<const char*>(v.base + tableOffset + nameOffset);
    const void* end = std::memchr(start, 0, tableSize - nameOffset);
    if (end == nullptr) return {};
    return {start, static_cast<size_t>(static_cast<const char*>(end) - start)};
}

// Copies a note's descriptor into the record's own storage, one 32-bit word at a time.
template <class T>
ListRef<T> CopyList(const uint8_t* descriptor, uint32_t descSize, std::vector<T>& storage) {
    static_assert(sizeof(T) % 4 == 0);
    constexpr uint32_t kWords = sizeof(T) / 4;
    // A partial trailing element is dropped: a 20-byte descriptor read as 8-byte pairs gives 2
    // elements and ignores the last 4 bytes.
    const uint32_t count = descSize / sizeof(T);
    // Replaces earlier contents, so when a note type occurs twice the later note wins. The
    // returned list points into storage, which must then stay unchanged for as long as the list is
    // used.
    storage.assign(count, T{});
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t words[kWords];
        for (uint32_t k = 0; k < kWords; ++k) words[k] = Read32(descriptor + (i * kWords + k) * 4);
        std::memcpy(&storage[i], words, sizeof(T));
    }
    ListRef<T> list;
    list.count = count;
    list.data = count != 0 ? storage.data() : nullptr;
    return list;
}

// Walks the notes of one segment, each a 12-byte header, a name and a descriptor with no padding
// between them. The name is stepped over without being compared. Returns false as soon as a note
// runs past the segment; lists already stored in e stay there until the caller discards the
// record.
bool ReadEncodingNotes(const ImageView& v, const uint8_t* ph, ImageEncoding& e,
                       std::vector<WordPair> (&constNotes)[3]) {
    const uint64_t start = Read32(ph + 4), size = Read32(ph + 16);
    if (!InRange(start, size, v.extent)) return false;
    const uint64_t end = start + size;
    uint64_t pos = start;
    while (pos < end) {
        if (end - pos < kNoteHeaderSize) return false;
        const uint8_t* note = v.base + pos;
        const uint64_t nameSize = Read32(note), descSize = Read32(note + 4);
        const uint32_t type = Read32(note + 8);
        // Computed in 64 bits, so large name sizes cannot wrap past the check on the next line.
        const uint64_t descOffset = pos + kNoteHeaderSize + nameSize;
        if (descOffset > end || descSize > end - descOffset) return false;
        const uint8_t* desc = v.base + descOffset;
        const uint32_t d = static_cast<uint32_t>(descSize);
        switch (static_cast<NoteType>(type)) {
            case NoteType::Inputs: e.inputs = CopyList(desc, d, e.ownedWords[0]); break;
            case NoteType::Outputs: e.outputs = CopyList(desc, d, e.ownedWords[1]); break;
            case NoteType::GlobalBuffers: e.globalBuffers = CopyList(desc, d, e.ownedWords[2]); break;
            case NoteType::ScratchBuffers: e.scratchBuffers = CopyList(desc, d, e.ownedWords[3]); break;
            case NoteType::PersistentBuffers: e.persistentBuffers = CopyList(desc, d, e.ownedWords[4]); break;
            case NoteType::ConstantBuffers: e.constantBuffers = CopyList(desc, d, e.ownedPairs[0]); break;
            case NoteType::InputSamplerMaps: e.inputSamplerMaps = CopyList(desc, d, e.ownedPairs[1]); break;
            case NoteType::ProgInfo: e.progInfo = CopyList(desc, d, e.ownedPairs[2]); break;
            case NoteType::Carried: e.note14 = CopyList(desc, d, e.ownedNote14); break;
            case NoteType::CondOut:
            case NoteType::EarlyExit:
                // A descriptor longer than one word is accepted and its remaining bytes are
                // ignored.
                if (d < 4) return false;
                (type == 4 ? e.condOut : e.earlyExit) = Read32(desc);
                break;
            case NoteType::Float32Consts:
            case NoteType::Int32Consts:
            case NoteType::Bool32Consts:
                // Types 5, 6 and 7 map to slots 0, 1 and 2, the order ReadEncoding's kind table
                // relies on. Unlike the other lists, repeated constant notes add to each other.
                for (uint32_t i = 0; i + 8 <= d; i += 8)
                    constNotes[type - 5].push_back({Read32(desc + i), Read32(desc + i + 4)});
                break;
            // Unknown note types are stepped over.
            default: break;
        }
        pos = descOffset + descSize;
    }
    return true;
}

// Needs the symbol section's own range already checked, which ReadEncoding does before calling.
// The names it stores point into the image's string table.
bool ReadSymbols(const ImageView& v, const uint8_t* symtab, ImageEncoding& e) {
    const uint32_t offset = Read32(symtab + 16), size = Read32(symtab + 20), link = Read32(symtab + 24);
    // A table without even the null entry is refused, which also keeps the count below from
    // wrapping under zero.
    if (size < kSymbolSize || link >= v.shnum) return false;
    const uint8_t* strtab = v.SectionHeader(link);
    const uint32_t strOffset = Read32(strtab + 16), strSize = Read32(strtab + 20);
    if (!InRange(strOffset, strSize, v.extent)) return false;
    // Entry 0 is the ELF null symbol and is not returned: a 48-byte table holds 3 entries and
    // gives 2 records.
    const uint32_t count = size / kSymbolSize - 1;
    e.ownedSymbols.clear();
    e.ownedSymbols.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* sym = v.base + offset + uint64_t{i + 1} * kSymbolSize;
        const uint32_t nameOffset = Read32(sym);
        if (nameOffset >= strSize) return false;
        const char* name = reinterpret_cast<const char*>(v.base + strOffset + nameOffset);
        // The terminator must lie inside the string table, otherwise later string functions would
        // read beyond it.
        if (std::memchr(name, 0, strSize - nameOffset) == nullptr) return false;
        e.ownedSymbols.push_back({name, Read32(sym + 4), Read16(sym + 14)});
    }
    e.symbols.count = count;
    e.symbols.data = count != 0 ? e.ownedSymbols.data() : nullptr;
    return true;
}

// Collects what belongs to one dictionary entry by start offset: a segment or section counts when
// it begins in the half-open range from begin to end. Notes are handled before sections because
// the constant records come from the notes, while their values come from the ".data" section.
bool ReadEncoding(const ImageView& v, ImageEncoding& e) {
    const uint64_t begin = e.dictNoteOffset, end = begin + e.dictRangeSize;
    auto inside = [&](uint64_t offset) { return offset >= begin && offset < end; };
    std::vector<WordPair> constNotes[3];
    for (uint32_t i = 0; i < v.phnum; ++i) {
        const uint8_t* ph = v.ProgramHeader(i);
        if (Read32(ph) == kPtNote && inside(Read32(ph + 4)) && !ReadEncodingNotes(v, ph, e, constNotes)) return false;
    }
    // Float entries first, then integer, then boolean, each in entry order.
    constexpr ConstKind kKinds[3] = {ConstKind::Float, ConstKind::Int, ConstKind::Bool};
    // Only index and kind are known at this point; the values stay zero until the ".data" section
    // is read. Constants packed as FloatNoNote appear in no note, so they do not come back as
    // records.
    e.ownedConstants.clear();
    for (int k = 0; k < 3; ++k)
        for (const WordPair& entry : constNotes[k]) {
            ConstRecord c;
            c.index = entry.first;
            c.kind = static_cast<uint32_t>(kKinds[k]);
            e.ownedConstants.push_back(c);
        }
    e.constants.count = static_cast<uint32_t>(e.ownedConstants.size());
    e.constants.data = e.ownedConstants.empty() ? nullptr : e.ownedConstants.data();

    for (uint32_t i = 0; i < v.shnum; ++i) {
        const uint8_t* sh = v.SectionHeader(i);
        const uint32_t offset = Read32(sh + 16), size = Read32(sh + 20);
        if (!inside(offset)) continue;
        const std::string_view name = SectionName(v, sh);
        if (name.empty()) continue;
        if (!InRange(offset, size, v.extent)) return false;
        if (name == ".text") {
            e.codeSize = size;
            e.code = size != 0 ? v.base + offset : nullptr;
        } else if (name == ".data") {
            // ReadConstantBlock may touch any slot of the block, so the whole 0x1280 bytes must be
            // there.
            if (size < kConstantBlockSize) return false;
            ReadConstantBlock(v.base + offset, e.ownedConstants.data(), e.constants.count);
        } else if (name == ".symtab") {
            if (!ReadSymbols(v, sh, e)) return false;
        }
    }
    return true;
}

} // namespace

// Grows by one below 16, doubles below 512, then adds 512: 15 gives 16, 16 gives 32, 512 gives
// 1024 and 1024 gives 1536.
uint32_t NextListCapacity(uint32_t capacity) {
    if (capacity < 16) return capacity + 1;
    if (capacity < 512) return capacity * 2;
    return capacity + 512;
}

// Each record has its own heap allocation, so references handed out earlier stay valid when the
// vector grows. They end with Clear.
ImageEncoding& EncodingList::Append() {
    if (records_.size() >= capacity_) {
        capacity_ = NextListCapacity(capacity_);
        records_.reserve(capacity_);
    }
    records_.push_back(std::make_unique<ImageEncoding>());
    return *records_.back();
}

void EncodingList::Clear() {
    records_.clear();
    records_.shrink_to_fit();
    capacity_ = 0;
}

void AddEncoding(EncodingList& list, const EncodingFields& fields) {
    // Assigns only the base part, so the layout, the reader fields and the note-14 list keep their
    // empty defaults. Array pointers are copied, not the arrays, so the caller's data must outlive
    // the record.
    static_cast<EncodingFields&>(list.Append()) = fields;
}

// The source may sit in the same list, since growth does not move records. When the source came
// from UnpackBinary, the copy points into the source's owned vectors, so that record must live as
// long as the copy.
void AppendEncodingCopy(EncodingList& list, const ImageEncoding& source) {
    ImageEncoding& e = list.Append();
    static_cast<EncodingFields&>(e) = source;
    e.note14 = source.note14;
}

// Linear search that returns the first match, or null. The pointer is good until the list is
// cleared.
const ImageEncoding* FindEncoding(const EncodingList& list, uint32_t machine, uint32_t programType) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].machine == machine && list[i].programType == programType) return &list[i];
    return nullptr;
}

void FreeEncodingList(EncodingList& list) { list.Clear(); }

// Writes only the slots named by records; the rest of the block keeps its contents, so PackBinary
// depends on a zeroed image. Records with an index out of range or an unknown kind are skipped,
// and a later record for the same slot overwrites an earlier one. Integer constant 2 lands at
// 0x1020 and boolean 3 at 0x120C.
void FillConstantBlock(const ConstRecord* records, uint32_t count, uint8_t* block) {
    if (records == nullptr) return;
    Writer w(block);
    for (uint32_t i = 0; i < count; ++i) {
        const ConstRecord& c = records[i];
        switch (static_cast<ConstKind>(c.kind)) {
            case ConstKind::Int:
                if (c.index >= kIntConstCount) break;
                w.At(kIntConstBase + 16 * c.index);
                for (uint32_t v : c.values) w.U32(v);
                break;
            case ConstKind::Float:
            case ConstKind::FloatNoNote:
                if (c.index >= kFloatConstCount) break;
                w.At(16 * c.index);
                for (uint32_t v : c.values) w.U32(v);
                break;
            case ConstKind::Bool:
                if (c.index >= kBoolConstCount) break;
                w.At(kBoolConstBase + 4 * c.index);
                w.U32(c.values[0]);
                break;
        }
    }
}

// Reverse of FillConstantBlock: index and kind must already be set and select the slot to read. A
// record whose index is out of range keeps its values, and a boolean gets only its first value.
void ReadConstantBlock(const uint8_t* block, ConstRecord* records, uint32_t count) {
    if (records == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        ConstRecord& c = records[i];
        switch (static_cast<ConstKind>(c.kind)) {
            case ConstKind::Float:
            case ConstKind::FloatNoNote:
                if (c.index < kFloatConstCount)
                    for (int k = 0; k < 4; ++k) c.values[k] = Read32(block + 16 * c.index + 4 * k);
                break;
            case ConstKind::Int:
                if (c.index < kIntConstCount)
                    for (int k = 0; k < 4; ++k) c.values[k] = Read32(block + kIntConstBase + 16 * c.index + 4 * k);
                break;
            case ConstKind::Bool:
                if (c.index < kBoolConstCount) c.values[0] = Read32(block + kBoolConstBase + 4 * c.index);
                break;
        }
    }
}

// Fills in each record's layout as a side effect, even when it later fails. The list must not be
// changed by others during the call, as the write pass reuses the sizes measured here.
bool PackBinary(uint32_t* sizeOut, void** imageOut, EncodingList& list) {
    const uint64_t n = list.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j)
            if (list[i].machine == list[j].machine && list[i].programType == list[j].programType) return false;

    // Placement.
    const uint64_t dictOffset = kElfHeaderSize + (2 * n + 1) * kProgramHeaderSize;
    // There are 2n + 1 program headers, one for the dictionary and a note and load pair per
    // encoding, and 4n + 2 section headers. With one encoding the dictionary is at 148, the name
    // table at 168, the section headers at 208 and the first note segment at 448.
    const uint64_t shstrOffset = dictOffset + kDictEntrySize * n;
    const uint64_t shOffset = shstrOffset + kShStrTabSize;
    uint64_t running = shOffset + (4 * n + 2) * kSectionHeaderSize;
    std::vector<ConstNotes> constNotes;
    constNotes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        ImageEncoding& e = list[i];
        constNotes.push_back(BuildConstNotes(e));
        uint64_t noteSize = 0;
        // The 20 is the 12-byte note header plus the 8-byte name. All 14 notes are written even
        // when empty, so an encoding with no lists takes 14 * 20 + 4 + 4 = 288 bytes.
        for (uint32_t type : kNoteOrder) noteSize += 20 + NoteFor(e, constNotes.back(), type).size;
        const uint64_t symtabSize = (uint64_t{e.symbols.count} + 1) * kSymbolSize;
        const uint64_t strtabSize = StringTableSize(e);
        const uint64_t loadSize = uint64_t{e.codeSize} + kConstantBlockSize + symtabSize + strtabSize;
        // Must come before the casts below, which would otherwise cut large offsets down to 32
        // bits without notice.
        if (running + noteSize + loadSize > UINT32_MAX || noteSize + loadSize > UINT32_MAX) return false;
        EncodingLayout& l = e.layout;
        l.noteOffset = static_cast<uint32_t>(running);
        l.noteSize = static_cast<uint32_t>(noteSize);
        l.loadOffset = static_cast<uint32_t>(running + noteSize);
        l.loadSize = static_cast<uint32_t>(loadSize);
        l.codeOffset = l.loadOffset;
        l.codeSize = e.codeSize;
        // The load segment is code, constant block, symbol table and string table without gaps.
        // With no lists, code or symbols and a note offset of 448, these start at 736, 736, 5472
        // and 5488, and the image ends at 5490.
        l.constOffset = l.codeOffset + l.codeSize;
        l.constSize = kConstantBlockSize;
        l.symtabOffset = l.constOffset + kConstantBlockSize;
        l.symtabSize = static_cast<uint32_t>(symtabSize);
        l.strtabOffset = l.symtabOffset + l.symtabSize;
        l.strtabSize = static_cast<uint32_t>(strtabSize);
        running += noteSize + loadSize;
    }
    // The ELF header stores the section count in 16 bits; the largest n allowed, 16383, gives 4n +
    // 2 = 65534.
    if (n > 0xFFFF / 4 || running > UINT32_MAX) return false;
    const uint64_t total = running;

    // Zeroed memory is required, not a convenience: unused constant slots, the null symbol and the
    // first and last bytes of each string table are never written.
    auto* image = static_cast<uint8_t*>(std::calloc(1, total));
    if (image == nullptr) return false;
    Writer w(image);

    // ELF header.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0x64, 1, 0, 0, 0, 0, 0, 0, 0};
    // From here to the end of the section headers the cursor only moves forward, so the order of
    // these writes must match the placement computed above.
    w.Bytes(ident, sizeof ident);
    w.U16(2);
    w.U16(0x7D);
    w.U32(1);
    w.U32(0);
    w.U32(kElfHeaderSize);
    w.U32(static_cast<uint32_t>(shOffset));
    w.U32(1);
    w.U16(kElfHeaderSize);
    w.U16(kProgramHeaderSize);
    w.U16(static_cast<uint16_t>(2 * n + 1));
    w.U16(kSectionHeaderSize);
    w.U16(static_cast<uint16_t>(4 * n + 2));
    // Section 1 is the section-name table, matching the order of the sectionHeader calls.
    w.U16(1);

    // Program headers.
    auto programHeader = [&](uint32_t type, uint64_t offset, uint32_t fileSize, uint32_t memSize) {
        w.U32(type);
        w.U32(static_cast<uint32_t>(offset));
        w.U32(0);
        w.U32(0);
        w.U32(fileSize);
        w.U32(memSize);
        w.U32(0);
        w.U32(0);
    };
    programHeader(kPtDictionary, dictOffset, static_cast<uint32_t>(kDictEntrySize * n), 0);
    for (size_t i = 0; i < n; ++i) {
        const EncodingLayout& l = list[i].layout;
        programHeader(kPtNote, l.noteOffset, l.noteSize, 0);
        programHeader(kPtLoad, l.loadOffset, l.loadSize, l.loadSize);
    }

    // Encoding dictionary.
    for (size_t i = 0; i < n; ++i) {
        const ImageEncoding& e = list[i];
        w.U32(e.machine);
        w.U32(e.programType);
        w.U32(e.layout.noteOffset);
        // The range spans the note segment and the load segment right behind it. ReadEncoding uses
        // it to decide which segments and sections belong to this entry.
        w.U32(e.layout.noteSize + e.layout.loadSize);
        w.U32(0);
    }
    w.Bytes(kShStrTab, kShStrTabSize);

    // Section headers.
    auto sectionHeader = [&](uint32_t name, uint32_t type, uint64_t offset, uint32_t size, uint32_t link, uint32_t info,
                             uint32_t entSize) {
        w.U32(name);
        w.U32(type);
        w.U32(0);
        w.U32(0);
        w.U32(static_cast<uint32_t>(offset));
        w.U32(size);
        w.U32(link);
        w.U32(info);
        w.U32(0);
        w.U32(entSize);
    };
    sectionHeader(0, 0, 0, 0, 0, 0, 0);
    sectionHeader(kNameShStrTab, 3, shstrOffset, kShStrTabSize, 0, 0, 0);
    for (size_t i = 0; i < n; ++i) {
        const EncodingLayout& l = list[i].layout;
        sectionHeader(kNameText, 1, l.codeOffset, l.codeSize, 0, 0, 0);
        sectionHeader(kNameData, 1, l.constOffset, kConstantBlockSize, 0, 0, kConstantBlockSize);
        // Encoding i owns sections 4i + 2 to 4i + 5, so the link 4i + 5 names its string table.
        // The info value 1 is the index of the first non-local symbol.
        sectionHeader(kNameSymTab, 2, l.symtabOffset, l.symtabSize, static_cast<uint32_t>(4 * i + 5), 1, kSymbolSize);
        sectionHeader(kNameStrTab, 3, l.strtabOffset, l.strtabSize, 0, 0, 0);
    }

    // Encodings.
    for (size_t i = 0; i < n; ++i) {
        const ImageEncoding& e = list[i];
        const EncodingLayout& l = e.layout;
        w.At(l.noteOffset);
        for (uint32_t type : kNoteOrder) {
            const NoteBody body = NoteFor(e, constNotes[i], type);
            w.U32(kNoteNameSize);
            w.U32(static_cast<uint32_t>(body.size));
            w.U32(type);
            // Seven characters plus the terminator make up the 8 bytes of kNoteNameSize.
            w.Bytes("QVO TEV", kNoteNameSize);
            WriteWords(w, body);
        }
        // No repositioning is needed: the notes filled exactly noteSize bytes, so the cursor
        // stands at the code offset.
        w.Bytes(e.code, e.codeSize);
        FillConstantBlock(e.constants.data, e.constants.count, image + l.constOffset);
        // String table: a zero byte, the names in symbol order, one more zero byte.
        w.At(l.strtabOffset + 1);
        // The string table is written before the symbol table, although it lies behind it, because
        // the symbols need the name offsets. Names "a" and "bc" get offsets 1 and 3.
        std::vector<uint32_t> nameOffsets(e.symbols.count);
        for (uint32_t s = 0; s < e.symbols.count; ++s) {
            const char* name = e.symbols.data[s].name != nullptr ? e.symbols.data[s].name : "";
            nameOffsets[s] = static_cast<uint32_t>(w.pos() - l.strtabOffset);
            w.Bytes(name, std::strlen(name) + 1);
        }
        w.At(l.symtabOffset + kSymbolSize); // entry 0 stays zero
        for (uint32_t s = 0; s < e.symbols.count; ++s) {
            w.U32(nameOffsets[s]);
            w.U32(e.symbols.data[s].value);
            w.U32(0);
            w.U8(0);
            w.U8(0);
            // The ELF section index field is 16 bits wide, so only the low half of noteType is
            // stored.
            w.U16(static_cast<uint16_t>(e.symbols.data[s].noteType));
        }
    }

    *sizeOut = static_cast<uint32_t>(total);
    *imageOut = image;
    // The out parameters are set only once nothing can fail any more; from here the caller owns
    // the image.
    return true;
}

bool GetBinarySize(const void* image, uint32_t* sizeOut) {
    if (image == nullptr) return false;
    const auto* h = static_cast<const uint8_t*>(image);
    uint64_t extent = 0;
    if (!HeaderAcceptable(h) || !ComputeExtent(h, &extent)) return false;
    *sizeOut = static_cast<uint32_t>(extent);
    return true;
}

// Discards the list's previous contents first, even if the image is then refused, and leaves the
// list empty on every failure. On success the code and symbol name pointers still lead into the
// image.
bool UnpackBinary(EncodingList& list, const void* image) {
    FreeEncodingList(list);
    if (image == nullptr) return false;
    const auto* h = static_cast<const uint8_t*>(image);
    ImageView v{};
    v.base = h;
    if (!HeaderAcceptable(h) || !ComputeExtent(h, &v.extent)) return false;
    // The reader walks fixed-size records.
    if (Read16(h + 42) != kProgramHeaderSize || Read16(h + 46) != kSectionHeaderSize) return false;
    v.phoff = Read32(h + 28);
    v.phnum = Read16(h + 44);
    v.shoff = Read32(h + 32);
    v.shnum = Read16(h + 48);
    v.shstrndx = Read16(h + 50);
    const uint8_t* names = v.SectionHeader(v.shstrndx);
    // SectionName repeats this test, but there a failure would merely skip sections; here a bad
    // name table refuses the image.
    if (!InRange(Read32(names + 16), Read32(names + 20), v.extent)) return false;

    for (uint32_t i = 0; i < v.phnum; ++i) {
        const uint8_t* ph = v.ProgramHeader(i);
        if (Read32(ph) != kPtDictionary) continue;
        const uint64_t offset = Read32(ph + 4), size = Read32(ph + 16);
        if (!InRange(offset, size, v.extent)) {
            FreeEncodingList(list);
            return false;
        }
        for (uint64_t at = 0; at < size; at += kDictEntrySize) {
            // A 30-byte dictionary fails on its second entry, where only 10 of the 20 bytes are
            // left.
            if (size - at < kDictEntrySize) { // an entry that runs out of its segment
                FreeEncodingList(list);
                return false;
            }
            const uint8_t* entry = h + offset + at;
            ImageEncoding& e = list.Append();
            e.machine = Read32(entry);
            e.programType = Read32(entry + 4);
            e.dictNoteOffset = Read32(entry + 8);
            e.dictRangeSize = Read32(entry + 12);
            // Only the range as a whole is checked here; ReadEncoding still checks each segment
            // and section, since those are selected by start offset alone and could extend past
            // it.
            if (!InRange(e.dictNoteOffset, e.dictRangeSize, v.extent)) {
                FreeEncodingList(list);
                return false;
            }
        }
    }
    // An image without a single dictionary entry counts as a failure, so success means at least
    // one record.
    if (list.empty()) return false;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!ReadEncoding(v, list[i])) {
            FreeEncodingList(list);
            return false;
        }
    }
    return true;
}

} // namespace tevcl
