// Input and output records and packing. SSA renaming records the vertex
// program's exports channel by channel; output packing then drops repeated
// and redundant channels and moves scalar outputs into free channels of
// other registers, keeping every channel entry pointing at where its value
// now lives; the vertex targets give export slots from those entries. Input
// packing merges interpolated inputs of one kind into one load. Pixel
// programs get their hardware input registers here, with one interface
// record per run of equal channels.
#include "sc/graph/IOPacking.h"

#include <algorithm>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

constexpr uint32_t kUsagePosition = 6;
constexpr uint32_t kUsagePointSize = 7;
constexpr uint32_t kUsageColor0 = 25;
constexpr uint32_t kUsageColor1 = 26;
constexpr uint32_t kUsageFog = 27;
// This is the mask byte of a channel that is not written; 0 is the byte of a written one, so a
// mask word of 0x01010101 writes nothing and clearing a byte turns its channel on.
constexpr uint32_t kNotWritten = 1;
constexpr int32_t kNoRegister = -1;

uint32_t Usage(const IRInst* inst) { return inst->AreaWord(kAreaUsage); }
uint32_t UsageIndex(const IRInst* inst) { return inst->AreaWord(kAreaUsageIndex); }
bool IsExportClass(const IRInst* inst) {
    const int32_t cls = inst->OpClass();
    return cls == opclass::kExport || cls == opclass::kRingExport;
}

IORecord* RecordAt(const GrowArray* list, uint32_t i) { return list->PtrAt<IORecord>(i); }
OutputChannelEntry* EntryAt(const GrowArray* list, uint32_t i) { return list->PtrAt<OutputChannelEntry>(i); }

// The list is made on first use in the arena that also holds the entries, not in a scratch arena,
// because packing and slot assignment read it later. Code that only reads the list tests the
// pointer for null instead of calling this.
GrowArray* ChannelEntries(CFG* graph) {
    if (graph->channelEntries == nullptr) graph->channelEntries = GrowArray::Create(graph->compiler->irArena);
    return graph->channelEntries;
}

uint32_t SwizzleByte(const IRInst* inst, uint32_t k, uint32_t c) { return inst->GetSwizzle(k, c); }

// A slot table entry past the table is fatal error 13: the slot numbers
// come from output numbers of the program.
void CheckSlot(CFG* graph, int64_t slot) {
    // The slot arrives as a signed 64-bit number so that a base plus a large usage index cannot
    // wrap back into range. Callers index a table of kExportSlots right after this call and rely
    // on the error being fatal.
    if (slot < 0 || slot >= static_cast<int64_t>(kExportSlots)) graph->compiler->Error(kErrorBadIL);
}

} // namespace

// ---- Records. ----

uint32_t OutputGroupOfUsage(uint32_t usage) {
    // Usage 27 is tested before the remapping, so its group does not depend on what RegTypeRemap
    // returns for it.
    if (usage == kUsageFog) return kOutputGroupFog;
    const uint32_t remapped = RegTypeRemap(usage);
    if (remapped == 24) return kOutputGroupTexture;
    if (remapped == 25) return kOutputGroupColor;
    return kOutputGroupGeneric;
}

IORecord::IORecord(IRInst* inst) : instruction(inst), group(OutputGroupOfUsage(Usage(inst))) {}

int32_t IORecord::Register() const { return instruction->ops[0].number; }

// Counts each written channel, even one whose value is 0 (unknown). The count adds up and is not
// reset here, so call this once per record. MergeRedundantRecords and MatchChannels compare these
// counts.
void IORecord::SetChannelValues(const uint32_t* v) {
    for (uint32_t c = 0; c < 4; ++c) {
        if (!instruction->WritesChannel(c)) continue;
        values[c] = v[c];
        ++count;
    }
}

// Tells whether r already exports everything q does, and where. With q holding A, B in channels 0
// and 1 and r holding B, C, A, the map becomes 2, 0, -1, -1. A record never matches itself, or
// merging would delete the only copy. On a false result the map may be only partly filled and must
// not be used.
bool IORecord::MatchChannels(const IORecord* q, const IORecord* r, int32_t map[4]) {
    if (q == r || q->count > r->count) return false;
    for (uint32_t c = 0; c < 4; ++c) {
        map[c] = -1;
        if (q->values[c] == 0) {
            // A written channel without a known value cannot be shown to
            // repeat one of r's: dropping it would lose the output.
            if (q->instruction->WritesChannel(c)) return false;
            continue;
        }
        for (uint32_t d = 0; d < 4 && map[c] < 0; ++d)
            if (r->values[d] == q->values[c]) map[c] = static_cast<int32_t>(d);
        if (map[c] < 0) return false;
    }
    return true;
}

