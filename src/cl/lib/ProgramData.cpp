/*
 * Manages the token stream and interface records of one IL program and packs them into an object
 * image. The stream enters the record by copy or by move, and packing then reads the record
 * without changing it. Packing gathers the records into local lists, points a single encoding at
 * those lists and at the stream, and writes the image from that encoding.
 */
#include "src/cl/lib/ProgramData.h"

#include <cstring>
#include <utility>

#include "src/cl/lib/Options.h"

namespace tevcl {

void InitProgramData(ProgramData& data) { data = ProgramData{}; }

// Releases the storage of the lists and the stream but leaves scalar fields such as programType
// and resourceMask as they were; InitProgramData resets those too.
void FreeProgramData(ProgramData& data) {
    data.inputs.Clear();
    data.outputs.Clear();
    data.globalBuffers.Clear();
    data.literalConstants.Clear();
    data.symbols.Clear();
    data.constantBuffers.Clear();
    data.pairs.Clear();
    data.scratch.Clear();
    data.persistent.Clear();
    data.stream.clear();
    data.stream.shrink_to_fit();
    data.streamState = 0;
}

bool SaveAssemblyToProgramData(const void* stream, uint32_t size, ProgramData& data) {
    if (stream == nullptr || size == 0) return false;
    // The record's own buffer is refused as a source because assign must not read from the vector
    // it is overwriting.
    if (!data.stream.empty() && stream == data.stream.data()) return false;
    const auto* bytes = static_cast<const uint8_t*>(stream);
    data.stream.assign(bytes, bytes + size);
    return true;
}

bool SaveAssemblyToProgramData(std::vector<uint8_t>&& stream, ProgramData& data) {
    if (stream.empty()) return false;
    data.stream = std::move(stream);
    return true;
}

namespace {

void Print(DriverPrintFn print, const char* text) {
    if (print != nullptr) print(text);
}

// The note type an image symbol of a scan symbol kind is filed under; 0 for none.
uint32_t SymbolNoteType(uint32_t kind) {
    switch (kind) {
        case 3: return static_cast<uint32_t>(NoteType::Inputs);
        case 4: return static_cast<uint32_t>(NoteType::Outputs);
        case 5: return static_cast<uint32_t>(NoteType::ConstantBuffers);
        case 6: return static_cast<uint32_t>(NoteType::GlobalBuffers);
        case 7: return static_cast<uint32_t>(NoteType::ScratchBuffers);
        case 8: return static_cast<uint32_t>(NoteType::PersistentBuffers);
        default: return 0;
    }
}

// The result borrows the vector's storage, so the vector must neither grow nor go away until the
// image has been packed.
template <class T>
ListRef<T> Ref(const std::vector<T>& v) {
    return {static_cast<uint32_t>(v.size()), v.empty() ? nullptr : v.data()};
}

} // namespace

bool PackageProgramDataToABI(const ProgramData& data, uint32_t* sizeOut, void** objectOut, DriverPrintFn print) {
    std::vector<uint32_t> inputs;
    for (const ProgramTriple& r : data.inputs)
        if (r.kind == 2 && inputs.size() < 128) inputs.push_back(r.b);
    std::vector<uint32_t> outputs;
    uint32_t depth = 0;
    // A depth record becomes a flag and takes no slot, so eight colour outputs still fit beside
    // it; further ones are left out.
    for (const ProgramTriple& r : data.outputs) {
        if (r.kind == 2)
            depth = 1;
        else if (outputs.size() < 8)
            outputs.push_back(r.b);
    }
    std::vector<uint32_t> global, scratch, persistent;
    if (!data.globalBuffers.empty()) global.push_back(1);
    if (!data.scratch.empty() && data.scratch[0].b != 0) scratch.push_back(data.scratch[0].b);
    if (!data.persistent.empty()) persistent.push_back(1);

    std::vector<SymbolRecord> symbols;
    // The cap counts records read, not symbols written: constants and unknown kinds among the
    // first 256 use it up too.
    const uint32_t symbolCount = data.symbols.size() < 256 ? data.symbols.size() : 256;
    for (uint32_t i = 0; i < symbolCount; ++i) {
        const ProgramSymbol& s = data.symbols[i];
        // Kinds 1 and 2 produce no symbol record. For kind 1, a type outside 2 to 8 also prints a
        // warning, and packing goes on.
        if (s.kind == 1 || s.kind == 2) {
            if (s.kind == 1 && (s.type < 2 || s.type > 8))
                Print(print, "Warning:   Found unsupported user constant datatype while packing binary data.\n");
            continue;
        }
        const uint32_t note = SymbolNoteType(s.kind);
        if (note == 0) {
            Print(print, "Warning:   Found unsupported symbol type while packing binary data.\n");
            continue;
        }
        SymbolRecord rec;
        rec.name = s.name;
        rec.value = s.index;
        rec.noteType = note;
        symbols.push_back(rec);
    }
    std::vector<WordPair> constantBuffers(data.constantBuffers.begin(), data.constantBuffers.end());

    EncodingFields f;
    f.machine = ILMachineForFrontEndFamily(data.frontEndFamily);
    f.programType = data.programType;
    f.inputs = Ref(inputs);
    f.outputs = Ref(outputs);
    f.condOut = depth;
    f.earlyExit = 0;
    f.globalBuffers = Ref(global);
    f.scratchBuffers = Ref(scratch);
    f.persistentBuffers = Ref(persistent);
    f.constantBuffers = Ref(constantBuffers);
    f.codeSize = static_cast<uint32_t>(data.stream.size());
    f.code = data.stream.empty() ? nullptr : data.stream.data();
    f.symbols = Ref(symbols);

    EncodingList list;
    AddEncoding(list, f);
    // The result is held in a variable so that the encoding list is freed whether or not packing
    // worked.
    const bool packed = PackBinary(sizeOut, objectOut, list);
    FreeEncodingList(list);
    return packed;
}

} // namespace tevcl
