// IL text into tevclCompile for every target chip; any image that comes back is sized,
// disassembled and freed.
#include <cstdlib>
#include <cstring>

#include "fuzz/Harness.h"
#include "tevcl.h"

namespace tevcl_fuzz {
CompileOutcome gCompileOutcome;
}

namespace {
void IgnoreLine(const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tevcl_fuzz::gCompileOutcome;
    gCompileOutcome = {};
    // The text ends at its terminator; a NUL inside the input ends it early.
    auto* text = static_cast<char*>(std::malloc(size + 1));
    if (size != 0) std::memcpy(text, data, size);
    text[size] = '\0';
    for (uint32_t target = 0; target < 8; ++target) {
        void* image = nullptr;
        gCompileOutcome.results[target] = tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, text, target);
        if (image == nullptr) continue;
        uint32_t bytes = 0;
        if (tevclImageGetSize(&bytes, image) == TEVCL_OK) gCompileOutcome.imageBytes[target] = bytes;
        gCompileOutcome.disassembled[target] = tevclDisassembleImage(image, IgnoreLine);
        tevclFreeImage(image);
    }
    std::free(text);
    return 0;
}
