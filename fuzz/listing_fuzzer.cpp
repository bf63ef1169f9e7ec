// Listing text into tevclAssembleObject for each program kind.
#include "fuzz/AssembleHarness.h"

namespace tevcl_fuzz {
AssembleOutcome gListingOutcome;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The count 3 covers the whole of kKinds, so results[0], results[1] and results[2] belong to
    // the pixel, compute and vertex kinds.
    tevcl_fuzz::AssembleKinds(data, size, tevcl_fuzz::gListingOutcome, 3,
                              [](void** object, uint32_t kind, const char* text, uint32_t target) {
                                  return tevclAssembleObject(object, kind, text, target);
                              });
    return 0;
}
