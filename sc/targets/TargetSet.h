#pragma once
// The target sets the compiler builds per target kind, the per-shader switch
// of the current target, and the provider through which the compiler object
// creates and releases targets. Target sets and targets come from the
// compiler's client allocation (a refusal is fatal error 2) and are released
// as raw memory.

#include <cstdint>

#include "sc/core/Compiler.h"

namespace sc {

class Target;

// IL shader types, in the numbering of the IL version token.
enum class ILShaderType : uint32_t { Vertex = 0, Pixel = 1, Geometry = 2, Compute = 3 };

constexpr uint32_t kNoTargetKind = 13;

// One target entry per IL shader type and one operation per shader type.
class TargetSet : public TargetSetBase {
public:
    virtual void ActivatePixelTarget(Compiler* compiler) = 0;
    virtual void ActivateVertexTarget(Compiler* compiler) = 0;
    virtual void ActivateGeometryTarget(Compiler* compiler) = 0;
    virtual void ActivateComputeTarget(Compiler* compiler) = 0;

    Target* Entry(ILShaderType type) const { return entries[static_cast<uint32_t>(type)]; }

    TargetQueries* PixelTarget() const override;
    TargetQueries* VertexTarget() const override;
    void Release(Compiler* compiler) override;
    void ApplyILShaderType(uint32_t versionToken, Compiler* compiler) override;

    Target* entries[4] = {nullptr, nullptr, nullptr, nullptr}; // vertex, pixel, geometry, compute
};

// The split-unit chips (kinds 1 to 4): a vertex and a pixel target, no
// geometry or compute target. The NEV0 form (kind 4) holds the NEV0 classes.
class SplitTargetSet : public TargetSet {
public:
    explicit SplitTargetSet(bool nev0) : nev0(nev0) {}
    void ActivatePixelTarget(Compiler* compiler) override;
    void ActivateVertexTarget(Compiler*) override {}
    void ActivateGeometryTarget(Compiler*) override {}
    void ActivateComputeTarget(Compiler*) override {}
    TargetQueries* UnifiedTarget() const override { return nullptr; }
    void Build(Compiler* compiler, uint32_t kind) override;
    bool nev0;
};

// The unified chips (kinds 5 to 11): all four entries hold one target.
class UnifiedTargetSet : public TargetSet {
public:
    explicit UnifiedTargetSet(bool pikx) : pikx(pikx) {}
    void ActivatePixelTarget(Compiler* compiler) override;
    void ActivateVertexTarget(Compiler* compiler) override;
    void ActivateGeometryTarget(Compiler* compiler) override;
    void ActivateComputeTarget(Compiler* compiler) override;
    TargetQueries* UnifiedTarget() const override;
    void Build(Compiler* compiler, uint32_t kind) override;
    bool pikx;
};

// The empty target set of a kind: kinds 1-3 split sets, 4 the NEV0 split
// set, 5-11 unified sets (whose Build gives the target the kind, the kind's
// flags and its field codec). Null for kind 13 and any kind without a set.
// An earlier set of the compiler is released first.
TargetSetBase* NewTargetSet(Compiler* compiler, uint32_t kind);

// The compiler's default target: a pixel target without models.
TargetQueries* CreateDefaultTarget(Compiler* compiler);
// Releases one target made here, with its models.
void ReleaseTarget(Compiler* compiler, TargetQueries* target);

// Makes this library the compiler core's target provider.
void InstallTargetProvider();
const TargetProvider& TargetsProvider();

// Per IL program: sets the graph's kind flag, makes the set's entry current
// and calls the set's operation for the shader type; other shader types do
// nothing. A shader type the set holds no target for (geometry or compute on
// a split-unit chip) is fatal error 14: the compile cannot go on without one.
void ApplyILShaderType(uint32_t versionToken, Compiler* compiler);

// Releases the targets of a set and their models, skipping empty entries and
// missing models, and clears the entries. The set's own memory stays.
void ReleaseTargetSet(TargetSet* set, Compiler* compiler);

} // namespace sc
