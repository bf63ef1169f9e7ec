// Name/value options, the chip numbering and the hardware limits chosen per chip.
#pragma once

#include <cstdint>

namespace tevcl {

// An option list is an array of pairs ended by a pair whose name is null.
struct OptionPair {
    const char* name;
    const char* value;
};

inline constexpr int kOptionTableSlots = 10;

// --- The process-wide option table (tevclConfig / tevclClearConfig) ---
// Returns a result code: 2 for a null argument, 3 when the table is full and the
// name is new, else 0.
uint32_t StoreOption(const char* name, const char* value);
void ClearOptions();
// The table as an option list (always terminated).
const OptionPair* StoredOptions();
int StoredOptionCount();

// --- Decoding ---
enum class OptionFlag : uint32_t {
    Invalid = 0,
    DumpBinHex = 1,
    DumpDisasm = 2,
    LangPS3 = 3,
    LangPS4 = 4,
    LangIL = 5,
    ArchNEV0 = 6,
    ArchTAM0 = 7,
    ArchSOL0 = 8,
    LangHLSL10 = 9,
    ArchTAM3 = 10,
    ArchTAM1 = 11,
    ArchTAM2 = 12,
    ArchSOL1 = 13,
    ArchSOL2 = 14,
};
inline constexpr uint32_t kOptionFlagCount = 15; // ids 0..14

struct OptionFlagSet {
    bool flags[kOptionFlagCount] = {};
    bool Get(OptionFlag f) const { return flags[static_cast<uint32_t>(f)]; }
};

const char* OptionFlagName(uint32_t id); // null for ids above 14

// Index of the first pair named `name`; -1 when absent or either argument is null.
int FindOptionPair(const OptionPair* list, const char* name);
bool SetOptionFlag(OptionFlagSet& set, uint32_t id, bool on);
int ParseOptionFlags(const OptionPair* list, OptionFlagSet& set);

// Numeric limit overrides, decoded into (id, value) words ended by kNumericEnd.
enum class NumericOption : uint32_t {
    MinFetchClauseSize = 0,
    NumClauseTemps = 1,
    NumStackEntries = 2,
    NumGprs = 3,
    NumCopyStackEntries = 4,
    NumCopyGprs = 5,
};
inline constexpr uint32_t kNumericEnd = 0xFFFFFFFFu;
inline constexpr uint32_t kNumericRoom = 20;
void ParseNumericOptions(const OptionPair* list, uint32_t* out, uint32_t room);

struct FrontEndFlags {
    bool dumpIL = false;      // "YEM_DUMP_IL"
    bool skipFormals = false; // "YEM_SKIP_FORMALS"
};
int ParseFrontEndFlags(const OptionPair* list, FrontEndFlags& flags);

// A signed decimal number from its leading characters; no digits read as 0.
int32_t ParseOptionNumber(const char* text);

// --- Hardware limits ---
struct TargetLimits {
    enum Field : uint32_t {
        MinFetchClauseSize = 0,
        ClauseTemps = 1,
        StackEntries = 2,
        Gprs = 3,
        CopyStackEntries = 4,
        CopyGprs = 5,
        ComputeDispatchLimit = 6,
    };
    uint32_t field[7] = {};
};
void SetDefaultTargetLimits(TargetLimits& limits);
bool SetTargetLimits(TargetLimits& limits, uint32_t family, uint32_t revision, const uint32_t* numeric);

// --- Chip numbering ---
struct ChipRow {
    uint32_t target;    // host target number
    const char* option; // chip option name
    uint32_t machine;   // image machine number
    uint32_t family;    // core chip family
    uint32_t revision;  // core chip revision
    char letter;        // disassembly chip letter
    uint32_t frontEndFamily;
};
// The row of a host target number; numbers above 7 fall back to target 0.
const ChipRow& ChipForTarget(uint32_t target);
// The row of an image machine number, or null for machines that are not chips.
const ChipRow* ChipForMachine(uint32_t machine);
bool MachineToChipFamily(uint32_t machine, uint32_t* family, uint32_t* revision);
// The IL encoding's machine number for a front-end family (5 or 6).
uint32_t ILMachineForFrontEndFamily(uint32_t frontEndFamily);

struct ArchitectureChoice {
    uint32_t machine;
    uint32_t frontEndFamily;
};
// Decodes the call's list, then the stored table, into one flag set (TAM0 on, the
// rest off) and picks the chip the compile driver builds for.
ArchitectureChoice ChooseArchitecture(const OptionPair* callOptions, const OptionPair* stored,
                                      OptionFlagSet* flagsOut = nullptr);

} // namespace tevcl