// Called for an export to enter it in the packing data: one record for the instruction, in the
// list of its kind, and one entry per written channel. Usages 6 and 7 get neither, so packing and
// slot assignment by record never touch them.
void CFG::CollectOutputRecord(IRInst* inst, const uint32_t* channelValues) {
    const uint32_t usage = Usage(inst);
    if (usage == kUsagePosition || usage == kUsagePointSize) return;
    // An export that writes nothing is dropped here, so a record starts with at least one written
    // channel. The root entry goes too, and the block is touched only if the instruction is in
    // one.
    if (inst->NumWrittenChannels() == 0) {
        RemoveRootInst(inst);
        if (inst->TestFlagBit(kFlagInBlock)) inst->RemoveFromBlock(true, compiler);
        return;
    }
    auto* record = ArenaNew<IORecord>(compiler->irArena, inst);
    GrowArray* list = nullptr;
    if (IsGenericOutput(inst))
        list = outputGroups[kOutputListGeneric];
    else if (usage == kUsageColor0 || usage == kUsageColor1)
        list = outputGroups[kOutputListColor];
    else if (usage == kUsageFog)
        list = outputGroups[kOutputListFog];
    if (list != nullptr) list->PushBackPtr(record);
    // The values must be set before the entries are built, since each entry copies its value from
    // the record. PackOutputsToVec4 tests the same option flag and does nothing without it.
    if (compiler->OptFlag(9) && channelValues != nullptr) record->SetChannelValues(channelValues);
    GrowArray* entries = ChannelEntries(this);
    for (uint32_t c = 0; c < 4; ++c) {
        if (!inst->WritesChannel(c)) continue;
        auto* e = ArenaNew<OutputChannelEntry>(compiler->irArena);
        e->value = record->values[c];
        e->kind = inst->GetChannelByte2(c);
        e->channelValue = inst->GetChannelValue(c);
        // The reg and channel fields note where the value was first written; newRegister and
        // newChannel start out equal and are the pair that packing moves. Kind and channel value
        // identify the output whatever place it ends up in.
        e->reg = inst->ops[0].number;
        e->channel = c;
        e->newRegister = e->reg;
        e->newChannel = c;
        e->group = record->group;
        entries->PushBackPtr(e);
    }
}

// Gives the record at list position k the register number k, so the order of the list decides the
// numbers.
void CFG::RenumberOutputGroup(uint32_t group, GrowArray* list) {
    if (list == nullptr) return;
    GrowArray* entries = ChannelEntries(this);
    for (uint32_t k = 0; k < list->Size(); ++k) {
        IRInst* inst = RecordAt(list, k)->instruction;
        const int32_t number = static_cast<int32_t>(k);
        if (inst->ops[0].number != number) inst->ops[0].number = number;
        for (uint32_t c = 0; c < 4; ++c) {
            // Entries are found by kind, channel value and channel, not by register, because
            // numbers change as the loop runs. If registers 1 and 0 become 0 and 1, then after the
            // first step both outputs would answer to register 0. Only the first match is updated.
            for (uint32_t i = 0; i < entries->Size(); ++i) {
                OutputChannelEntry* e = EntryAt(entries, i);
                if (e->group != group || e->kind != inst->GetChannelByte2(c) ||
                    e->channelValue != inst->GetChannelValue(c) || e->newChannel != c)
                    continue;
                e->reg = number;
                e->newRegister = number;
                break;
            }
        }
    }
}

// Counts distinct current registers of the group, not entries: entries in registers 0, 0 and 2
// give 2. Registers outside the table are left out of the count, and without an entry list the
// result is 0.
uint32_t CFG::CountGroupRegisters(uint32_t group) const {
    bool seen[kExportSlots] = {};
    uint32_t used = 0;
    if (channelEntries == nullptr) return 0;
    for (uint32_t i = 0; i < channelEntries->Size(); ++i) {
        const OutputChannelEntry* e = EntryAt(channelEntries, i);
        if (e->group != group || e->newRegister < 0 || e->newRegister >= static_cast<int32_t>(kExportSlots)) continue;
        if (!seen[e->newRegister]) {
            seen[e->newRegister] = true;
            ++used;
        }
    }
    return used;
}

// Shader kind 0 has its inputs assigned before its outputs, kind 1 has inputs only, and other
// kinds are left alone.
void CFG::FinishShaderIO() {
    TargetQueries* t = compiler->target;
    if (t == nullptr) return;
    switch (GetShaderKind()) {
        case 0:
            t->AssignVertexInputs(this, compiler);
            t->AssignVertexOutputs(this, compiler);
            break;
        case 1: t->AssignPixelInputs(this, compiler); break;
        default: break;
    }
}

// ---- Comparators and mappings. ----

int LessByUsedChannels(Word earlier, Word moving) {
    // The list elements are instructions here, while the two comparators below expect IORecord
    // pointers. The test also runs the other way: 1 means the earlier element writes fewer
    // channels, which puts the wider inputs first. Equal counts give 0.
    const auto* a = reinterpret_cast<const IRInst*>(earlier);
    const auto* b = reinterpret_cast<const IRInst*>(moving);
    return a->NumWrittenChannels() < b->NumWrittenChannels() ? 1 : 0;
}

int LessByColorSlot(Word earlier, Word moving) {
    const IRInst* a = reinterpret_cast<const IORecord*>(earlier)->instruction;
    const IRInst* b = reinterpret_cast<const IORecord*>(moving)->instruction;
    return MapColorUsageSlot(Usage(a), UsageIndex(a)) > MapColorUsageSlot(Usage(b), UsageIndex(b)) ? 1 : 0;
}

int LessByUsageIndex(Word earlier, Word moving) {
    const IRInst* a = reinterpret_cast<const IORecord*>(earlier)->instruction;
    const IRInst* b = reinterpret_cast<const IORecord*>(moving)->instruction;
    return UsageIndex(a) > UsageIndex(b) ? 1 : 0;
}

// Interleaves the two colour usages: 25 with index 0 and 1 gives 0 and 2, 26 with index 0 and 1
// gives 1 and 3. Any other pair keeps its index.
uint32_t MapColorUsageSlot(uint32_t usage, uint32_t index) {
    if (usage == kUsageColor0 && index == 0) return 0;
    if (usage == kUsageColor0 && index == 1) return 2;
    if (usage == kUsageColor1 && index == 0) return 1;
    if (usage == kUsageColor1 && index == 1) return 3;
    return index;
}

// Usage 7 takes the even slots and usage 8 the odd ones, so index 1 gives 2 for the former and 3
// for the latter.
uint32_t MapClipCullSlot(uint32_t usage, uint32_t index) {
    if (usage == 7) return 2 * index;
    if (usage == 8) return 2 * index + 1;
    return index;
}

bool IsUsage27Output(const IRInst* inst) { return IsExportClass(inst) && Usage(inst) == kUsageFog; }

