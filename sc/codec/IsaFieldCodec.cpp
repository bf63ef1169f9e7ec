#include "sc/codec/IsaFieldCodec.h"

#include "sc/codec/IsaFieldTable.h"

namespace tevcl {

namespace {

constexpr uint32_t MaskOf(uint8_t width) { return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u); }

} // namespace

// Function-local statics: created on first use, never freed.
const IsaFieldCodec& IsaFieldCodec::InstanceA() {
    static const IsaFieldCodec codec(IsaTable::A);
    return codec;
}

const IsaFieldCodec& IsaFieldCodec::InstanceB() {
    static const IsaFieldCodec codec(IsaTable::B);
    return codec;
}

const IsaFieldCodec& IsaFieldCodec::InstanceC() {
    static const IsaFieldCodec codec(IsaTable::C);
    return codec;
}

const IsaFieldCodec& IsaFieldCodec::ForTable(IsaTable table) {
    switch (table) {
        case IsaTable::B: return InstanceB();
        case IsaTable::C: return InstanceC();
        case IsaTable::A: break;
    }
    return InstanceA();
}

const IsaFieldCodec& IsaFieldCodec::ForTargetKind(uint32_t kind) {
    if (kind == 8 || kind == 10) return InstanceB();
    if (kind == 11) return InstanceC();
    return InstanceA();
}

IsaFieldPos IsaFieldCodec::Position(IsaField field) const {
    const uint32_t index = static_cast<uint32_t>(field);
    if (index >= kIsaFieldCount) return IsaFieldPos{0, 0, 0};
    return kIsaFieldTable[index].pos[static_cast<uint32_t>(table_)];
}

bool IsaFieldCodec::Has(IsaField field) const { return Position(field).width != 0; }

uint32_t* IsaFieldCodec::Set(IsaField field, uint32_t* record, uint32_t value) const {
    const IsaFieldPos p = Position(field);
    if (p.width == 0 || record == nullptr) return record;
    if (kIsaFieldTable[static_cast<uint32_t>(field)].truthValued) value = value != 0 ? 1u : 0u;
    const uint32_t mask = MaskOf(p.width) << p.bit;
    record[p.dword] = (record[p.dword] & ~mask) | ((value << p.bit) & mask);
    return record;
}

uint32_t IsaFieldCodec::Get(IsaField field, const uint32_t* record) const {
    const IsaFieldPos p = Position(field);
    if (p.width == 0 || record == nullptr) return 0;
    return (record[p.dword] >> p.bit) & MaskOf(p.width);
}

} // namespace tevcl
