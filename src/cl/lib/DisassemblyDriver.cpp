#include "src/cl/lib/DisassemblyDriver.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/Options.h"
#include "src/cl/lib/ProgramInfo.h"
#include "src/cl/lib/Sp2Driver.h"
#include "tools/disasm/Disassembler.h"

namespace tevcl {

namespace {

// The host's callback for the disassembler's output function, and whether it printed.
struct DriverOutput {
    tevclLineCallback callback = nullptr;
    bool printed = false;
};

DriverOutput& Output() {
    static DriverOutput output;
    return output;
}

void LogLine(void* /*user*/, const char* /*prefix*/, const char* text, uint32_t /*extra*/) {
    DriverOutput& out = Output();
    if (out.callback != nullptr) out.callback(text);
    out.printed = true;
}

char ChannelLetter(uint32_t channel) { return channel < 4 ? "xyzw"[channel] : '?'; }

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void Emit(tevclLineCallback callback, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Emit(tevclLineCallback callback, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (callback != nullptr) callback(text);
}

} // namespace

bool DisassemblyPrinted() { return Output().printed; }
void ClearDisassemblyPrinted() { Output().printed = false; }

char ChipLetterForMachine(uint32_t machine) {
    const ChipRow* row = ChipForMachine(machine);
    return row != nullptr ? row->letter : 0;
}

void DumpProgramInfo(uint32_t coreType, const sc::ShaderInfo& info, char chip, tevclLineCallback callback) {
    using sc::ConstList;
    Emit(callback, "ShaderType = %d\n", static_cast<int>(coreType));
    Emit(callback, "TargetChip = %c\n", chip);
    Emit(callback, "%s", ";SC Dep components\n");

    if (const uint32_t n = info.InternalCount(ConstList::Float); n > 0) {
        Emit(callback, "NumIntrlFConstants = %d\n", static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i) {
            const sc::InternalConstRecord& r = *info.Internal(ConstList::Float, i);
            Emit(callback, "C%d.%c = %d, %d, %d, (0x%08X, %f)\n", static_cast<int>(r.index), ChannelLetter(r.channel),
                 static_cast<int>(r.kind), static_cast<int>(r.sourceType), static_cast<int>(r.sourceChannel), r.value,
                 static_cast<double>(AsFloat(r.value)));
        }
    }
    if (const uint32_t n = info.InternalCount(ConstList::Int); n > 0) {
        Emit(callback, "NumIntrlIConstants = %d\n", static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i) {
            const sc::InternalConstRecord& r = *info.Internal(ConstList::Int, i);
            const char* kindText = sc::InternalConstKindText(r.kind);
            const int index = static_cast<int>(r.index);
            const char chan = ChannelLetter(r.channel);
            switch (r.kind) {
                case 0: Emit(callback, "I%d.%c (%s) = 0x%x\n", index, chan, kindText, r.value); break;
                case 22:
                case 23:
                    Emit(callback, "I%d.%c (%s) c%d.%c\n", index, chan, kindText, static_cast<int>(r.sourceNumber),
                         ChannelLetter(r.sourceChannel));
                    break;
                case 26:
                case 27:
                    // Buffer, offset within it (the source record's last offset word) and channel.
                    Emit(callback, "I%d.%c (%s) cb%d[%d].%c\n", index, chan, kindText, static_cast<int>(r.sourceNumber),
                         static_cast<int>(r.extra[1]), ChannelLetter(r.sourceChannel));
                    break;
                default: Emit(callback, "I%d.%c = (%s), (values not available)\n", index, chan, kindText); break;
            }
        }
    }
    if (const uint32_t n = info.InternalCount(ConstList::Bool); n > 0) {
        Emit(callback, "NumIntrlBConstants = %d\n", static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i) {
            const sc::InternalConstRecord& r = *info.Internal(ConstList::Bool, i);
            Emit(callback, "C%d.%c = (type %d), src-type = %d, src-comp = %d, src-num =%d b = %d\n",
                 static_cast<int>(r.index), ChannelLetter(r.channel), static_cast<int>(r.kind),
                 static_cast<int>(r.kind), static_cast<int>(r.sourceChannel), static_cast<int>(r.sourceNumber),
                 static_cast<int>(r.value));
        }
    }
    if (const uint32_t n = info.DefinedCount(ConstList::Float); n > 0) {
        Emit(callback, "NumDefFConstants = %d\n", static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i) {
            const sc::DefinedConstRecord& r = *info.Defined(ConstList::Float, i);
            Emit(callback, "C%d = %g, %g, %g, %g\n", static_cast<int>(r.index),
                 static_cast<double>(AsFloat(r.values[0])), static_cast<double>(AsFloat(r.values[1])),
                 static_cast<double>(AsFloat(r.values[2])), static_cast<double>(AsFloat(r.values[3])));
        }
    }
    if (const uint32_t n = info.DefinedCount(ConstList::Int); n > 0) {
        Emit(callback, "NumDefIConstants = %d\n", static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i) {
            const sc::DefinedConstRecord& r = *info.Defined(ConstList::Int, i);
            Emit(callback, "I%d = %d, %d, %d\n", static_cast<int>(r.index), static_cast<int>(r.values[0]),
                 static_cast<int>(r.values[1]), static_cast<int>(r.values[2]));
        }
    }
    if (const uint32_t n = info.DefinedCount(ConstList::Bool); n > 0) {
        Emit(callback, "NumDefBConstants = %d\n", static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i) {
            const sc::DefinedConstRecord& r = *info.Defined(ConstList::Bool, i);
            Emit(callback, "B%d = %d\n", static_cast<int>(r.index), static_cast<int>(r.values[0]));
        }
    }
    Emit(callback, "NumClauseTemps = %d\n", static_cast<int>(info.Word(sc::siw::ClauseTempCount)));
}

uint32_t DisassembleBinary(const void* image, tevclLineCallback callback) {
    SetLastDriverMessage("No Error");
    EncodingList list;
    if (image == nullptr || !UnpackBinary(list, image)) {
        SetLastDriverMessage("Error in Source binary");
        return 1;
    }
    if (list.empty()) {
        SetLastDriverMessage("Error getting encoding count");
        return 1;
    }
    Output().callback = callback;
    DisasmCallbacks callbacks;
    callbacks.line = &LogLine;
    uint32_t result = 0;
    for (size_t i = 0; i < list.size() && result == 0; ++i) {
        const ImageEncoding& e = list[i];
        const uint32_t m = e.machine;
        if (!(m <= 4 || m == 11 || m == 12)) continue;
        uint32_t family = 0;
        uint32_t revision = 0;
        if (!MachineToChipFamily(m, &family, &revision)) {
            SetLastDriverMessage("Invalid target");
            result = 1;
            break;
        }
        CoreShaderType coreType;
        if (e.programType == static_cast<uint32_t>(ImageProgramType::Pixel)) {
            coreType = CoreShaderType::Pixel;
        } else if (e.programType == static_cast<uint32_t>(ImageProgramType::Compute)) {
            coreType = CoreShaderType::Compute;
        } else {
            SetLastDriverMessage("Only fragment and compute programs are supported");
            result = 1;
            break;
        }
        const char chip = ChipLetterForMachine(m);
        if (chip == 0) {
            SetLastDriverMessage("Invalid machine type");
            result = 1;
            break;
        }
        std::unique_ptr<sc::ShaderInfo> info =
            AllocShaderInfo(256, static_cast<ImageProgramType>(e.programType), e.codeSize, true, e.progInfo.data,
                            e.progInfo.data != nullptr ? e.progInfo.count : 0);
        if (!info) {
            SetLastDriverMessage("Memory allocation failure");
            result = 1;
            break;
        }
        info->SetWord(sc::siw::GprCount, 128 - info->Word(sc::siw::ClauseTempCount));
        info->code = e.code;
        DumpProgramInfo(static_cast<uint32_t>(coreType), *info, chip, callback);
        // The code pointer may be null only for an empty code section; the
        // disassembler then fails the encoding.
        if (DisassembleShader(nullptr, info.get(), e.code, coreType, chip, &callbacks) != 0) result = 1;
    }
    Output().callback = nullptr;
    FreeEncodingList(list);
    return result;
}

uint32_t DisassembleByLanguage(const void* image, uint32_t language, tevclLineCallback callback) {
    switch (language) {
        case 2: return DisassembleBinary(image, callback) == 0 ? 0 : 2;
        case 3: return Sp2DisassembleImage(image, callback) == 0 ? 0 : 2;
        default: return 2;
    }
}

} // namespace tevcl
