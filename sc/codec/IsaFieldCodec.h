// The per-encoding codec of the unified instruction words. Every reader and
// writer of CF, ALU and fetch fields goes through one of the three instances.
#pragma once

#include <cstdint>

#include "sc/codec/IsaField.h"
#include "sc/codec/IsaFieldTable.h"

namespace tevcl {

enum class IsaTable : uint8_t { A = 0, B = 1, C = 2 };

class IsaFieldCodec {
public:
    static const IsaFieldCodec& InstanceA();
    static const IsaFieldCodec& InstanceB();
    static const IsaFieldCodec& InstanceC();
    static const IsaFieldCodec& ForTable(IsaTable table);
    // The codec a unified target of this kind uses: table B for the second
    // generation (kinds 8 and 10), table C for the PIK target (kind 11), else A.
    static const IsaFieldCodec& ForTargetKind(uint32_t kind);

    IsaTable table() const { return table_; }

    // Replaces the field's bits by the low `width` bits of the value (truth-valued
    // fields store 1 for any non-zero value); a field the table lacks is left alone.
    uint32_t* Set(IsaField field, uint32_t* record, uint32_t value) const;
    // The field shifted down to bit 0; 0 for a field the table lacks.
    uint32_t Get(IsaField field, const uint32_t* record) const;
    // Whether the table has the field at all.
    bool Has(IsaField field) const;
    IsaFieldPos Position(IsaField field) const;

    // The same for a table known where it is called, so that a constant field folds.
    static constexpr IsaFieldPos PositionIn(IsaTable table, IsaField field);
    static constexpr uint32_t* SetIn(IsaTable table, IsaField field, uint32_t* record, uint32_t value);
    static constexpr uint32_t GetIn(IsaTable table, IsaField field, const uint32_t* record);

private:
    explicit constexpr IsaFieldCodec(IsaTable table) : table_(table) {}
    static constexpr uint32_t MaskOf(uint8_t width) { return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u); }
    IsaTable table_;
};

// Inline: the disassembler and the listing assembler read and write fields per
// instruction word.
constexpr IsaFieldPos IsaFieldCodec::PositionIn(IsaTable table, IsaField field) {
    const uint32_t index = static_cast<uint32_t>(field);
    if (index >= kIsaFieldCount) return IsaFieldPos{0, 0, 0};
    return kIsaFieldTable[index].pos[static_cast<uint32_t>(table)];
}

constexpr uint32_t* IsaFieldCodec::SetIn(IsaTable table, IsaField field, uint32_t* record, uint32_t value) {
    const IsaFieldPos p = PositionIn(table, field);
    if (p.width == 0 || record == nullptr) return record;
    if (kIsaFieldTable[static_cast<uint32_t>(field)].truthValued) value = value != 0 ? 1u : 0u;
    const uint32_t mask = MaskOf(p.width) << p.bit;
    record[p.dword] = (record[p.dword] & ~mask) | ((value << p.bit) & mask);
    return record;
}

constexpr uint32_t IsaFieldCodec::GetIn(IsaTable table, IsaField field, const uint32_t* record) {
    const IsaFieldPos p = PositionIn(table, field);
    if (p.width == 0 || record == nullptr) return 0;
    return (record[p.dword] >> p.bit) & MaskOf(p.width);
}

inline IsaFieldPos IsaFieldCodec::Position(IsaField field) const { return PositionIn(table_, field); }

inline bool IsaFieldCodec::Has(IsaField field) const { return Position(field).width != 0; }

inline uint32_t* IsaFieldCodec::Set(IsaField field, uint32_t* record, uint32_t value) const {
    return SetIn(table_, field, record, value);
}

inline uint32_t IsaFieldCodec::Get(IsaField field, const uint32_t* record) const {
    return GetIn(table_, field, record);
}

} // namespace tevcl
