#include "src/cl/lib/Sp2Driver.h"

#include "sp2/Sp2Asm.h"
#include "sp2/Sp2Disasm.h"

namespace tevcl {

uint32_t Sp2AssembleText(const char* text, void** imageOut, uint32_t* sizeOut, tevclLineCallback callback) {
    if (text == nullptr || imageOut == nullptr || sizeOut == nullptr) return 1;
    void* image = nullptr;
    uint32_t size = 0;
    const int result = sp2::sp2asm_assemble(text, &image, &size, callback);
    if (result != 0) return 1;
    *imageOut = image;
    *sizeOut = size;
    return 0;
}

uint32_t Sp2DisassembleImage(const void* image, tevclLineCallback callback) {
    if (image == nullptr) return 1;
    return sp2::sp2disasm_disassemble(image, callback) == 0 ? 0 : 1;
}

}  // namespace tevcl
