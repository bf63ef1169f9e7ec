// What the IL text front end learns about a program: its IL binary token stream and
// the interface records the declaration scan finds, and their packing into an IL
// object image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/cl/lib/Image.h"

namespace tevcl {

// The drivers' print function; it receives plain text, never a format.
using DriverPrintFn = void (*)(const char* text);

struct ProgramTriple {
    uint32_t kind = 0;
    uint32_t a = 0;
    uint32_t b = 0;
};

struct ProgramSymbol {
    uint32_t kind = 0; // 1 constant register ... 8 persistent buffer
    uint32_t type = 0;
    uint32_t index = 0;
    char name[16] = {};
};

// A list that grows by the library's list rule (NextListCapacity).
template <class T>
class ProgramList {
public:
    void Append(const T& item) {
        if (items_.size() == capacity_) {
            capacity_ = NextListCapacity(capacity_);
            items_.reserve(capacity_);
        }
        items_.push_back(item);
    }
    void Clear() {
        items_.clear();
        items_.shrink_to_fit();
        capacity_ = 0;
    }
    uint32_t size() const { return static_cast<uint32_t>(items_.size()); }
    bool empty() const { return items_.empty(); }
    uint32_t capacity() const { return capacity_; }
    const T& operator[](size_t i) const { return items_[i]; }
    const T* data() const { return items_.data(); }
    typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<T>::const_iterator end() const { return items_.end(); }

private:
    std::vector<T> items_;
    uint32_t capacity_ = 0;
};

struct ProgramData {
    uint32_t frontEndFamily = 0;
    uint32_t programType = 0; // 0 pixel, 1 vertex, 2 geometry, 3 fs, 4 compute
    uint32_t unused[7] = {};
    uint32_t resourceMask = 0; // bit (id mod 32) per declared resource
    uint32_t depthOutput = 0;
    uint32_t scatter = 0;
    ProgramList<ProgramTriple> inputs;        // (2, id, id) per declared resource
    ProgramList<ProgramTriple> outputs;       // (1, n, n) colour outputs, (2, 0, 0) depth
    ProgramList<ProgramTriple> globalBuffers; // (1, 0, 0)
    ProgramList<uint32_t> literalConstants;   // filled by nothing in the library
    ProgramList<ProgramSymbol> symbols;
    ProgramList<WordPair> constantBuffers; // (buffer number, size)
    ProgramList<WordPair> pairs;           // filled by nothing in the library
    ProgramList<ProgramTriple> scratch;    // (2, 0, 1)
    ProgramList<ProgramTriple> persistent; // (3, 0, 0)
    std::vector<uint8_t> stream;           // the IL binary token stream
    uint32_t streamState = 0;              // 3 once the stream is saved
};

void InitProgramData(ProgramData& data);
void FreeProgramData(ProgramData& data);

// Replaces the record's stream with a copy; false for a null or empty stream or one
// that already is the record's.
bool SaveAssemblyToProgramData(const void* stream, uint32_t size, ProgramData& data);
// The same for a stream the caller hands over: it is moved into the record, not copied.
bool SaveAssemblyToProgramData(std::vector<uint8_t>&& stream, ProgramData& data);

// Makes the object image (one IL encoding) from the record; the image is allocated
// with std::malloc. False only when the image cannot be written.
bool PackageProgramDataToABI(const ProgramData& data, uint32_t* sizeOut, void** objectOut, DriverPrintFn print);

} // namespace tevcl
