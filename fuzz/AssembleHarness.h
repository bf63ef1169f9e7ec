// Shared by the listing and sp2 harnesses: the text into one assemble call per program kind.
#pragma once

#include <tevcl.h>

#include <cstdlib>
#include <cstring>

#include "fuzz/Harness.h"

namespace tevcl_fuzz {

inline constexpr uint32_t kKinds[3] = {TEVCL_KIND_PIXEL, TEVCL_KIND_COMPUTE, TEVCL_KIND_VERTEX};

// Assembles the bytes as text for the first `kinds` program kinds. The text is handed
// over as an exact-size, zero-terminated heap copy, so that a read past its end is a finding.
template <class Assemble>
void AssembleKinds(const uint8_t* data, size_t size, AssembleOutcome& outcome, int kinds, Assemble assemble) {
    outcome = {};
    auto* text = static_cast<char*>(std::malloc(size + 1));
    if (size != 0) std::memcpy(text, data, size);
    text[size] = '\0';
    for (int k = 0; k < kinds; ++k) {
        void* object = nullptr;
        // Target 4 is the first on which every kind, compute included, may be assembled.
        outcome.results[k] = assemble(&object, kKinds[k], text, 4u);
        outcome.errorText[k] = tevclGetErrorString();
        uint32_t bytes = 0;
        if (object != nullptr && tevclImageGetSize(&bytes, object) == TEVCL_OK) outcome.imageBytes[k] = bytes;
        tevclFreeObject(object);
    }
    std::free(text);
}

} // namespace tevcl_fuzz
