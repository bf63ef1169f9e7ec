#include "src/cl/lib/ErrorState.h"

#include <cstdlib>
#include <cstring>

namespace tevcl {
namespace {

constexpr const char* kCodeTexts[] = {
    "No error",
    "Operational error",
    "Parameter passed in is invalid",
    "Function used properly but currently not supported",
    "Stateful operation requested has already been performed",
    "TEV function was called without TEV being initialized",
    "A handle parameter is invalid",
    "A name parameter is invalid",
    "An asynchronous operation is still pending",
    "The resource in question is still in use",
    "TEV generated a warning",
};

ErrorState gErrorState;
const char* gLastDriverMessage = "No Error";

void ReleaseErrorState() {
    gErrorState.code = 0;
    std::free(gErrorState.text);
    gErrorState.text = nullptr;
    gErrorState.capacity = 0;
    gErrorState.length = 0;
}

// Load time: the exit handler that frees the error text.
const bool gExitHandlerRegistered = [] {
    std::atexit(ReleaseErrorState);
    return true;
}();

} // namespace

ErrorState& GetErrorState() { return gErrorState; }

void ClearErrorText() { gErrorState.length = 0; }

void StoreErrorCode(uint32_t code) { gErrorState.code = code; }

void AppendErrorText(const char* message) {
    if (message == nullptr) return;
    const uint64_t n = std::strlen(message) + 1;
    const uint64_t needed = uint64_t{gErrorState.length} + n + 1;
    if (needed > UINT32_MAX) return; // a message this long cannot be kept
    if (needed > gErrorState.capacity) {
        char* grown = static_cast<char*>(std::malloc(needed));
        if (grown == nullptr) return;
        if (gErrorState.text != nullptr) std::memcpy(grown, gErrorState.text, gErrorState.capacity);
        std::free(gErrorState.text);
        gErrorState.text = grown;
        gErrorState.capacity = static_cast<uint32_t>(needed);
    }
    std::memcpy(gErrorState.text + gErrorState.length, message, n);
    gErrorState.length += static_cast<uint32_t>(n);
}

const char* ResultCodeText(uint32_t code) {
    return code < sizeof(kCodeTexts) / sizeof(kCodeTexts[0]) ? kCodeTexts[code] : kCodeTexts[0];
}

const char* ErrorStateGetString() {
    if (gErrorState.capacity > 0 && gErrorState.length != 0) return gErrorState.text;
    return ResultCodeText(gErrorState.code);
}

const char* LastDriverMessage() { return gLastDriverMessage; }

void SetLastDriverMessage(const char* message) { gLastDriverMessage = message; }

void ResetErrorStateForTests() {
    (void)gExitHandlerRegistered;
    ReleaseErrorState();
    gLastDriverMessage = "No Error";
}

} // namespace tevcl
