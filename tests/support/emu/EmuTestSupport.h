#pragma once
// Helpers of the emulator's own tests: listings assembled into images by the
// listing assembler, hand-built word streams, and float bit patterns.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sc/codec/IsaFieldCodec.h"
#include "src/cl/lib/AssemblyDriver.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/Image.h"
#include "tests/support/emu/AluOps.h"
#include "tests/support/emu/Machine.h"

namespace emu_test {

using tevcl::IsaField;
using tevcl::IsaTable;
using tevcl::emu::ExportType;
using tevcl::emu::Machine;

inline uint32_t Bits(float f) { return tevcl::emu::AsBits(f); }

inline std::string g_log;
inline void CollectLog(const char* line) { g_log += line; }

// Assembles a pixel listing for `machine` and loads its machine-code encoding.
inline ::testing::AssertionResult LoadListing(Machine& m, const std::string& text, uint32_t machine) {
    g_log.clear();
    tevcl::ResetErrorStateForTests();
    void* image = nullptr;
    uint32_t size = 0;
    if (tevcl::AssembleTAM0Asm(text.c_str(), &image, &size, machine, 0, CollectLog) != 0) {
        return ::testing::AssertionFailure() << "listing refused: " << tevcl::LastDriverMessage() << "\n" << g_log;
    }
    tevcl::EncodingList list;
    const bool read = tevcl::UnpackBinary(list, image);
    std::string error;
    const bool loaded = read && list.size() == 1 && m.LoadEncoding(list[0], &error);
    tevcl::FreeEncodingList(list);
    std::free(image);
    if (!loaded) return ::testing::AssertionFailure() << "image not loaded: " << error;
    return ::testing::AssertionSuccess();
}

// The pixel export `index` of a lane, component by component.
inline ::testing::AssertionResult ExportIs(const Machine& m, uint32_t index, int lane,
                                           const std::vector<uint32_t>& expected) {
    const tevcl::emu::ExportSlot* e = m.Export(ExportType::Pixel, index, lane);
    if (e == nullptr) return ::testing::AssertionFailure() << "lane " << lane << " made no export " << index;
    for (size_t c = 0; c < expected.size(); ++c) {
        if (!e->written[c] || e->bits[c] != expected[c]) {
            char text[128];
            std::snprintf(text, sizeof text, "lane %d export %u.%c: %s 0x%08X, expected 0x%08X", lane, index, "xyzw"[c],
                          e -> written[c] ? "got" : "unwritten", e->bits[c], expected[c]);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

inline std::vector<uint32_t> F(std::initializer_list<float> values) {
    std::vector<uint32_t> out;
    for (float v : values) out.push_back(Bits(v));
    return out;
}

using Fields = std::vector<std::pair<IsaField, uint32_t>>;

// Builds code word by word: CF words from the start, clauses where placed.
struct WordProgram {
    explicit WordProgram(IsaTable table) : codec(tevcl::IsaFieldCodec::ForTable(table)) {}

    const tevcl::IsaFieldCodec& codec;
    std::vector<uint32_t> words;

    uint32_t* At(size_t dword) {
        if (words.size() < dword + 4) words.resize(dword + 4, 0);
        return &words[dword];
    }
    // Sets fields of the 64-bit word at index `word64` (fields of any dword).
    WordProgram& Set(size_t word64, const std::vector<std::pair<IsaField, uint32_t>>& fields) {
        uint32_t* w = At(word64 * 2);
        for (const auto& f : fields) codec.Set(f.first, w, f.second);
        return *this;
    }
    // The code, cut to whole 64-bit words up to the last one touched.
    std::vector<uint32_t> Code() const {
        std::vector<uint32_t> out = words;
        while (out.size() % 2 != 0) out.push_back(0);
        return out;
    }
};

} // namespace emu_test
