#pragma once
// Loop trip records: how often a counted loop runs, from the counter's
// start, step and limit and the relation the loop's test applies. The
// while-loop conversion fills a record from the loop it analyses; the
// count is computed in 64 bits, and a count or counter value outside the
// 32-bit range answers -1 (not known).

#include <cstdint>

#include "sc/core/IRUtils.h"

namespace sc {

class CFG;
class Compiler;
class IfHeaderBlock;
class IRInst;
class LoopHeaderBlock;

// Which side of the test the counter stands on.
enum : uint32_t {
    kTripSideLimitFirst = 1,   // limit RELATION counter
    kTripSideCounterFirst = 2, // counter RELATION limit
};

// The most iterations a count is followed for.
constexpr int64_t kMaxTripCount = 4096;

struct LoopTripRecord {
    uint32_t start = 0; // integer, or float bits for the float kind
    int32_t limit = 0;
    uint32_t multiUse = 0;
    uint32_t step = 0; // integer, or float bits
    uint32_t kind = 0; // kTripInteger or kTripFloat
    IfHeaderBlock* testBlock = nullptr;
    IRInst* increment = nullptr;
    IRInst* induction = nullptr;
    CompareKind relation = CompareKind::None;
    uint8_t negate[2] = {};
    uint8_t byte = 0;
    uint32_t side = 0;
    int32_t channel = -1;
    CFG* graph = nullptr;

    // False unless the instruction writes exactly one channel; records it
    // and the channel, and whether it has other than two uses.
    bool InitFromInstruction(IRInst* inst);
};

// The number of iterations after which the test gives the opposite of
// continueWhenTrue; 0 when the counter moves away from the limit, -1 when it
// is not known (zero step, more than 4096 iterations, values out of range).
int32_t ComputeTripCount(const LoopTripRecord& record, bool continueWhenTrue);

// Whether unrolling a loop would cost too much (the unroller's sizes).
bool IsUnrollLimitExceeded(Compiler* compiler, const LoopHeaderBlock* header, int64_t sizeA, int64_t sizeB,
                           int64_t sizeC);

} // namespace sc
