// The image container: an ELF32 file holding one or more encodings of a program,
// each identified by (machine number, program type), with its loader notes, code,
// constant block and symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tevcl {

// Note types of an encoding's note segment.
enum class NoteType : uint32_t {
    ProgInfo = 1,
    Inputs = 2,
    Outputs = 3,
    CondOut = 4,
    Float32Consts = 5,
    Int32Consts = 6,
    Bool32Consts = 7,
    EarlyExit = 8,
    GlobalBuffers = 9,
    ConstantBuffers = 10,
    InputSamplerMaps = 11,
    PersistentBuffers = 12,
    ScratchBuffers = 13,
    Carried = 14, // three-word entries carried from reader to writer unchanged
};

// Kinds of a constant record.
enum class ConstKind : uint32_t {
    Bool = 1,
    Int = 2,
    Float = 3,
    FloatNoNote = 4, // stored like a float constant, but listed in no note
};

inline constexpr uint32_t kConstantBlockSize = 0x1280;
inline constexpr uint32_t kFloatConstCount = 256;
inline constexpr uint32_t kIntConstCount = 32;
inline constexpr uint32_t kBoolConstCount = 32;

struct ConstRecord {
    uint32_t index = 0;
    uint32_t kind = 0; // a ConstKind value; other values are carried but never stored
    uint32_t values[4] = {0, 0, 0, 0};
};

struct SymbolRecord {
    const char* name = nullptr;
    uint32_t value = 0;
    uint32_t noteType = 0; // written to and read from the symbol's section index
};

struct WordPair {
    uint32_t first = 0;
    uint32_t second = 0;
};

struct Note14Entry {
    uint32_t words[3] = {0, 0, 0};
};

// A borrowed array: a count and a pointer to the first element (null when empty).
template <class T>
struct ListRef {
    uint32_t count = 0;
    const T* data = nullptr;
};

// Fields the writer computes while placing an encoding.
struct EncodingLayout {
    uint32_t noteOffset = 0, noteSize = 0;
    uint32_t loadOffset = 0, loadSize = 0;
    uint32_t codeOffset = 0, codeSize = 0;
    uint32_t constOffset = 0, constSize = 0;
    uint32_t strtabOffset = 0, strtabSize = 0;
    uint32_t symtabOffset = 0, symtabSize = 0;
};

// Fields 1 to 26 of an encoding, as the drivers hand them to AddEncoding.
struct EncodingFields {
    uint32_t machine = 0;
    uint32_t programType = 0;
    ListRef<uint32_t> inputs;
    ListRef<uint32_t> outputs;
    uint32_t condOut = 0;
    uint32_t earlyExit = 0;
    ListRef<uint32_t> globalBuffers;
    ListRef<uint32_t> scratchBuffers;
    ListRef<uint32_t> persistentBuffers;
    ListRef<ConstRecord> constants;
    ListRef<WordPair> constantBuffers;  // (buffer index, size)
    ListRef<WordPair> inputSamplerMaps; // (input, sampler)
    ListRef<WordPair> progInfo;         // (register, value)
    uint32_t codeSize = 0;
    const uint8_t* code = nullptr;
    ListRef<SymbolRecord> symbols;
};

// One encoding. Records made by AddEncoding point at the caller's arrays. Records
// made by UnpackBinary point into the image for the code and the symbol names (the
// image must outlive them) and own every other array.
struct ImageEncoding : EncodingFields {
    ListRef<Note14Entry> note14;

    EncodingLayout layout;       // writer work fields
    uint32_t dictNoteOffset = 0; // reader: dictionary values
    uint32_t dictRangeSize = 0;
    // Arrays the reader owns. Note lists are copied out of the image because their
    // place in it need not be aligned for 32-bit reads.
    std::vector<ConstRecord> ownedConstants;
    std::vector<SymbolRecord> ownedSymbols;
    std::vector<uint32_t> ownedWords[5]; // inputs, outputs, global, scratch, persistent
    std::vector<WordPair> ownedPairs[3]; // constant buffers, input-sampler maps, program info
    std::vector<Note14Entry> ownedNote14;
};

// Growth rule shared by the growable lists of the library layer.
uint32_t NextListCapacity(uint32_t capacity);

class EncodingList {
public:
    EncodingList() = default;
    EncodingList(const EncodingList&) = delete;
    EncodingList& operator=(const EncodingList&) = delete;

    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    ImageEncoding& operator[](size_t i) { return *records_[i]; }
    const ImageEncoding& operator[](size_t i) const { return *records_[i]; }
    uint32_t capacity() const { return capacity_; }

    // Appends a new record and returns it.
    ImageEncoding& Append();
    void Clear();

private:
    std::vector<std::unique_ptr<ImageEncoding>> records_;
    uint32_t capacity_ = 0;
};

void AddEncoding(EncodingList& list, const EncodingFields& fields);
// Appends a record holding the encoding fields and the note-14 list of `source`
// (arrays are shared with the source, work fields start empty).
void AppendEncodingCopy(EncodingList& list, const ImageEncoding& source);
const ImageEncoding* FindEncoding(const EncodingList& list, uint32_t machine, uint32_t programType);
void FreeEncodingList(EncodingList& list);

// Writes the list into a new image allocated with std::malloc (release with std::free).
// Refuses a list with a repeated (machine, program type); out parameters are then untouched.
bool PackBinary(uint32_t* sizeOut, void** imageOut, EncodingList& list);

// Reads an image. The image carries no length: the reader computes the extent its
// headers claim and refuses any record that reaches outside it.
bool UnpackBinary(EncodingList& list, const void* image);

// The size the image's headers claim, or false for an unacceptable header.
bool GetBinarySize(const void* image, uint32_t* sizeOut);

// Constant block helpers (exposed for tests and for the drivers).
void FillConstantBlock(const ConstRecord* records, uint32_t count, uint8_t* block);
void ReadConstantBlock(const uint8_t* block, ConstRecord* records, uint32_t count);

} // namespace tevcl