// Whatever export is not one of the five usages named here counts as generic, including usages
// this code does not know.
bool IsGenericOutput(const IRInst* inst) {
    if (!IsExportClass(inst)) return false;
    const uint32_t u = Usage(inst);
    return u != kUsagePosition && u != kUsagePointSize && u != kUsageColor0 && u != kUsageColor1 && u != kUsageFog;
}

// ---- Output packing. ----

namespace {

// One output register during packing, with the records that write it. freeCount must equal the
// number of true values in channelFree, so the two are changed together.
struct RegisterSlot {
    int32_t reg = kNoRegister;
    bool channelFree[4] = {true, true, true, true};
    uint32_t freeCount = 4;
    GrowArray* records = nullptr;
    uint32_t UsedCount() const { return 4 - freeCount; }
};

// The group's entries whose new place is (reg, channel).
template <typename F>
void ForEntriesAt(GrowArray* entries, uint32_t group, int32_t reg, uint32_t channel, F f) {
    // Matching is on the current place, not the first one. Each entry is visited once, so f may
    // change the place of the entry it is given while the loop runs.
    for (uint32_t i = 0; i < entries->Size(); ++i) {
        OutputChannelEntry* e = EntryAt(entries, i);
        if (e->group == group && e->newRegister == reg && e->newChannel == channel) f(e);
    }
}

// Step 3: a channel repeating a lower channel's value is dropped; its
// entries follow the lower channel.
void DropRepeatedChannels(IORecord* r, GrowArray* entries, uint32_t group) {
    // Values A, B, A, A end as A, B with channels 2 and 3 switched off, the count going from 4 to
    // 2 and their entries pointing at channel 0. Channels of unknown value are kept, since nothing
    // shows that they repeat another.
    IRInst* inst = r->instruction;
    for (uint32_t c = 1; c < 4; ++c) {
        if (!inst->WritesChannel(c) || r->values[c] == 0) continue;
        for (uint32_t d = 0; d < c; ++d) {
            // The value of c is not 0 here, and a channel dropped earlier has had its value set to
            // 0. So a dropped channel never matches, and entries are never sent to one.
            if (r->values[d] != r->values[c]) continue;
            r->values[c] = 0;
            --r->count;
            inst->SetDestMaskByte(c, kNotWritten);
            ForEntriesAt(entries, group, r->Register(), c, [d](OutputChannelEntry* e) { e->newChannel = d; });
            break;
        }
    }
}

// Step 4: written channels move down over unwritten ones.
void CompactChannels(IORecord* r, GrowArray* entries, uint32_t group) {
    IRInst* inst = r->instruction;
    // Maps each channel at entry to its present place. With channels 1 and 3 written, 1 moves to 0
    // and then 3 moves to 1, and the map ends as 3, 0, 2, 1.
    uint32_t moved[4] = {0, 1, 2, 3};
    bool changed = false;
    for (uint32_t c = 1; c < 4; ++c) {
        if (!inst->WritesChannel(c)) continue;
        uint32_t to = c;
        for (uint32_t d = 0; d < c; ++d) {
            if (!inst->WritesChannel(d)) {
                to = d;
                break;
            }
        }
        if (to == c) continue;
        std::swap(r->values[c], r->values[to]);
        // Mask byte, source selector and value are all exchanged between the two channels. If one
        // stayed behind, the export would write another component than its entry claims.
        const uint32_t maskC = inst->GetDestSwizzleWord() >> (8 * c) & 0xFF;
        const uint32_t maskTo = inst->GetDestSwizzleWord() >> (8 * to) & 0xFF;
        inst->SetDestMaskByte(to, maskC);
        inst->SetDestMaskByte(c, maskTo);
        const uint32_t swC = SwizzleByte(inst, 1, c);
        const uint32_t swTo = SwizzleByte(inst, 1, to);
        inst->SetSourceSwizzleByte(1, to, swC);
        inst->SetSourceSwizzleByte(1, c, swTo);
        // The search goes by present place rather than by index, because an earlier swap may
        // already have moved either channel.
        for (uint32_t k = 0; k < 4; ++k) {
            if (moved[k] == c)
                moved[k] = to;
            else if (moved[k] == to)
                moved[k] = c;
        }
        changed = true;
    }
    if (!changed) return;
    // Entries are translated once, after all swaps, through the finished map. The test for
    // channels below 4 keeps the lookup inside the map.
    for (uint32_t i = 0; i < entries->Size(); ++i) {
        OutputChannelEntry* e = EntryAt(entries, i);
        if (e->group == group && e->newRegister == r->Register() && e->newChannel < 4)
            e->newChannel = moved[e->newChannel];
    }
}

// Step 5: records whose every value another record already exports go.
void MergeRedundantRecords(CFG* graph, GrowArray* list, GrowArray* entries, uint32_t group) {
    // Records with the most channels absorb others first, so a small record goes into the widest
    // one that covers it. Of two records with the same values one survives, because the other
    // leaves the list as soon as it matches.
    for (int32_t k = 4; k >= 1; --k) {
        for (uint32_t ri = 0; ri < list->Size(); ++ri) {
            IORecord* r = RecordAt(list, ri);
            if (r->count != k) continue;
            for (uint32_t qi = 0; qi < list->Size();) {
                IORecord* q = RecordAt(list, qi);
                int32_t map[4];
                if (!IORecord::MatchChannels(q, r, map)) {
                    ++qi;
                    continue;
                }
                // Every entry that pointed at q now points at the channel of r with the same
                // value. For q in register 3 and r in register 1 with channel 0 mapped to 2, the
                // entry at (3, 0) becomes (1, 2).
                for (uint32_t i = 0; i < entries->Size(); ++i) {
                    OutputChannelEntry* e = EntryAt(entries, i);
                    if (e->group != group || e->newRegister != q->Register() || e->newChannel >= 4) continue;
                    const int32_t m = map[e->newChannel];
                    if (m < 0) continue;
                    e->newRegister = r->Register();
                    e->newChannel = static_cast<uint32_t>(m);
                }
                // The next record moves into position qi, which is why qi does not advance on this
                // path.
                list->RemoveAt(qi);
                graph->RemoveRootInst(q->instruction);
                ++graph->removedOutputs;
                // Removing a record in front of r shifts r down by one; without the correction the
                // outer loop would skip the record after it.
                if (qi < ri) --ri;
            }
        }
    }
}

// Step 7: Q's records move into P's free channels.
void MoveSlotInto(RegisterSlot& p, RegisterSlot& q, GrowArray* entries, uint32_t group) {
    // The caller has checked that q uses no more channels than p has free. Example: p is register
    // 0 with channels 2 and 3 free, q is register 3 with one record writing 0 and 1. The record's
    // mask becomes 0x00000101, its selectors move to bytes 2 and 3, and the entries at (3, 0) and
    // (3, 1) become (0, 2) and (0, 3).
    for (uint32_t i = 0; i < q.records->Size(); ++i) {
        IORecord* r = RecordAt(q.records, i);
        IRInst* inst = r->instruction;
        const int32_t oldReg = r->Register();
        uint32_t newMask = 0x01010101u;
        uint32_t newSwizzle = kSwizzleNone;
        uint32_t newValues[4] = {};
        uint32_t from = 0;
        for (uint32_t f = 0; f < 4; ++f) {
            // Free channels and written channels are both walked upwards, so the values keep their
            // order. Channels taken by one record are no longer free for the next record of q.
            if (!p.channelFree[f]) continue;
            while (from < 4 && !inst->WritesChannel(from)) ++from;
            if (from >= 4) break;
            newMask &= ~(0xFFu << (8 * f));
            newSwizzle = (newSwizzle & ~(0xFFu << (8 * f))) | SwizzleByte(inst, 1, from) << (8 * f);
            newValues[f] = r->values[from];
            ForEntriesAt(entries, group, oldReg, from, [&p, f](OutputChannelEntry* e) {
                // Adding 8 takes a moved entry out of the range 0 to 3 that the following matches
                // look for, so it cannot be moved twice. Channel 2 is stored as 10 and comes back
                // as 2 in the loop after this one.
                e->newRegister = p.reg;
                e->newChannel = f + 8; // marked until the record is done
            });
            p.channelFree[f] = false;
            --p.freeCount;
            ++from;
        }
        for (uint32_t e = 0; e < entries->Size(); ++e) {
            OutputChannelEntry* x = EntryAt(entries, e);
            if (x->group == group && x->newChannel >= 8) x->newChannel -= 8;
        }
        inst->SetDestSwizzleWord(newMask);
        inst->SetSwizzleWord(1, newSwizzle);
        inst->ops[0].number = p.reg;
        // All four occupied marks are set, whether or not this record writes the channel.
        // PackOutputsToVec4 takes any non-zero mark as the sign of a moved record and then leaves
        // the marks as they are.
        for (uint32_t c = 0; c < 4; ++c) {
            r->values[c] = newValues[c];
            r->occupied[c] = 1;
        }
        p.records->PushBackPtr(r);
    }
    q.records->size = 0;
}

} // namespace

