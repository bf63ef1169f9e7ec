// Raw IL token streams into the validator.
#include <cstdlib>
#include <cstring>

#include "fuzz/Harness.h"
#include "src/cl/lib/ILValidator.h"

namespace tevcl_fuzz {
ILTokensOutcome gILTokensOutcome;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tevcl_fuzz::gILTokensOutcome;
    gILTokensOutcome = {};
    if (size > UINT32_MAX) return 0;
    auto* tokens = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
    if (size != 0) std::memcpy(tokens, data, size);
    for (int i = 0; i < 8; ++i)
        gILTokensOutcome.results[i] =
            tevcl::ValidateILBinary(tevcl_fuzz::kILMachines[i], static_cast<uint32_t>(size), tokens);
    std::free(tokens);
    return 0;
}
