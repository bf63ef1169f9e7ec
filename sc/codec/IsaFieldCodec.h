// The per-encoding codec of the unified instruction words. Every reader and
// writer of CF, ALU and fetch fields goes through one of the three instances.
#pragma once

#include <cstdint>

#include "sc/codec/IsaField.h"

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

private:
    explicit constexpr IsaFieldCodec(IsaTable table) : table_(table) {}
    IsaTable table_;
};

} // namespace tevcl