void PackOutputsToVec4(CFG* graph, uint32_t group, GrowArray* list) {
    if (list == nullptr || list->Size() == 0) return;
    // Without channel values nothing shows two channels equal.
    if (!graph->compiler->OptFlag(9)) return;
    GrowArray* entries = ChannelEntries(graph);
    Arena* arena = graph->ScratchArena();

    // 1. Distinct values, and whether fewer registers would hold them.
    GrowArray* distinct = GrowArray::Create(arena);
    // An unknown value counts each time it occurs, as it cannot be shown equal to another. Values
    // A, A, B, 0, 0 count as 4, which rounds up to one register.
    for (uint32_t i = 0; i < entries->Size(); ++i) {
        const OutputChannelEntry* e = EntryAt(entries, i);
        if (e->group != group) continue;
        if (e->value == 0 || !distinct->Contains(e->value)) distinct->PushBackWord(e->value);
    }
    graph->packedDistinctValues = distinct->Size();
    const uint32_t needed = (distinct->Size() + 3) / 4;
    // The rounded count is the fewest registers that could hold the values. If the group already
    // uses no more than that, packing ends here, before any export, record or entry has been
    // changed.
    if (needed >= graph->CountGroupRegisters(group)) return;

    // 2-4. Unlink the exports, drop repeated channels, close the gaps.
    for (uint32_t i = 0; i < list->Size(); ++i) {
        // The last step appends each surviving export to the exit block, so all are taken out of
        // their blocks first. Records merged away in between simply stay out.
        IRInst* inst = RecordAt(list, i)->instruction;
        if (inst->TestFlagBit(kFlagInBlock)) inst->Unlink();
    }
    // Dropping comes first because it opens the gaps that compacting closes: A, A, B loses channel
    // 1, and B then moves from channel 2 to 1.
    for (uint32_t i = 0; i < list->Size(); ++i) DropRepeatedChannels(RecordAt(list, i), entries, group);
    for (uint32_t i = 0; i < list->Size(); ++i) CompactChannels(RecordAt(list, i), entries, group);

    // 5. Redundant records.
    MergeRedundantRecords(graph, list, entries, group);

    // 6. One slot per output register below twelve; higher registers stay
    // as they are.
    RegisterSlot slots[kPackedRegisterSlots];
    GrowArray* done = GrowArray::Create(graph->compiler->irArena);
    GrowArray* unpacked = GrowArray::Create(arena);
    for (uint32_t s = 0; s < kPackedRegisterSlots; ++s) {
        slots[s].reg = static_cast<int32_t>(s);
        slots[s].records = GrowArray::Create(arena);
    }
    for (uint32_t i = 0; i < list->Size(); ++i) {
        IORecord* r = RecordAt(list, i);
        const int32_t reg = r->Register();
        // These records keep their register and channels, and setting them aside also keeps the
        // index into the slots in range.
        if (reg < 0 || reg >= static_cast<int32_t>(kPackedRegisterSlots)) {
            unpacked->PushBackPtr(r);
            continue;
        }
        RegisterSlot& slot = slots[reg];
        for (uint32_t c = 0; c < 4; ++c) {
            // Two records may write one register. Testing channelFree keeps a channel they share
            // from being subtracted from freeCount twice.
            if (r->instruction->WritesChannel(c) && slot.channelFree[c]) {
                slot.channelFree[c] = false;
                --slot.freeCount;
            }
        }
        slot.records->PushBackPtr(r);
    }
    GrowArray* partial = GrowArray::Create(arena);
    for (RegisterSlot& slot : slots) {
        if (slot.records->Size() == 0) continue;
        if (slot.freeCount == 0) {
            for (uint32_t i = 0; i < slot.records->Size(); ++i) done->PushBackWord(slot.records->Get(i));
        } else {
            partial->PushBackPtr(&slot);
        }
    }

    // 7. Fill partial slots from slots that fit into their free channels;
    // every merge takes one slot off the list, so the passes end.
    bool merged = true;
    // Slots with the fewest free channels are filled first, and after each merge the search
    // restarts at one free channel because the counts have changed. Slots using 3, 1, 2 and 2
    // channels end as two full registers: 3 with 1, then 2 with 2.
    while (merged) {
        merged = false;
        for (uint32_t k = 1; k <= 3 && !merged; ++k) {
            for (uint32_t pos = 0; pos < partial->Size() && !merged; ++pos) {
                RegisterSlot* p = partial->PtrAt<RegisterSlot>(pos);
                if (p->freeCount != k) continue;
                for (uint32_t qi = 0; qi < partial->Size(); ++qi) {
                    RegisterSlot* q = partial->PtrAt<RegisterSlot>(qi);
                    if (q == p || q->reg == p->reg || q->UsedCount() > k) continue;
                    // Taking q off the list may shift positions, but p points into the slots array
                    // and stays valid. The loops all end after a merge, so the shifted positions
                    // are not used again.
                    partial->RemoveAt(qi);
                    MoveSlotInto(*p, *q, entries, group);
                    if (p->freeCount == 0) {
                        for (uint32_t i = 0; i < p->records->Size(); ++i) done->PushBackWord(p->records->Get(i));
                        partial->Remove(reinterpret_cast<Word>(p));
                    }
                    merged = true;
                    break;
                }
            }
        }
    }

    // 8. The slots still partial, then the unpacked registers; every record
    // is an export of EXIT again.
    for (uint32_t i = 0; i < partial->Size(); ++i) {
        RegisterSlot* p = partial->PtrAt<RegisterSlot>(i);
        for (uint32_t j = 0; j < p->records->Size(); ++j) {
            IORecord* r = RecordAt(p->records, j);
            // A record that never moved gets marks for its whole register, not just for its own
            // channels: if the slot has only channel 3 free, each of its unmoved records gets 1,
            // 1, 1, 0.
            bool moved = false;
            for (uint32_t c : r->occupied) moved = moved || c != 0;
            if (!moved)
                for (uint32_t c = 0; c < 4; ++c) r->occupied[c] = p->channelFree[c] ? 0 : 1;
            done->PushBackPtr(r);
        }
    }
    for (uint32_t i = 0; i < done->Size(); ++i) {
        IRInst* inst = RecordAt(done, i)->instruction;
        // Packing can leave one channel standing for several outputs, so the per-channel words of
        // these exports are cleared and the entries tell where each output is. The unpacked
        // exports below keep their words.
        for (uint32_t c = 0; c < 4; ++c) inst->SetAreaWord(c, 0);
        graph->exit->AppendInst(inst);
        inst->SetFlagBit(kFlagInBlock);
    }
    for (uint32_t i = 0; i < unpacked->Size(); ++i) {
        IRInst* inst = RecordAt(unpacked, i)->instruction;
        graph->exit->AppendInst(inst);
        inst->SetFlagBit(kFlagInBlock);
        done->PushBackWord(unpacked->Get(i));
    }
    // The caller's list is refilled in place and holds the survivors in a new order: full slots,
    // partial ones, then unpacked registers. Code that needs another order has to sort it
    // afterwards.
    list->size = 0;
    for (uint32_t i = 0; i < done->Size(); ++i) list->PushBackWord(done->Get(i));
}

