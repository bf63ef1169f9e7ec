// Loop records: the trip queries of a LOOP_HEADER, the loop's single
// iteration and immediate-break shapes, trip counts from a trip record and
// the unrolling cost limits.

#include "sc/graph/LoopTrip.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

constexpr uint32_t kLiteralKindInteger = 3;

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool InInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Truncation of a float to an integer; -1 for a value no integer holds.
int32_t TruncateOrNone(float f) {
    // The range test is written in negated form so that a NaN, for which both comparisons are
    // false, also takes the -1 path; casting a NaN or an out-of-range float would be undefined. A
    // value such as -1.5 truncates to -1 too, so the result alone does not tell the two cases
    // apart.
    if (!(f > -2147483649.0f && f < 2147483648.0f)) return -1;
    return static_cast<int32_t>(f);
}

// The literal load behind a control source, when it is one.
const IRInst* ConstantDef(const IRInst* def) {
    return def != nullptr && def->OpClass() == 32 && def->ops[0].type != kRegTypeSMI ? def : nullptr;
}

bool KnownInteger(const IRInst* def, uint32_t c) {
    return def->LiteralKnown(c) && def->LiteralKind(c) == kLiteralKindInteger;
}

// ordered only gates the four ordering relations; the equality ones ignore it. Any kind not
// listed, None included, answers false, and FloatTripCount relies on that to switch a relation
// off.
template <typename T>
bool Relation(CompareKind r, T a, T b, bool ordered) {
    switch (r) {
        case CompareKind::Equal:
        case CompareKind::IntEqual: return a == b;
        case CompareKind::NotEqual:
        case CompareKind::IntNotEqual: return a != b;
        case CompareKind::Greater: return ordered && a > b;
        case CompareKind::GreaterEqual: return ordered && a >= b;
        case CompareKind::Less: return ordered && a < b;
        case CompareKind::LessEqual: return ordered && a <= b;
        default: return false;
    }
}

// The relation on (counter, limit) by the record's side; the ordering
// relations hold for no other side value.
template <typename T>
bool TestHolds(const LoopTripRecord& r, T counter, T limit) {
    // With Less, counter 3 and limit 10, the counter-first side asks 3 < 10 and holds, while the
    // limit-first side asks 10 < 3 and does not.
    bool holds;
    if (r.side == kTripSideCounterFirst)
        holds = Relation(r.relation, counter, limit, true);
    else if (r.side == kTripSideLimitFirst)
        holds = Relation(r.relation, limit, counter, true);
    else
        holds = Relation(r.relation, counter, limit, false);
    // Only both flags together invert the result; one alone changes nothing. The inversion also
    // applies to a relation that Relation answers false for, which then holds.
    if (r.negate[0] != 0 && r.negate[1] != 0) holds = !holds;
    return holds;
}

// When this is true the first test already sees the counter one step past its start, so both count
// functions add a step before they begin. A record without an increment, its block or a test block
// counts as testing first.
bool IncrementPrecedesTest(const LoopTripRecord& r) {
    const BlockBase* incBlock = r.increment != nullptr ? r.increment->block : nullptr;
    return incBlock != nullptr && r.testBlock != nullptr && incBlock->Dominates(r.testBlock);
}

// Jumps to the last counter value not beyond the limit and steps on from there until the test
// flips; earlier values are not tested. Start 0, step 3, limit 10, counter-first Less, continuing
// while true: k = 3 and c = 9 still hold, then k = 4 and c = 12 fail, so the count is 4. If the
// increment precedes the test, v starts at 3 and the count is 3.
int32_t IntegerTripCount(const LoopTripRecord& r, bool continueWhenTrue) {
    const int64_t step = static_cast<int32_t>(r.step);
    const int64_t limit = r.limit;
    int64_t v = static_cast<int32_t>(r.start);
    if (IncrementPrecedesTest(r)) v += step;
    if (!InInt32(v)) return -1;
    if ((v > limit && step > 0) || (v < limit && step < 0)) return 0;
    // Has to stand before the division below.
    if (step == 0) return -1;
    int64_t k = (limit - v) / step;
    int64_t c = v + k * step;
    for (;;) {
        // A counter that leaves the 32-bit range would wrap in the shader, so no count is given.
        // Start 2147483640, step 1, limit 2147483647 with LessEqual reaches c = 2147483648 and
        // ends here.
        if (!InInt32(c) || !InInt32(k)) return -1;
        if (TestHolds(r, c, limit) != continueWhenTrue) return static_cast<int32_t>(k);
        // This bounds the stepping, not the first estimate: Less from 0 to 10000 by 1 has already
        // returned 10000 above. It ends cases where the test cannot flip, such as NotEqual from 0
        // by 3 against 10, which steps from 9 to 12 and on.
        if (k > kMaxTripCount) return -1;
        ++k;
        c += step;
    }
}

