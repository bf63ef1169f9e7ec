// The library's process-wide error record and the outcome text of the last driver run.
#pragma once

#include <cstdint>

namespace tevcl {

struct ErrorState {
    uint32_t code = 0;
    char* text = nullptr; // heap buffer, reused across calls; only grows
    uint32_t capacity = 0;
    uint32_t length = 0;
};

ErrorState& GetErrorState();

// Every export that runs a driver or reports a result begins here: the buffer stays.
void ClearErrorText();
void StoreErrorCode(uint32_t code);
// Appends the message with its terminator, so the text holds one message per call.
void AppendErrorText(const char* message);
// The stored text, or the fixed text of the stored code.
const char* ErrorStateGetString();
// The fixed text of a result code; codes above 10 read as "No error".
const char* ResultCodeText(uint32_t code);

const char* LastDriverMessage();
void SetLastDriverMessage(const char* message); // message: a constant text

// Back to the load-time state (tests only).
void ResetErrorStateForTests();

} // namespace tevcl