// ---- Input packing. ----

namespace {

struct MergedChannel {
    IRInst* member;
    uint32_t channel;
};

// An input of a shader that declares pixel inputs or indexed outputs may
// be packed only when its usage index lies in the working output range.
bool InRange(const CFG* graph, const IRInst* inst) {
    // Without either indexed flag every input may be packed. Otherwise the index is compared as a
    // signed number against an inclusive range, and an empty range admits nothing.
    if ((graph->rangeFlags & (kRangeIndexedA | kRangeIndexedB)) == 0) return true;
    const IndexRange& range =
        (graph->rangeFlags & kRangeWorkingOutputValid) != 0 ? graph->workingOutputRange : graph->outputIndexRange;
    const int64_t index = static_cast<int32_t>(UsageIndex(inst));
    return !range.Empty() && index >= range.min && index <= range.max;
}

} // namespace

void PackInputsToVec4(CFG* graph) {
    Compiler* compiler = graph->compiler;
    Arena* arena = graph->ScratchArena();
    Block* input = graph->entry;
    GrowArray* candidates = GrowArray::Create(arena);
    for (IRInst* inst = input->FirstInst(); inst != nullptr; inst = inst->Next()) {
        if (inst->OpClass() != opclass::kInput) continue;
        const uint32_t usage = Usage(inst);
        const uint32_t n = inst->NumWrittenChannels();
        // An input with four channels has no room for another and one with none has nothing to
        // merge, so only one to three channels qualify.
        if ((usage != 41 && usage != 24) || n < 1 || n > 3 || !InRange(graph, inst)) continue;
        candidates->PushBackPtr(inst);
    }
    if (candidates->Size() < 2) return;
    // With the widest inputs first, widths 3, 2, 2, 1 give the pairs 3 with 1 and 2 with 2, each
    // filling a load.
    candidates->Sort(&LessByUsedChannels);
    GrowArray* taken = GrowArray::Create(arena);
    for (uint32_t ai = 0; ai < candidates->Size(); ++ai) {
        IRInst* a = candidates->PtrAt<IRInst>(ai);
        if (taken->Contains(reinterpret_cast<Word>(a))) continue;
        MergedChannel channels[4];
        uint32_t count = 0;
        IRInst* members[4];
        uint32_t memberCount = 0;
        // Cannot overrun its arrays: the first member has at most three channels, later ones are
        // taken only if the total stays within four, and each member brings at least one channel.
        auto take = [&](IRInst* m) {
            for (uint32_t c = 0; c < 4; ++c)
                if (m->WritesChannel(c)) channels[count++] = {m, c};
            members[memberCount++] = m;
            taken->PushBackPtr(m);
        };
        take(a);
        // Starting after ai is enough, because every earlier candidate has been taken, either by
        // another or as the first member of its own group.
        for (uint32_t bi = ai + 1; bi < candidates->Size() && count < 4; ++bi) {
            IRInst* b = candidates->PtrAt<IRInst>(bi);
            if (taken->Contains(reinterpret_cast<Word>(b))) continue;
            // One load has a single usage and a single attribute word, so members must agree on
            // both. Their usage indices may differ, since the load records kind and value per
            // channel.
            if (Usage(b) != Usage(a) ||
                b->AreaWord(IRInst::kAreaInputAttributes) != a->AreaWord(IRInst::kAreaInputAttributes))
                continue;
            if (count + b->NumWrittenChannels() > 4) continue;
            take(b);
        }
        if (memberCount < 2) continue;

        // The merged load: one channel per member channel, in turn.
        IRInst* n = IRInst::Create(IROp::IR_LOAD_INTERP, compiler);
        n->ops[0].type = a->ops[0].type;
        n->ops[0].number = a->ops[0].number;
        n->SetAreaWord(kAreaUsage, Usage(a));
        n->SetAreaWord(kAreaUsageIndex, UsageIndex(a));
        n->SetAreaWord(IRInst::kAreaInputAttributes, a->AreaWord(IRInst::kAreaInputAttributes));
        n->SetSlot(UsageIndex(a), Usage(a));
        uint32_t mask = 0x01010101u;
        uint32_t swizzle = kSwizzleNone;
        for (uint32_t k = 0; k < count; ++k) {
            const MergedChannel& m = channels[k];
            mask &= ~(0xFFu << (8 * k));
            swizzle = (swizzle & ~(0xFFu << (8 * k))) | m.channel << (8 * k);
            n->SetChannelWord2(k, 3, m.member->GetChannelByte2(m.channel), m.member->GetChannelValue(m.channel));
        }
        for (uint32_t k = count; k < 4; ++k) n->SetAreaWord(k, 0);
        n->SetDestSwizzleWord(mask);
        n->SetSwizzleWord(1, swizzle);
        // Each member becomes one move that reads the load, hence one use per member above the
        // base.
        n->useCount = static_cast<int32_t>(graph->useCountBase + memberCount);
        input->OnInsertInstruction(n);

        // Each member becomes a move of its channels out of the load.
        uint32_t position = 0;
        for (uint32_t i = 0; i < memberCount; ++i) {
            IRInst* m = members[i];
            // The member instruction is reused rather than replaced, so its readers need no
            // change. Its mask and use count are saved before the opcode and operand are rebuilt
            // and are written back afterwards.
            const uint32_t keptMask = m->GetDestSwizzleWord();
            const int32_t keptUses = m->useCount;
            m->Unlink();
            m->SetOpcode(Op(IROp::MOV_V));
            m->srcCount = 1;
            // A real move now: no input, no register given.
            m->ClearFlagBit(kFlagPseudo15);
            m->ClearFlagBit(kFlagPseudo16);
            m->ClearFlagBit(kFlagGivenRegister);
            m->ResetOperand(1);
            m->SetParm(1, n, false, compiler);
            uint32_t sel = kSwizzleNone;
            for (uint32_t c = 0; c < 4; ++c) {
                if ((keptMask >> (8 * c) & 0xFF) == kNotWritten) continue;
                // The position runs on across members in the same order in which take filled the
                // load, and both loops go up through the channels. If the first member has two
                // channels, the second starts reading at component 2. Changing one order without
                // the other would mix up the inputs.
                sel = (sel & ~(0xFFu << (8 * c))) | position++ << (8 * c);
            }
            m->SetSwizzleWord(1, sel);
            m->SetDestSwizzleWord(keptMask);
            m->useCount = keptUses;
            m->SetSlot(m->Id(), kSlotKindInputRegister);
            // The kind and value of each channel now belong to the load, so the move must not
            // carry them as well.
            for (uint32_t c = 0; c < 4; ++c) m->SetAreaWord(c, 0);
            input->AppendInst(m);
            m->SetFlagBit(kFlagInBlock);
        }
    }
}