int32_t FloatTripCount(const LoopTripRecord& r, bool continueWhenTrue) {
    const float step = AsFloat(r.step);
    const float limit = static_cast<float>(r.limit);
    float v = AsFloat(r.start);
    // The sum is formed in double and rounded back to float, so v stays a single-precision counter
    // value.
    if (IncrementPrecedesTest(r)) v = static_cast<float>(static_cast<double>(v) + step);
    if (std::isnan(v) || std::isnan(step)) return -1;
    if ((v > limit && step > 0) || (v < limit && step < 0)) return 0;
    if (step == 0) return -1;
    const double estimate = std::trunc((static_cast<double>(limit) - v) / step);
    // Also turns away infinities and NaN before the cast to an integer, which would be undefined
    // for them.
    if (!(estimate >= INT32_MIN && estimate <= INT32_MAX)) return -1;
    int64_t k = static_cast<int64_t>(estimate);
    const IRInst* cond = r.testBlock != nullptr ? r.testBlock->condition : nullptr;
    const uint32_t op = cond != nullptr ? cond->Opcode() : 0;
    // For any other condition, or none, the truncated quotient is the answer and the relation is
    // not applied.
    if (op != Op(IROp::IR_CMP1D) && op != Op(IROp::IR_CMP2)) return static_cast<int32_t>(k);
    LoopTripRecord test = r;
    // The relation is changed in the copy, so the caller's record stays as it was. With None and
    // no negation the test fails at once: the estimate is returned when continuing while true,
    // otherwise the stepping runs into its bound and gives -1.
    if (op == Op(IROp::IR_CMP1D) && Kind(r.relation) > Kind(CompareKind::LessEqual)) test.relation = CompareKind::None;
    if (op == Op(IROp::IR_CMP2)) {
        // This compare knows equal, not equal, greater-or-equal and less only.
        const CompareKind rel = r.relation;
        if (rel != CompareKind::Equal && rel != CompareKind::NotEqual && rel != CompareKind::GreaterEqual &&
            rel != CompareKind::Less)
            test.relation = CompareKind::None;
    }
    float c = static_cast<float>(static_cast<double>(v) + static_cast<double>(k) * step);
    for (;;) {
        if (TestHolds(test, c, limit) != continueWhenTrue) return static_cast<int32_t>(k);
        if (k > kMaxTripCount) return -1;
        ++k;
        c = static_cast<float>(static_cast<double>(c) + step);
    }
}

// An if whose branches hold a BREAK or CONTINUE, nested ifs included.
bool ContainsBreakOrContinue(const IfHeaderBlock* h, uint32_t depth) {
    if (h == nullptr || depth > 64) return false;
    for (Block* b : {h->firstBranch, h->secondBranch}) {
        uint32_t steps = 0;
        for (Block* cur = b; cur != nullptr && cur != h->footer && steps++ < 4096;) {
            if (cur->IsBreak() || cur->IsContinue()) return true;
            if (const IfHeaderBlock* inner = AsIfHeader(cur)) {
                if (ContainsBreakOrContinue(inner, depth + 1)) return true;
                cur = inner->footer;
            } else if (const LoopHeaderBlock* loop = AsLoopHeader(cur)) {
                // A nested loop is stepped over whole, since a break or continue inside it acts on
                // that loop and not on the one around this if.
                cur = loop->postFooter;
            }
            // An inner if or loop may end on this if's own footer; stepping on from there would
            // walk code behind the if.
            if (cur == nullptr || cur == h->footer) break;
            cur = cur->GetSucc(0);
        }
    }
    return false;
}

} // namespace

// A trip value: the control literal's component when it is known, else the
// trip record's field (truncated for a float record).
static int32_t TripValue(const LoopHeaderBlock* loop, uint32_t component, uint32_t field) {
    // A known literal wins over the record's field, whatever the trip kind.
    if (const IRInst* def = ConstantDef(loop->GetControlSourceDef(loop->control));
        def != nullptr && def->LiteralKnown(component))
        return static_cast<int32_t>(def->LiteralValue(component));
    if (loop->tripKind == kTripInteger) return static_cast<int32_t>(field);
    if (loop->tripKind == kTripFloat) return TruncateOrNone(AsFloat(field));
    return -1;
}

// The control literal holds the count in component 0, the start in 1 and the step in 2.
int32_t LoopHeaderBlock::GetTripStart() const { return TripValue(this, 1, tripStart); }
int32_t LoopHeaderBlock::GetTripStep() const { return TripValue(this, 2, tripStep); }

int32_t LoopHeaderBlock::GetTripFinal() const {
    if (tripKind != kTripInteger) return -1;
    const IRInst* def = GetControlSourceDef(control);
    const int64_t count = def != nullptr ? static_cast<int32_t>(def->LiteralValue(0)) : 0;
    // Start 2, step 3 and count 4 give 14. The 64-bit product and sum cannot overflow; without a
    // control definition the count is 0 and the result is the start.
    const int64_t final = static_cast<int64_t>(GetTripStep()) * count + GetTripStart();
    return InInt32(final) ? static_cast<int32_t>(final) : -1;
}

