// Image bytes into every export that takes an image.
#include <tevcl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/Harness.h"
#include "src/cl/lib/Image.h"
#include "tools/cli/ImageBytes.h"

namespace tevcl_fuzz {
ImageOutcome gImageOutcome;
}

namespace {

void IgnoreLine(const char*) {}

// A small well-formed image to link the input with.
const std::vector<unsigned char>& ValidImage() {
    // Built on the first call and kept for the life of the process, so later inputs link against
    // the same bytes. The code is two zero words, 8 bytes. The packed block is copied into the
    // vector and then released here.
    static const std::vector<unsigned char> image = [] {
        static const uint32_t code[2] = {0, 0};
        tevcl::EncodingList list;
        tevcl::EncodingFields f;
        f.machine = 0;
        f.code = reinterpret_cast<const uint8_t*>(code);
        f.codeSize = sizeof code;
        tevcl::AddEncoding(list, f);
        uint32_t size = 0;
        void* packed = nullptr;
        std::vector<unsigned char> bytes;
        if (tevcl::PackBinary(&size, &packed, list)) {
            bytes.assign(static_cast<unsigned char*>(packed), static_cast<unsigned char*>(packed) + size);
            std::free(packed);
        }
        return bytes;
    }();
    return image;
}

// Starting from null lets the free run whether or not the link produced an image, since
// tevclFreeImage accepts null. Both inputs stay with the caller.
uint32_t Link(const void* a, const void* b) {
    const void* objects[2] = {a, b};
    void* linked = nullptr;
    const uint32_t result = tevclLink(&linked, objects, 2);
    tevclFreeImage(linked);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tevcl_fuzz::gImageOutcome;
    gImageOutcome = {};
    // An exact-size heap copy, so that a read past the end is a sanitizer finding.
    auto* bytes = static_cast<unsigned char*>(std::malloc(size != 0 ? size : 1));
    if (size != 0) std::memcpy(bytes, data, size);
    // The image calls take no length, so this check has to come before the first of them. A
    // rejected input leaves handedOver false and the results at ~0.
    if (!tevcl_host::ImageFitsBytes(bytes, size)) {
        std::free(bytes);
        return 0;
    }
    gImageOutcome.handedOver = true;

    uint32_t claimed = 0;
    gImageOutcome.getSize = tevclImageGetSize(&claimed, bytes);
    // The extra byte keeps the vector from being empty when claimed is 0, so data() still points
    // at storage.
    std::vector<unsigned char> buffer(claimed + 1);
    gImageOutcome.write = tevclImageWrite(buffer.data(), claimed, bytes);
    // Offers a buffer one byte shorter than the image claims. With claimed at 0 the subtraction
    // would wrap to 0xFFFFFFFF, hence the guard.
    if (claimed > 0) gImageOutcome.writeShort = tevclImageWrite(buffer.data(), claimed - 1, bytes);
    gImageOutcome.linkSelf = Link(bytes, bytes);
    gImageOutcome.linkWithValid = Link(bytes, ValidImage().data());
    gImageOutcome.disassembleImage = tevclDisassembleImage(bytes, IgnoreLine);

    void* proc = nullptr;
    if (tevclExtGetProc(&proc, TEVCL_EXT_ASSEMBLE, "tevclDisassemble") == TEVCL_OK) {
        auto disassemble = reinterpret_cast<tevclDisassembleFn>(proc);
        // The extension takes the address of an image pointer, so it gets this local variable and
        // bytes itself stays intact for the free below.
        const void* image = bytes;
        gImageOutcome.disassembleListing = disassemble(&image, TEVCL_LANGUAGE_LISTING, IgnoreLine);
        gImageOutcome.disassembleSp2 = disassemble(&image, TEVCL_LANGUAGE_SP2, IgnoreLine);
    }
    std::free(bytes);
    return 0;
}