// ---- Export slots. ----

void RemapEntriesToSlots(CFG* graph, uint32_t group, const int32_t* table, uint32_t from, uint32_t to) {
    if (graph->channelEntries == nullptr) return;
    to = std::min(to, kExportSlots);
    for (uint32_t i = 0; i < graph->channelEntries->Size(); ++i) {
        OutputChannelEntry* e = EntryAt(graph->channelEntries, i);
        if (e->group != group) continue;
        for (uint32_t k = from; k < to; ++k) {
            if (table[k] == e->newRegister) {
                e->newRegister = static_cast<int32_t>(k);
                // Going on after a match would compare the new slot number with later table values
                // and could remap the entry again.
                break;
            }
        }
    }
}

// Slots are given in list order, one per distinct register, and records of the same register share
// one. Starting at slot 2, registers 4, 4, 7 get 2, 2, 3 and nextSlot ends at 4.
void AssignExportSlots(CFG* graph, uint32_t group, GrowArray* list, uint32_t* nextSlot) {
    int32_t table[kExportSlots];
    std::fill(table, table + kExportSlots, kNoRegister);
    const uint32_t base = *nextSlot;
    for (uint32_t i = 0; i < list->Size(); ++i) {
        IORecord* r = RecordAt(list, i);
        const int32_t reg = r->Register();
        int64_t slot = -1;
        for (uint32_t s = base; s < kExportSlots; ++s)
            if (table[s] == reg) slot = s;
        if (slot < 0) {
            slot = *nextSlot;
            // The check has to come before the table write, which it keeps in bounds.
            CheckSlot(graph, slot);
            table[slot] = reg;
            ++*nextSlot;
        }
        r->instruction->SetSlot(static_cast<uint32_t>(slot), kSlotKindExport);
    }
    RemapEntriesToSlots(graph, group, table, base, *nextSlot);
}

