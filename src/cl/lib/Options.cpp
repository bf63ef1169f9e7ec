/*
 * Keeps a process-wide table of name/value options and turns option lists into flags, numeric
 * overrides, hardware limits and a chip choice. Lists are read up to the pair with a null name, so
 * the stored table can be passed wherever a caller's own list can. Names become ids in a flag set,
 * from which the chip is chosen. Numeric overrides travel as id and value words from
 * ParseNumericOptions to SetTargetLimits, which lays them over the chip's limits.
 */
#include "src/cl/lib/Options.h"

#include <cstdlib>
#include <cstring>

namespace tevcl {
namespace {

// The table's slot after the last used one always has a null name.
OptionPair gOptionTable[kOptionTableSlots + 1] = {};
int gOptionCount = 0;

char* CopyString(const char* s) {
    const size_t n = std::strlen(s) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, s, n);
    return copy;
}

// The position in this array is the flag id, so the order must match OptionFlag: entry 7 is
// YEM_ARCH_TAM0 and ArchTAM0 is 7.
constexpr const char* kFlagNames[kOptionFlagCount] = {
    "YEM_INVALID_FLAG", "YEM_DUMP_BINHEX", "YEM_DUMP_DISASM", "YEM_LANG_PS3",  "YEM_LANG_PS4",
    "YEM_LANG_IL",      "YEM_ARCH_NEV0",   "YEM_ARCH_TAM0",   "YEM_ARCH_SOL0", "YEM_LANG_HLSL10_QVO",
    "YEM_ARCH_TAM3",    "YEM_ARCH_TAM1",   "YEM_ARCH_TAM2",   "YEM_ARCH_SOL1", "YEM_ARCH_SOL2",
};

constexpr uint32_t kLanguageGroup[] = {3, 4, 5, 9};
constexpr uint32_t kArchitectureGroup[] = {6, 7, 8, 10, 11, 12, 13, 14};

template <size_t N>
bool InGroup(const uint32_t (&group)[N], uint32_t id) {
    for (uint32_t g : group)
        if (g == id) return true;
    return false;
}

constexpr const char* kNumericNames[] = {
    "YEM_MIN_FETCH_CLAUSE_SIZE",  "YEM_NUM_CLAUSE_TEMPS", "YEM_NUM_STACK_ENTRIES", "YEM_NUM_GPRS",
    "YEM_NUM_COPY_STACK_ENTRIES", "YEM_NUM_COPY_GPRS",
};

// Row n must describe target n, since ChipForTarget indexes by target. Targets 4 and 5 share
// machine 4, so ChipForMachine(4) returns the row of target 4.
constexpr ChipRow kChips[] = {
    {0, "YEM_ARCH_TAM0", 0, 70, 0, 'p', 3},   {1, "YEM_ARCH_TAM1", 1, 71, 1, 'l', 3},
    {2, "YEM_ARCH_TAM2", 2, 71, 21, 'l', 5},  {3, "YEM_ARCH_TAM3", 3, 71, 41, 'b', 4},
    {4, "YEM_ARCH_SOL0", 4, 81, 1, 'w', 6},   {5, "YEM_ARCH_SOL0", 4, 81, 1, 'w', 6},
    {6, "YEM_ARCH_SOL1", 11, 81, 41, 'm', 7}, {7, "YEM_ARCH_SOL2", 12, 81, 21, 'm', 7},
};

} // namespace

// Replaces the value of a known name, even in a full table, or appends a new pair. Result 1 means
// a copy could not be allocated; the table is then unchanged.
uint32_t StoreOption(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return 2;
    bool matched = false;
    for (int i = 0; i < gOptionCount; ++i) {
        if (std::strcmp(gOptionTable[i].name, name) != 0) continue;
        // Copying comes before freeing, so a failed allocation keeps the old value and the
        // argument may even be the stored string itself.
        char* copy = CopyString(value);
        if (copy == nullptr) return 1;
        std::free(const_cast<char*>(gOptionTable[i].value));
        gOptionTable[i].value = copy;
        matched = true;
    }
    if (matched) return 0;
    // The table keeps at most ten pairs; a new name beyond that is refused rather
    // than silently dropped.
    if (gOptionCount >= kOptionTableSlots) return 3;
    // The slot and the count change only once both copies exist, so no half-made pair enters the
    // list. Freeing a null pointer does nothing, so the failure path need not ask which copy
    // failed.
    char* nameCopy = CopyString(name);
    char* valueCopy = CopyString(value);
    if (nameCopy == nullptr || valueCopy == nullptr) {
        std::free(nameCopy);
        std::free(valueCopy);
        return 1;
    }
    gOptionTable[gOptionCount].name = nameCopy;
    gOptionTable[gOptionCount].value = valueCopy;
    ++gOptionCount;
    return 0;
}

