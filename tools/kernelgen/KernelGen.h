#pragma once
// Deterministic IL kernels for the compile benchmark and the compile tests: a
// pixel kernel of N arithmetic instructions (mul, add, mad, min, max and the
// select cmp) over four interpolated inputs and two constants of cb0, each
// reading the previous result and two values among the last 24, the last four
// results exported as o0 to o3. Three forms: straight-line code, the code in
// if/else nests three deep, and the code in loops three deep, each loop left by
// a trip bound and a data-dependent break.
//
// The same (form, N) always gives the same text. The operands are chosen so
// that, for the reference inputs below, every value the kernel computes (in
// single precision, each result rounded) stays between 2^-6 and 2^6 in
// magnitude (in the straight-line and if/else forms exactly; in loops for the
// first trip, the later trips go where the arithmetic takes them), so that a
// kernel's exports depend on its arithmetic instead of sinking into zeros,
// infinities or NaNs. Tests that run the kernels use these inputs.

#include <cstdint>
#include <string>

namespace tevcl::kernelgen {

enum class Form : uint32_t { StraightLine = 0, IfElse = 1, Loop = 2 };

inline constexpr uint32_t kLanes = 4;
inline constexpr uint32_t kInputs = 4;    // v0 to v3
inline constexpr uint32_t kConstants = 2; // cb0[0] and cb0[1]
inline constexpr uint32_t kWindow = 24;   // values an instruction may read besides the previous result
inline constexpr uint32_t kMaxDepth = 3;
inline constexpr uint32_t kLoopTrips = 3; // the trip bound of every loop
inline constexpr uint32_t kMinInstructions = 4;
inline constexpr uint32_t kMaxInstructions = 1000000;

// Inputs v0..v3 of each reference lane, and the constants cb0[0], cb0[1].
extern const float kReferenceInputs[kLanes][kInputs][4];
extern const float kReferenceConstants[kConstants][4];

enum class Op : uint32_t { Mul = 0, Add, Mad, Min, Max, Select };
inline constexpr uint32_t kOpCount = 6;

struct Stats {
    uint32_t arithmetic = 0; // the N instructions
    uint32_t perOp[kOpCount] = {};
    uint32_t ifs = 0;        // ifc statements (if/else form)
    uint32_t loops = 0;      // whileloop statements (loop form)
    uint32_t dataBreaks = 0; // data-dependent breaks
    uint32_t maxDepth = 0;   // deepest nesting of ifs or loops
    // The exports of the reference lanes, as the kernel computes them: their
    // largest distance from magnitude 1 in powers of two (infinite when one is
    // zero, infinite or NaN), and how many of the 16 (export, component) places
    // differ in all four lanes.
    double exportSpread = 0;
    uint32_t laneDistinct = 0;
};

struct Kernel {
    std::string text;
    Stats stats;
};

// False (kernel untouched) for N outside [kMinInstructions, kMaxInstructions].
bool Generate(Form form, uint32_t instructions, Kernel* kernel);

const char* FormName(Form form); // "straight", "ifelse", "loop"
bool ParseForm(const char* name, Form* form);
const char* OpMnemonic(Op op); // the IL mnemonic ("cmp" for the select)

} // namespace tevcl::kernelgen
