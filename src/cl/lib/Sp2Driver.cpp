#include "src/cl/lib/Sp2Driver.h"

#include "sp2/Sp2Asm.h"
#include "sp2/Sp2Disasm.h"
#include "src/cl/lib/ErrorState.h"

#include <string>

namespace tevcl {

namespace {

// The text of the last failed run's diagnostic; LastDriverMessage points at it.
std::string& LastDiagnostic() {
    static std::string text;
    return text;
}

} // namespace

uint32_t Sp2AssembleText(const char* text, void** imageOut, uint32_t* sizeOut, tevclLineCallback callback) {
    SetLastDriverMessage("No Error");
    if (text == nullptr || imageOut == nullptr || sizeOut == nullptr) return 1;
    void* image = nullptr;
    uint32_t size = 0;
    // Include files are read from the working directory and below, never from elsewhere.
    sp2::Sp2RunOptions options;
    options.includeRule = sp2::Sp2IncludeRule::BelowFolder;
    options.includeDir = ".";
    std::string diagnostic;
    const int result = sp2::sp2asm_assemble(text, &image, &size, callback, options, &diagnostic);
    if (result != 0) {
        // The diagnostic becomes the call's error text.
        if (!diagnostic.empty()) {
            LastDiagnostic() = diagnostic;
            SetLastDriverMessage(LastDiagnostic().c_str());
        }
        return 1;
    }
    *imageOut = image;
    *sizeOut = size;
    return 0;
}

uint32_t Sp2DisassembleImage(const void* image, tevclLineCallback callback) {
    if (image == nullptr) return 1;
    return sp2::sp2disasm_disassemble(image, callback) == 0 ? 0 : 1;
}

} // namespace tevcl
