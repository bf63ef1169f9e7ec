/*
 * Hands out three codec objects, one per table, each built at its first request and then shared by
 * every caller; two selectors turn a table id or a target kind into one of them.
 */
#include "sc/codec/IsaFieldCodec.h"

namespace tevcl {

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
    // Reached by A and by a value that matches no case.
    return InstanceA();
}

const IsaFieldCodec& IsaFieldCodec::ForTargetKind(uint32_t kind) {
    if (kind == 8 || kind == 10) return InstanceB();
    if (kind == 11) return InstanceC();
    return InstanceA();
}

} // namespace tevcl
