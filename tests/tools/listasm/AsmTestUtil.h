/*
 * Parses a text inside the AsmRun constructor and leaves the outcome in its members for a test to
 * read. The callbacks reach the run's Capture through a global pointer that is set just for the
 * length of the constructor, so two runs must not overlap in nested calls or on several threads.
 * Allocation failures can be injected by count.
 */
#pragma once
// Runs the listing parser over a text with heap callbacks and keeps what it made.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/ShaderInfo.h"
#include "tools/listasm/AsmBuilder.h"
#include "tools/listasm/AsmParser.h"

namespace listasm_test {

using tevcl::listasm::AsmBuilder;

struct Capture {
    std::string log;
    // Stream 0 as dwords; a size that is not a multiple of four leaves zero bytes at the end, and
    // mainSize keeps the exact byte count.
    std::vector<uint32_t> main;
    size_t mainSize = 0;
    int copyWrites = 0;
    int failAllocAfter = -1; // fail every allocation after this many
    int allocs = 0;
};

// Null outside the constructor of AsmRun; the callbacks then allocate normally, drop text and
// report writes as done.
inline Capture* g_capture = nullptr;

inline void* TestAlloc(void*, size_t size) {
    // With failAllocAfter = 2 the calls that see allocs at 0 and 1 succeed, and the third and
    // later ones return null. A negative limit stops the test before the increment, so allocs
    // stays 0.
    if (g_capture != nullptr && g_capture->failAllocAfter >= 0 && g_capture->allocs++ >= g_capture->failAllocAfter) {
        return nullptr;
    }
    return std::malloc(size);
}
inline void TestFree(void*, void* p) { std::free(p); }
inline int TestPrint(void*, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_capture != nullptr) g_capture->log += text;
    return 0;
}
inline int TestWrite(int stream, const void* buffer, size_t size) {
    if (g_capture == nullptr) return 1;
    if (stream == 0) {
        g_capture->mainSize = size;
        // Rounds up to whole dwords: 5 bytes give (5 + 3) / 4 = 2 words.
        g_capture->main.assign((size + 3) / 4, 0u);
        if (size != 0) std::memcpy(g_capture->main.data(), buffer, size);
    } else {
        ++g_capture->copyWrites;
    }
    return 1;
}

// One parse with its own four blocks.
struct AsmRun {
    explicit AsmRun(const std::string& text, int failAllocAfter = -1)
        : vertex(sc::ShaderInfoKind::Vertex), pixel(sc::ShaderInfoKind::Pixel), geometry(sc::ShaderInfoKind::Geometry),
          compute(sc::ShaderInfoKind::Compute) {
        capture.failAllocAfter = failAllocAfter;
        g_capture = &capture;
        tevcl::listasm::AsmCallbackTable cb;
        cb.alloc = TestAlloc;
        cb.free = TestFree;
        cb.print = TestPrint;
        cb.write = TestWrite;
        tevcl::listasm::InitAsmState(builder);
        tevcl::listasm::InitAsmBuilder(builder, cb, &pixel, &vertex, &geometry, &compute);
        result = tevcl::listasm::ParseTAM0Asm(builder, text.c_str());
        g_capture = nullptr;
    }
    ~AsmRun() { tevcl::listasm::FreeAsmBuilder(builder); }
    // The builder was set up with the addresses of this object's own blocks and is freed in the
    // destructor, so a member-wise copy would refer to the original's blocks and be freed a second
    // time.
    AsmRun(const AsmRun&) = delete;
    AsmRun& operator=(const AsmRun&) = delete;

    // The marker 0xBADBAD tells an index past the end apart from a word that is really 0.
    uint32_t Word(size_t i) const { return i < capture.main.size() ? capture.main[i] : 0xBADBADu; }
    // The dwords of the main stream from byte offset `byte`.
    // Words past the end read 0.
    const uint32_t* At(size_t byte) {
        // The result points into window, so the next call of At overwrites it.
        for (size_t i = 0; i < 4; ++i) window[i] = Word(byte / 4 + i) == 0xBADBADu ? 0 : Word(byte / 4 + i);
        return window;
    }
    uint32_t window[4] = {0, 0, 0, 0};

    sc::ShaderInfo vertex, pixel, geometry, compute;
    AsmBuilder builder;
    Capture capture;
    int result = 0;
};

inline uint32_t FieldA(tevcl::IsaField f, const uint32_t* w) { return tevcl::IsaFieldCodec::InstanceA().Get(f, w); }

} // namespace listasm_test