void ClearOptions() {
    for (OptionPair& pair : gOptionTable) {
        std::free(const_cast<char*>(pair.name));
        std::free(const_cast<char*>(pair.value));
        pair = {nullptr, nullptr};
    }
    gOptionCount = 0;
}

const OptionPair* StoredOptions() { return gOptionTable; }
int StoredOptionCount() { return gOptionCount; }

const char* OptionFlagName(uint32_t id) { return id < kOptionFlagCount ? kFlagNames[id] : nullptr; }

int FindOptionPair(const OptionPair* list, const char* name) {
    if (list == nullptr || name == nullptr) return -1;
    for (int i = 0; list[i].name != nullptr; ++i)
        if (std::strcmp(list[i].name, name) == 0) return i;
    return -1;
}

int32_t ParseOptionNumber(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The cap is 2^31, one above INT32_MAX, so that "-2147483648" keeps its exact value.
        // Capping after each digit keeps the next multiplication inside 64 bits however long the
        // text is.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1; // saturate
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// Turning an id on first clears the rest of its group, so the last one turned on wins; turning one
// off touches no other flag.
bool SetOptionFlag(OptionFlagSet& set, uint32_t id, bool on) {
    if (id < 1 || id >= kOptionFlagCount) return false;
    if (on && InGroup(kLanguageGroup, id))
        for (uint32_t g : kLanguageGroup) set.flags[g] = false;
    if (on && InGroup(kArchitectureGroup, id))
        for (uint32_t g : kArchitectureGroup) set.flags[g] = false;
    set.flags[id] = on;
    return true;
}

int ParseOptionFlags(const OptionPair* list, OptionFlagSet& set) {
    int applied = 0;
    // Goes by id, not by list position, so the higher id wins within a group: with YEM_ARCH_SOL0
    // and YEM_ARCH_TAM0 both "1", id 7 is set and then cleared by id 8. A value of 0 or less turns
    // the flag off and still counts as applied.
    for (uint32_t id = 0; id < kOptionFlagCount; ++id) {
        const int at = FindOptionPair(list, kFlagNames[id]);
        if (at < 0) continue;
        if (SetOptionFlag(set, id, ParseOptionNumber(list[at].value) > 0)) ++applied;
    }
    return applied;
}

void ParseNumericOptions(const OptionPair* list, uint32_t* out, uint32_t room) {
    if (out == nullptr || room == 0) return;
    uint32_t used = 0;
    if (list != nullptr) {
        for (int i = 0; list[i].name != nullptr; ++i) {
            uint32_t id = 0;
            while (id < 6 && std::strcmp(kNumericNames[id], list[i].name) != 0) ++id;
            if (id == 6) continue;
            if (used + 3 > room) break; // the pair and the end marker must fit
            out[used++] = id;
            // A negative number wraps, so "-1" is stored as the same word as kNumericEnd.
            // SetTargetLimits steps by two and tests only the id words, so it does not take such a
            // value for the end.
            out[used++] = static_cast<uint32_t>(ParseOptionNumber(list[i].value));
        }
    }
    out[used] = kNumericEnd;
}

int ParseFrontEndFlags(const OptionPair* list, FrontEndFlags& flags) {
    int found = 0;
    if (FindOptionPair(list, "YEM_DUMP_IL") >= 0) {
        flags.dumpIL = true;
        ++found;
    }
    if (FindOptionPair(list, "YEM_SKIP_FORMALS") >= 0) {
        flags.skipFormals = true;
        ++found;
    }
    return found;
}

void SetDefaultTargetLimits(TargetLimits& limits) {
    constexpr uint32_t kDefaults[7] = {4, 4, 128, 124, 128, 124, 244};
    for (int i = 0; i < 7; ++i) limits.field[i] = kDefaults[i];
}

// Writes the chip's row first and the overrides second, so an override beats the row. Where no row
// applies, as for family 71 above revision 60 or family 81 at revision 0, the fields keep what the
// caller put there.
bool SetTargetLimits(TargetLimits& limits, uint32_t family, uint32_t revision, const uint32_t* numeric) {
    struct Row {
        uint32_t f[6];
        int64_t dispatch; // -1 keeps the field
    };
    const Row* row = nullptr;
    static constexpr Row kSmall = {{4, 4, 80, 128, 80, 128}, -1};
    static constexpr Row k70 = {{4, 4, 256, 256, 256, 256}, -1};
    static constexpr Row k71Mid = {{4, 4, 256, 192, 256, 192}, -1};
    static constexpr Row k81Low = {{4, 4, 512, 256, 512, 256}, 244};
    static constexpr Row k81Mid = {{4, 4, 256, 128, 256, 128}, 244};
    static constexpr Row k81High = {{4, 4, 256, 256, 256, 256}, 188};
    if (family == 70) {
        row = &k70;
    } else if (family == 71) {
        if (revision < 41)
            row = &kSmall;
        else if (revision <= 60)
            row = &k71Mid;
    } else if (family == 81) {
        if (revision >= 1 && revision <= 20)
            row = &k81Low;
        else if (revision >= 21 && revision <= 40)
            row = &k81Mid;
        else if (revision >= 41 && revision <= 60)
            row = &k81High;
    } else {
        row = &kSmall;
    }
    if (row != nullptr) {
        for (int i = 0; i < 6; ++i) limits.field[i] = row->f[i];
        if (row->dispatch >= 0) limits.field[6] = static_cast<uint32_t>(row->dispatch);
    }
    if (numeric == nullptr) return true;
    for (const uint32_t* p = numeric; *p != kNumericEnd; p += 2) {
        // An unknown id ends the loop with false, but the row and the earlier overrides stay
        // applied. For a repeated id the last value wins.
        if (*p > 5) return false;
        limits.field[*p] = p[1];
    }
    return true;
}

const ChipRow& ChipForTarget(uint32_t target) { return kChips[target <= 7 ? target : 0]; }

const ChipRow* ChipForMachine(uint32_t machine) {
    for (const ChipRow& row : kChips)
        if (row.machine == machine) return &row;
    return nullptr;
}

bool MachineToChipFamily(uint32_t machine, uint32_t* family, uint32_t* revision) {
    const ChipRow* row = ChipForMachine(machine);
    if (row == nullptr) return false;
    if (family != nullptr) *family = row->family;
    if (revision != nullptr) *revision = row->revision;
    return true;
}

uint32_t ILMachineForFrontEndFamily(uint32_t frontEndFamily) { return frontEndFamily >= 6 ? 6 : 5; }

ArchitectureChoice ChooseArchitecture(const OptionPair* callOptions, const OptionPair* stored,
                                      OptionFlagSet* flagsOut) {
    OptionFlagSet set;
    set.flags[static_cast<uint32_t>(OptionFlag::ArchTAM0)] = true;
    // The stored table is decoded second and so overrides the call: SOL1 on in the call and TAM2
    // on in the table give machine 2.
    ParseOptionFlags(callOptions, set);
    ParseOptionFlags(stored, set);
    if (flagsOut != nullptr) *flagsOut = set;
    struct Choice {
        OptionFlag flag;
        ArchitectureChoice choice;
    };
    // At most one architecture flag is on here, because SetOptionFlag clears the group, so the row
    // order does not decide the result. With none on, or with ArchNEV0, which has no row, the
    // fallback below applies.
    static constexpr Choice kOrder[] = {
        {OptionFlag::ArchTAM0, {0, 3}},  {OptionFlag::ArchTAM3, {3, 4}}, {OptionFlag::ArchTAM2, {2, 5}},
        {OptionFlag::ArchTAM1, {1, 3}},  {OptionFlag::ArchSOL0, {4, 6}}, {OptionFlag::ArchSOL1, {11, 7}},
        {OptionFlag::ArchSOL2, {12, 7}},
    };
    for (const Choice& c : kOrder)
        if (set.Get(c.flag)) return c.choice;
    return {0, 3};
}

} // namespace tevcl
