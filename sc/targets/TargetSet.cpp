#include "sc/targets/TargetSet.h"

#include <new>

#include "sc/core/GraphHooks.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/MachineModel.h"
#include "sc/targets/ILRegisterMaps.h"
#include "sc/targets/PixelTarget.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

constexpr uint32_t kDefaultFloatConstants = 256;

void ReleaseOne(Target* target, Compiler* compiler) {
    if (target == nullptr) return;
    compiler->ForgetOpTable(target);
    // The models' destructors run; the target's never does.
    if (MachineModel* model = target->machineModel) {
        target->machineModel = nullptr;
        model->~MachineModel();
        compiler->Free(model);
    }
    if (FetchModel* model = target->fetchModel) {
        target->fetchModel = nullptr;
        model->~FetchModel();
        compiler->Free(model);
    }
    if (compiler->target == target) compiler->target = nullptr;
    compiler->Free(target);
}

template <typename T>
T* NewTarget(Compiler* compiler) {
    void* mem = compiler->Malloc(sizeof(T));
    return new (mem) T(compiler, false);
}

} // namespace

// Each object is stored where the release finds it as soon as it exists, so a
// refused allocation later on leaves nothing unreleased.
void SplitTargetSet::Build(Compiler* compiler, uint32_t kind) {
    if (kind == 4) return; // the NEV0 vertex and pixel classes are not part of the library yet
    // The vertex targets are not part of the library yet: that entry stays empty.
    sc::PixelTarget* pixel = NewTarget<sc::PixelTarget>(compiler);
    entries[static_cast<uint32_t>(ILShaderType::Pixel)] = pixel;
    pixel->CreateModels(compiler);
    if (kind == 2) pixel->pixelKind = 2;
}

void UnifiedTargetSet::Build(Compiler* compiler, uint32_t kind) {
    sc::UnifiedTarget* target =
        kind == 11 ? NewTarget<UnifiedTargetPIKx>(compiler) : NewTarget<sc::UnifiedTarget>(compiler);
    for (Target*& entry : entries) entry = target;
    target->CreateModels(compiler);
    target->kind = kind;
    if (kind == 6 || kind == 9) target->flags |= kFlagAddressLoadGpr;
    if (kind == 7 || kind == 8 || kind == 10 || kind == 11)
        target->flags |= kFlagAddressLoadInt | kFlagSecondGenerationAlloc;
    target->CreateFieldCodec();
    compiler->target = target;
    compiler->CacheOpTable(); // table C: fixed address and size
}

namespace {

sc::UnifiedTarget* TheUnifiedTarget(const TargetSet* set) {
    // All four entries of a unified set hold the one target the set built.
    return static_cast<sc::UnifiedTarget*>(set->entries[0]);
}

// One target serves every shader type: each program selects its IL register map.
void ActivateUnified(const TargetSet* set, const int32_t* ilRegisterMap) {
    if (sc::UnifiedTarget* target = TheUnifiedTarget(set)) {
        target->ilRegisterMap = ilRegisterMap;
        target->floatConstCount = kDefaultFloatConstants;
    }
}

TargetQueries* ProvideDefaultTarget(Compiler* compiler);

const TargetProvider kProvider = {ProvideDefaultTarget, ReleaseTarget, NewTargetSet};

} // namespace

TargetQueries* TargetSet::PixelTarget() const { return Entry(ILShaderType::Pixel); }
TargetQueries* TargetSet::VertexTarget() const { return Entry(ILShaderType::Vertex); }
void TargetSet::Release(Compiler* compiler) { ReleaseTargetSet(this, compiler); }
void TargetSet::ApplyILShaderType(uint32_t versionToken, Compiler* compiler) {
    sc::ApplyILShaderType(versionToken, compiler);
}

void SplitTargetSet::ActivatePixelTarget(Compiler* /*compiler*/) {
    if (Target* pixel = Entry(ILShaderType::Pixel)) pixel->floatConstCount = kDefaultFloatConstants;
}

void UnifiedTargetSet::ActivatePixelTarget(Compiler*) { ActivateUnified(this, kPixelILRegisterMap); }
void UnifiedTargetSet::ActivateVertexTarget(Compiler*) { ActivateUnified(this, kVertexILRegisterMap); }
void UnifiedTargetSet::ActivateGeometryTarget(Compiler*) { ActivateUnified(this, kGeometryILRegisterMap); }
void UnifiedTargetSet::ActivateComputeTarget(Compiler*) { ActivateUnified(this, kVertexILRegisterMap); }
TargetQueries* UnifiedTargetSet::UnifiedTarget() const { return entries[0]; }

TargetSetBase* NewTargetSet(Compiler* compiler, uint32_t kind) {
    if (compiler->targetSet != nullptr) {
        // A second choice of chip: the earlier set must not be lost.
        TargetSetBase* old = compiler->targetSet;
        compiler->targetSet = nullptr;
        old->Release(compiler);
        old->~TargetSetBase();
        compiler->Free(old);
    }
    if (kind >= 1 && kind <= 4) return new (compiler->Malloc(sizeof(SplitTargetSet))) SplitTargetSet(kind == 4);
    if (kind >= 5 && kind <= 11) return new (compiler->Malloc(sizeof(UnifiedTargetSet))) UnifiedTargetSet(kind == 11);
    return nullptr;
}

TargetQueries* CreateDefaultTarget(Compiler* compiler) { return NewTarget<sc::PixelTarget>(compiler); }

namespace {
TargetQueries* ProvideDefaultTarget(Compiler* compiler) { return CreateDefaultTarget(compiler); }
} // namespace

void ReleaseTarget(Compiler* compiler, TargetQueries* target) { ReleaseOne(static_cast<Target*>(target), compiler); }

void InstallTargetProvider() { SetTargetProvider(&kProvider); }

const TargetProvider& TargetsProvider() { return kProvider; }

void ApplyILShaderType(uint32_t versionToken, Compiler* compiler) {
    static constexpr uint32_t kKindFlags[4] = {kGraphKindVertex, kGraphKindPixel, kGraphGeometry, kGraphKindCompute};
    const uint32_t type = versionToken >> 16 & 0xff;
    if (type > 3) return;
    // Every set the compiler holds was built here.
    auto* set = static_cast<TargetSet*>(compiler->targetSet);
    Target* target = set != nullptr ? set->entries[type] : nullptr;
    if (target == nullptr) compiler->Error(target_error::kNotSupported);
    if (compiler->cfg != nullptr) compiler->cfg->flags |= kKindFlags[type];
    compiler->target = target;
    compiler->CacheOpTable(); // the sets' targets keep process-wide tables
    switch (static_cast<ILShaderType>(type)) {
        case ILShaderType::Vertex: set->ActivateVertexTarget(compiler); break;
        case ILShaderType::Pixel: set->ActivatePixelTarget(compiler); break;
        case ILShaderType::Geometry: set->ActivateGeometryTarget(compiler); break;
        case ILShaderType::Compute: set->ActivateComputeTarget(compiler); break;
    }
}

void ReleaseTargetSet(TargetSet* set, Compiler* compiler) {
    if (set == nullptr) return;
    Target* vertex = set->Entry(ILShaderType::Vertex);
    Target* pixel = set->Entry(ILShaderType::Pixel);
    ReleaseOne(vertex, compiler);
    if (pixel != vertex) ReleaseOne(pixel, compiler);
    for (Target*& entry : set->entries) entry = nullptr;
}

} // namespace sc
