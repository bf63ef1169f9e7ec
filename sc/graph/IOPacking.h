#pragma once
// Shader inputs and outputs as records: the per-channel values of the
// vertex program's exports, the packing of outputs and inputs into fewer
// four-channel registers, the export slots of the vertex targets and the
// hardware input registers of pixel programs.

#include <cstdint>

#include "sc/core/GrowArray.h"

namespace sc {

class CFG;
class IRInst;
class TargetQueries;

// Output groups of the graph's lists.
enum : uint32_t {
    kOutputGroupGeneric = 0,
    kOutputGroupTexture = 1,
    kOutputGroupColor = 2,
    kOutputGroupFog = 3,
};

// The graph's output-record lists (CFG::outputGroups).
enum : uint32_t {
    kOutputListGeneric = 0,
    kOutputListColor = 1,
    kOutputListFog = 2,
};

// Register slots and export slots of the packing and the slot tables.
constexpr uint32_t kPackedRegisterSlots = 12;
constexpr uint32_t kExportSlots = 48;

// One recorded output instruction.
struct IORecord {
    explicit IORecord(IRInst* inst);
    // Stores values[c] of every written channel and counts them.
    void SetChannelValues(const uint32_t* values);
    // Whether every value of q is one of r's (map[c]: r's first channel
    // holding q's channel c, -1 for no value); false for q == r or when q
    // has more values.
    static bool MatchChannels(const IORecord* q, const IORecord* r, int32_t map[4]);
    int32_t Register() const;

    IRInst* instruction;
    uint32_t values[4] = {};
    int32_t count = 0;
    uint32_t group;
    uint32_t occupied[4] = {};
};

// One written channel of a recorded output and where it lives now.
struct OutputChannelEntry {
    uint32_t value;
    uint32_t kind;
    uint32_t channelValue;
    int32_t reg;
    uint32_t channel;
    int32_t newRegister;
    uint32_t newChannel;
    uint32_t group;
};

// Output group of a usage (a register-type number).
uint32_t OutputGroupOfUsage(uint32_t usage);

// Comparators of GrowArray::Sort (non-zero: the first must follow the
// second) over IORecord pointers, and the slot mappings.
int LessByUsedChannels(Word earlier, Word moving);
int LessByColorSlot(Word earlier, Word moving);
int LessByUsageIndex(Word earlier, Word moving);
uint32_t MapColorUsageSlot(uint32_t usage, uint32_t index);
uint32_t MapClipCullSlot(uint32_t usage, uint32_t index);
bool IsUsage27Output(const IRInst* inst);
bool IsGenericOutput(const IRInst* inst);

// Packs the scalar outputs of one group into fewer registers (option 75).
void PackOutputsToVec4(CFG* graph, uint32_t group, GrowArray* list);
// Merges interpolated inputs of one kind into loads of up to four
// channels (option 66).
void PackInputsToVec4(CFG* graph);

// Export slots of the vertex targets.
void AssignExportSlots(CFG* graph, uint32_t group, GrowArray* list, uint32_t* nextSlot);
void AssignExportSlotsFromBase(CFG* graph, uint32_t group, GrowArray* list);
void AssignColorExportSlots(CFG* graph, GrowArray* list, uint32_t* nextSlot);
// Channel entries of the group whose new register stands in the table
// between from and to take the slot instead.
void RemapEntriesToSlots(CFG* graph, uint32_t group, const int32_t* table, uint32_t from, uint32_t to);
void SortByColorSlot(GrowArray* list);
void SortByUsageIndex(GrowArray* list);
bool HasHighUsageIndex(const GrowArray* list);

// Hardware input registers of a pixel program and their interface records.
void AssignInputRegisters(TargetQueries* target, CFG* graph);

} // namespace sc