// The slot follows from the usage index alone, so list order does not matter and missing indices
// leave gaps. With base 4, indices 0 and 3 get slots 4 and 7. An empty list leaves highest below
// the base, which makes the range to remap empty.
void AssignExportSlotsFromBase(CFG* graph, uint32_t group, GrowArray* list) {
    int32_t table[kExportSlots];
    std::fill(table, table + kExportSlots, kNoRegister);
    const int64_t base = graph->GetRegisterBase(kRegBaseOutputA);
    int64_t highest = base - 1;
    for (uint32_t i = 0; i < list->Size(); ++i) {
        IORecord* r = RecordAt(list, i);
        const int64_t slot = base + UsageIndex(r->instruction);
        CheckSlot(graph, slot);
        r->instruction->SetSlot(static_cast<uint32_t>(slot), kSlotKindExport);
        table[slot] = r->Register();
        highest = std::max(highest, slot);
    }
    if (base >= 0)
        RemapEntriesToSlots(graph, group, table, static_cast<uint32_t>(base), static_cast<uint32_t>(highest + 1));
}

// Reserves four slots whether or not all are used; higher indices get further slots in list order.
// With base 1, usage 26 index 0 gets slot 2, index 3 gets slot 4, and the first record with index
// 4 or more gets slot 5.
void AssignColorExportSlots(CFG* graph, GrowArray* list, uint32_t* nextSlot) {
    int32_t table[kExportSlots];
    std::fill(table, table + kExportSlots, kNoRegister);
    const uint32_t base = *nextSlot;
    CheckSlot(graph, static_cast<int64_t>(base) + 3);
    *nextSlot += 4;
    int64_t highest = base + 3;
    for (uint32_t i = 0; i < list->Size(); ++i) {
        IORecord* r = RecordAt(list, i);
        const uint32_t usage = Usage(r->instruction);
        const uint32_t index = UsageIndex(r->instruction);
        int64_t slot;
        if (index >= 4) {
            slot = *nextSlot;
            ++*nextSlot;
        } else if (index >= 2) {
            slot = base + index;
        } else {
            // Any usage other than 26 is treated as 25 here, so the mapping returns 0 to 3 and the
            // slot stays inside the reserved four.
            slot = base + MapColorUsageSlot(usage == kUsageColor1 ? kUsageColor1 : kUsageColor0, index);
        }
        CheckSlot(graph, slot);
        r->instruction->SetSlot(static_cast<uint32_t>(slot), kSlotKindExport);
        table[slot] = r->Register();
        highest = std::max(highest, slot);
    }
    RemapEntriesToSlots(graph, kOutputGroupColor, table, base, static_cast<uint32_t>(highest + 1));
}

void SortByColorSlot(GrowArray* list) { list->Sort(&LessByColorSlot); }
void SortByUsageIndex(GrowArray* list) { list->Sort(&LessByUsageIndex); }

bool HasHighUsageIndex(const GrowArray* list) {
    for (uint32_t i = 0; i < list->Size(); ++i) {
        const IRInst* inst = RecordAt(list, i)->instruction;
        const uint32_t usage = Usage(inst);
        const uint32_t index = UsageIndex(inst);
        // Index 2 or 3 counts for every usage. The next test adds only index 1, and only for the
        // two colour usages.
        if (index == 2 || index == 3) return true;
        if ((usage == kUsageColor0 || usage == kUsageColor1) && index >= 1 && index <= 3) return true;
    }
    return false;
}

// ---- Pixel input registers. ----

