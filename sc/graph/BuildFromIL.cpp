// Graph building: the register sets and class bounds of the target, the
// resource table, ENTRY and EXIT, the register table and the target's
// tables, then the IL program, then the target's set-up for the shader
// kind, the default outputs, the fix-ups and the input registers.

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"

namespace sc {

namespace {
constexpr int32_t kMinRegisterSetBits = 32;
constexpr uint32_t kThirdRegisterSetBits = 32;
} // namespace

void CFG::BuildFromIL(ILReader* reader) {
    TargetQueries* t = compiler->target;
    Arena* arena = compiler->irArena;

    // 1-2. One bit per physical register, every register free and allocatable.
    int32_t n = TotalRegisterCount();
    if (n < kMinRegisterSetBits) n = kMinRegisterSetBits;
    freeRegisters = BitSet::Create(static_cast<uint32_t>(n), arena);
    allocatableRegisters = BitSet::Create(static_cast<uint32_t>(n), arena);
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
        freeRegisters->Set(i);
        allocatableRegisters->Set(i);
    }
    thirdRegisterSet = BitSet::Create(kThirdRegisterSetBits, arena);

    // 3. Class ends: general registers, then the extra registers, clause
    // temporaries and reserved registers, each behind the previous.
    if (t != nullptr) {
        int64_t end = t->GetGprCount(compiler);
        classBounds[0] = static_cast<int32_t>(end);
        end += t->GetExtraRegCount(compiler);
        classBounds[1] = static_cast<int32_t>(end);
        end += t->GetClauseTempCount(compiler);
        classBounds[2] = static_cast<int32_t>(end);
        end += t->GetReservedRegCount(compiler);
        classBounds[3] = static_cast<int32_t>(end);
    }
    for (uint32_t i = 0; i < 4; ++i) initialClassBounds[i] = classBounds[i];

    // 4. The resource table, one entry per literal record of the target.
    resourceCount = t != nullptr ? t->LiteralRecordCapacity() : 0;
    resourceTable =
        static_cast<ResourceEntry*>(arena->Calloc(resourceCount > 0 ? resourceCount : 1, sizeof(ResourceEntry)));

    // 5. ENTRY first and EXIT last.
    entry = Block::Make<sc::EntryBlock>(compiler);
    exit = Block::Make<sc::ExitBlock>(compiler);
    AppendBlock(entry);
    AppendBlock(exit);
    InvalidateOrder();

    // 6-7. The register table and the target's tables.
    regTable->Init((flags & kGraphKindVertex) != 0 ? 1 : 0);
    if (t != nullptr) t->PrepareTables(compiler);

    // 8. The IL program, between ENTRY and EXIT.
    if (reader != nullptr) {
        TranslateIL(reader);
        // Subroutines and dynamic returns are laid out by the graph
        // transforms, which do not exist yet: such a graph cannot go on.
        if (subroutines->Size() > 0 || (dynamicReturns != nullptr && dynamicReturns->Size() > 0))
            compiler->Error(kErrorBadIL);
    }

    // 9. The target's set-up for the shader kind.
    if (t != nullptr) t->BeginShaderType(GetShaderKind(), compiler);

    // A graph built without IL (its blocks come from elsewhere) ends here.
    if (reader == nullptr) {
        ComputeRegisterUseSets(this);
        return;
    }

    // 10. The outputs every shader of the kind has.
    switch (GetShaderKind()) {
        case 1: AddDefaultExports(); break;
        case 0:
        case 2:
            if (t != nullptr) t->EnsurePositionExport(positionExport, this, compiler);
            break;
        default: break;
    }

    // 11. Fix-ups, the input registers, and last the register-use sets that
    // decide where SSA construction places phis. (The graph transforms
    // between the split and the implicit operands are not built yet.)
    SplitExports();
    BindImplicitOperands();
    ReservePixelInputs();
    ReserveCopyInputs();
    ReserveVertexInputs();
    ComputeRegisterUseSets(this);
}

} // namespace sc