bool LoopHeaderBlock::HasConstantTripCount() const {
    if (whileFlag != 0) return false;
    const IRInst* def = GetControlSourceDef(control);
    if (def == nullptr) return false;
    // A loop with its own start and step needs all three components as known integers; the other
    // counted loops need only the count.
    if (repeat == 0 && startAndStep != 0) return KnownInteger(def, 0) && KnownInteger(def, 1) && KnownInteger(def, 2);
    return ConstantDef(def) != nullptr && KnownInteger(def, 0);
}

bool LoopHeaderBlock::BreaksAtOnce() const {
    if (exitCount < 1 && loopFlag == 0) return false;
    const Block* body = GetSucc(0);
    if (body == nullptr || body->HasInstructions()) return false;
    Block* next = body->GetSucc(0);
    if (next == nullptr) return false;
    if (next->IsBreak()) return true;
    const IfHeaderBlock* test = AsIfHeader(next);
    if (test == nullptr || test->condition == nullptr || test->condition->Opcode() != Op(IROp::IR_CMP2)) return false;
    const IROperand* a = test->condition->GetOperand(1);
    const IROperand* b = test->condition->GetOperand(2);
    if (a == nullptr || b == nullptr || a->reg == nullptr || a->reg != b->reg) return false;
    // The output placement sets this flag on blocks that may write export registers. Such a header
    // still qualifies through the plain break above, but not through the compare.
    if ((flags & kBlockOutputAllocation) != 0) return false;
    const Block* first = test->firstBranch;
    return first != nullptr && (first->IsBreak() || (first->GetSucc(0) != nullptr && first->GetSucc(0)->IsBreak()));
}

// Follows the top level of the body up to a BREAK that is reached unconditionally. For a block A,
// an if with footer F and then the BREAK, first is A and last is F. Both outputs are written even
// when the answer is false, so they mean something only on true.
bool LoopHeaderBlock::FindSingleIterationBody(Block** first, Block** last) const {
    Block* body = GetSucc(0);
    *first = *last = body;
    // A while loop is taken to enter its body; a counted one must have a known count of at least
    // 1.
    const bool runs = whileFlag != 0 || (HasConstantTripCount() && static_cast<int32_t>(GetControlSourceValue()) >= 1);
    if (exitCount > 0 && runs) {
        uint32_t steps = 0;
        for (Block* cur = body; cur != nullptr && steps++ < 4096;) {
            if (cur->IsBreak()) return true;
            if (cur->IsContinue() || cur == footer) return false;
            if (const IfHeaderBlock* inner = AsIfHeader(cur)) {
                if (ContainsBreakOrContinue(inner, 0)) return false;
                cur = inner->footer;
            } else if (const LoopHeaderBlock* loop = AsLoopHeader(cur)) {
                cur = loop->postFooter;
            }
            if (cur == nullptr) return false;
            *last = cur;
            cur = cur->GetSucc(0);
        }
        return false;
    }
    return false;
}

bool LoopTripRecord::InitFromInstruction(IRInst* inst) {
    if (!inst->IsSingleChannelWrite()) return false;
    induction = inst;
    channel = WriteMask::SingleChannelIndex(inst->GetDestSwizzleWord());
    // graph must be set before this call, as it supplies the base that uses are counted against.
    const uint32_t base = graph != nullptr ? graph->useCountBase : 0;
    multiUse = inst->NumUses(base) != 2 ? 1 : 0;
    return true;
}

int32_t ComputeTripCount(const LoopTripRecord& record, bool continueWhenTrue) {
    if (record.kind == kTripInteger) return IntegerTripCount(record, continueWhenTrue);
    if (record.kind == kTripFloat) return FloatTripCount(record, continueWhenTrue);
    return 0;
}

bool IsUnrollLimitExceeded(Compiler* compiler, const LoopHeaderBlock* header, int64_t sizeA, int64_t sizeB,
                           int64_t sizeC) {
    TargetQueries* t = compiler->target;
    const bool ssaBinding = compiler->cfg != nullptr && (compiler->cfg->flags & kGraphSSA) != 0;
    if (header->startAndStep != 0 && t != nullptr &&
        static_cast<int64_t>(header->GetTripFinal()) > static_cast<int64_t>(t->FloatConstCount()))
        return true;
    if (t != nullptr && t->LoopTooExpensive(header)) return true;
    if (compiler->retry.attempts > 0 && sizeA > compiler->retry.I) return true;
    // The budget is RetryParam itself in SSA form and twice that otherwise: 100 allows sizes up to
    // 100 or 200. Without a target it is 0, so any positive sizeB is too much.
    const int64_t budget = static_cast<int64_t>(t != nullptr ? t->RetryParam() : 0) * (ssaBinding ? 1 : 2);
    if (sizeB > budget) return true;
    return sizeC > (ssaBinding ? 256 : 4096);
}

} // namespace sc