namespace {

constexpr uint32_t kUsagePrimitive = 20;
constexpr uint32_t kUsageBarycentric = 89;

// The export kind of a channel's kind byte; a byte past the table is
// fatal error 13 (it comes from the program's declarations).
uint32_t ExportKindOf(uint32_t kindByte, Compiler* compiler) {
    // The check precedes the lookup because the byte is passed on as it stands.
    if (kindByte >= 19) compiler->Error(kErrorBadIL);
    return MapUsageToExportKind(kindByte);
}

void ReportInputRuns(TargetQueries* target, CFG* graph, IRInst* input, int32_t reg) {
    const uint32_t usage = Usage(input);
    if (usage == 30 || usage == 38 || usage == 39 || usage == 40 || usage == kUsageFog) return;
    // For usage 41 the register replaces the usage index before anything is reported, so the
    // UsageIndex reads below return the register.
    if (usage == 41) input->SetAreaWord(kAreaUsageIndex, static_cast<uint32_t>(reg));
    const uint32_t interpolation = input->AreaWord(IRInst::kAreaInputAttributes);
    auto bit = [interpolation](uint32_t n) { return interpolation >> n & 1u; };
    uint32_t reported = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        // Skips channels already covered by an earlier record and channels whose high byte is 0,
        // which describe no input.
        if ((reported >> c & 1u) != 0 || input->GetChannelHighByte(c) == 0) continue;
        // Equal channels need not be neighbours. If 0, 1 and 3 agree and 2 differs, two records
        // result, with masks 11 and 4.
        uint32_t mask = 1u << c;
        for (uint32_t d = c + 1; d < 4; ++d) {
            if (input->GetChannelHighByte(d) == 0 || input->GetChannelByte2(d) != input->GetChannelByte2(c) ||
                input->GetChannelValue(d) != input->GetChannelValue(c))
                continue;
            mask |= 1u << d;
        }
        reported |= mask;
        const uint32_t kindByte = input->GetChannelByte2(c);
        uint32_t value = input->GetChannelValue(c);
        // For kind bytes 7 and 8 the value comes from the input's own usage index, through the
        // colour mapping for usages 25 and 26, instead of from the channel.
        if (kindByte == 7 || kindByte == 8)
            value = usage == kUsageColor0 || usage == kUsageColor1 ? MapColorUsageSlot(usage, UsageIndex(input))
                                                                   : UsageIndex(input);
        target->AddInterfaceRecord(reg, ExportKindOf(kindByte, graph->compiler), value, input->GetSwizzleWord(1),
                                   bit(0), bit(3), bit(2), bit(1), mask, UsageIndex(input),
                                   input->GetChannelSelectors(), graph);
    }
}

} // namespace

// Sorts the entry block's inputs by usage, gives each a general register in a fixed order and
// reports its channels to the target. Ordinary inputs come first in block order, then usage 27,
// then 39 or 40, then 20.
void AssignInputRegisters(TargetQueries* target, CFG* graph) {
    Compiler* compiler = graph->compiler;
    Arena* arena = graph->ScratchArena();
    IRInst* primitive = nullptr;
    IRInst* fog = nullptr;
    IRInst* face = nullptr;
    GrowArray* barycentric = GrowArray::Create(arena);
    GrowArray* order = GrowArray::Create(arena);
    for (IRInst* inst = graph->entry->FirstInst(); inst != nullptr; inst = inst->Next()) {
        if (inst->OpClass() != opclass::kInput) continue;
        const uint32_t usage = Usage(inst);
        if (usage == kUsagePrimitive)
            primitive = inst;
        else if (usage == kUsageFog)
            fog = inst;
        else if (usage == 39 || usage == 40)
            face = inst;
        else if (usage == kUsageBarycentric)
            barycentric->PushBackPtr(inst);
        else
            order->PushBackPtr(inst);
    }
    // These inputs are handed to the target as a group and never enter the order list, so the loop
    // below gives them no register.
    if (barycentric->Size() > 0) target->AssignInterpolants(barycentric, graph, compiler);
    if (fog != nullptr) order->PushBackPtr(fog);
    if (face != nullptr) order->PushBackPtr(face);
    if (primitive != nullptr) order->PushBackPtr(primitive);

    const int32_t gprs = target->GetGprCount(compiler);
    // Past the general registers only on targets that allow it.
    const int32_t limit = (target->TargetFlags() & 0x8000u) != 0 ? graph->TotalRegisterCount() : gprs;
    // The cursor only moves up and is not advanced after a claim. The next search passes the
    // claimed register because it no longer counts as free, so ClaimRegister must come before that
    // search.
    int32_t cursor = 0;
    for (uint32_t i = 0; i < order->Size(); ++i) {
        IRInst* input = order->PtrAt<IRInst>(i);
        int32_t reg;
        // An input that already has a general register keeps it and is only reported. Inputs
        // handled in the other branch end with the same flag and type, so a second run would leave
        // their numbers alone.
        if (input->TestFlagBit(kFlagGivenRegister) && input->ops[0].type == kRegTypeR) {
            reg = input->ops[0].number;
        } else {
            while (cursor < limit && !(graph->IsRegisterAllocatable(cursor) && graph->IsRegisterFree(cursor))) ++cursor;
            if (cursor >= limit) compiler->Error(kErrorNoInputRegister);
            reg = cursor;
            graph->ClaimRegister(reg);
            input->SetSlot(static_cast<uint32_t>(reg), kSlotKindInputRegister);
            // The allocator numbers a fixed destination by its general
            // register; left on its input type it would be read through
            // another value's node once temps are allocated.
            input->ops[0].type = kRegTypeR;
            input->ops[0].number = reg;
            graph->highestInputRegister = std::max(graph->highestInputRegister, reg);
            // The mask has 32 bits and register numbers wrap around in it: register 33 sets bit 1,
            // the same bit as register 1.
            graph->inputRegisterMask |= 1u << (static_cast<uint32_t>(reg) % 32);
            input->SetFlagBit(kFlagGivenRegister);
        }
        // The usage 20 input gets a register like the others, but no interface record.
        if (input != primitive) ReportInputRuns(target, graph, input, reg);
    }
}

} // namespace sc
