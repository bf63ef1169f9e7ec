/*
 * Runs the sp2 assembler and disassembler under one process-wide set of rules and reduces each run
 * to 0 or 1 plus a driver message. The rules stay in force until they are replaced or reset. Each
 * run starts by setting the message to "No Error"; failure text is kept in the shared state,
 * because the message is handed on as a bare pointer that must outlive the call.
 */
#include "src/cl/lib/Sp2Driver.h"

#include <string>

#include "sp2/Sp2Asm.h"
#include "sp2/Sp2Disasm.h"
#include "src/cl/lib/ErrorState.h"

namespace tevcl {

namespace {

// The drivers' process-wide state: the rules, and the last failure that
// LastDriverMessage points at.
struct Sp2DriverState {
    Sp2DriverRules rules;
    std::string message;
    sp2::Sp2Diagnostic diagnostic;
};

Sp2DriverState& State() {
    static Sp2DriverState state;
    return state;
}

void SetFailure(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The pointer is taken after the move, so it refers to the stored string and not to the
    // parameter, which dies on return.
    State().message = std::move(text);
    SetLastDriverMessage(State().message.c_str());
}

} // namespace

void SetSp2DriverRules(const Sp2DriverRules& rules) { State().rules = rules; }

void ResetSp2DriverRules() { State().rules = Sp2DriverRules{}; }

const sp2::Sp2Diagnostic& LastSp2Diagnostic() { return State().diagnostic; }

uint32_t Sp2AssembleText(const char* text, void** imageOut, uint32_t* sizeOut, tevclLineCallback callback) {
    SetLastDriverMessage("No Error");
    State().diagnostic = sp2::Sp2Diagnostic{};
    if (text == nullptr || imageOut == nullptr || sizeOut == nullptr) return 1;
    const Sp2DriverRules& rules = State().rules;
    void* image = nullptr;
    uint32_t size = 0;
    sp2::Sp2RunOptions options;
    if (rules.includesAsWritten) {
        options.includeRule = sp2::Sp2IncludeRule::AsWritten;
    } else {
        options.includeRule = sp2::Sp2IncludeRule::BelowFolder;
        options.includeDir = ".";
    }
    options.sourceName = rules.sourceName;
    // A budget of 0 leaves the value that Sp2RunOptions starts with.
    if (rules.workBudget != 0) options.workBudget = rules.workBudget;
    sp2::Sp2Diagnostic diagnostic;
    const int result = sp2::sp2asm_assemble(text, &image, &size, callback, options, &diagnostic);
    if (result != 0) {
        // The diagnostic, or the packer's reason, becomes the call's error text.
        if (!diagnostic.text.empty()) {
            State().diagnostic = diagnostic;
            State().message = diagnostic.text;
            SetLastDriverMessage(State().message.c_str());
        }
        return 1;
    }
    *imageOut = image;
    *sizeOut = size;
    return 0;
}

uint32_t Sp2DisassembleImage(const void* image, tevclLineCallback callback) {
    SetLastDriverMessage("No Error");
    sp2::Sp2DisasmReport report;
    report.failures = State().rules.disassemblyFailures;
    // A null image fails without a run; the report is then empty, so the generic text below is
    // used.
    const int result = image == nullptr ? 1 : sp2::sp2disasm_disassemble(image, callback, &report);
    if (result == 0) return 0;
    // A failure is reported with its own reason, never with an earlier call's.
    SetFailure(report.firstFailure.empty() ? "sp2 disassembly failed" : report.firstFailure);
    return 1;
}

} // namespace tevcl
