// IL text into the IL text translator, and the token stream it produces into the validator.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/Harness.h"
#include "src/cl/lib/ILFrontEnd.h"
#include "src/cl/lib/ILValidator.h"

namespace tevcl_fuzz {
ILTextOutcome gILTextOutcome;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tevcl_fuzz::gILTextOutcome;
    gILTextOutcome = {};
    // An exact-size copy without terminator: the translator must stop at the length.
    auto* text = static_cast<char*>(std::malloc(size != 0 ? size : 1));
    if (size != 0) std::memcpy(text, data, size);
    std::vector<uint8_t> stream;
    gILTextOutcome.translate = tevcl::TranslateILTextToILAsm(text, size, &stream);
    std::free(text);
    if (gILTextOutcome.translate == 0 || stream.empty()) return 0;
    gILTextOutcome.streamBytes = stream.size();
    // An exact-size heap copy of the stream, so that a read past it is a finding.
    auto* tokens = static_cast<uint8_t*>(std::malloc(stream.size()));
    std::memcpy(tokens, stream.data(), stream.size());
    for (uint32_t machine : tevcl_fuzz::kILMachines) {
        tevcl::ValidateILBinary(machine, static_cast<uint32_t>(stream.size()), tokens);
        ++gILTextOutcome.validated;
    }
    std::free(tokens);
    return 0;
}
