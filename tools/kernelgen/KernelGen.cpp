// The kernel generator. A seeded random stream (split-mix, integers only) picks
// each instruction's operation and operands; a small evaluator of the emitted IL
// runs the reference lanes alongside, in the single precision the kernel
// computes in, and refuses candidates that would leave the value range, so the
// text depends on nothing but (form, N) and IEEE double arithmetic (built
// without fused multiply-adds; no library function that may round differently
// decides anything).
#include "tools/kernelgen/KernelGen.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tevcl::kernelgen {

// clang-format off
const float kReferenceInputs[kLanes][kInputs][4] = {
    {{0.75f, -1.25f, 1.5f, -0.5f}, {1.125f, 0.625f, -1.75f, 1.375f}, {-0.875f, 1.5f, 0.5625f, -1.125f}, {1.25f, -0.6875f, 0.8125f, 1.0625f}},
    {{-1.5f, 0.875f, -0.625f, 1.25f}, {0.5f, -1.375f, 1.125f, 0.9375f}, {1.75f, -0.5625f, -1.0625f, 0.6875f}, {-0.8125f, 1.625f, 0.75f, -1.3125f}},
    {{1.375f, 0.5625f, -1.125f, 0.8125f}, {-0.6875f, 1.0625f, 1.5f, -1.75f}, {0.625f, -1.25f, 0.9375f, 1.1875f}, {-1.0625f, -0.75f, 1.3125f, 0.5f}},
    {{-0.5625f, -1.5f, 0.6875f, 1.625f}, {1.3125f, -0.8125f, -0.5f, 1.125f}, {-1.1875f, 0.9375f, 1.0625f, -0.625f}, {0.875f, 1.25f, -1.5625f, 0.5625f}},
};
const float kReferenceConstants[kConstants][4] = {
    {0.5f, -0.75f, 1.25f, -1.5f},
    {0.8125f, 1.1875f, -0.625f, 0.9375f},
};
// clang-format on

namespace {

constexpr uint32_t kRing = kWindow;        // r0 .. r23 hold the results
constexpr uint32_t kCounterBase = kWindow; // r24 .. r26 count the trips of loops by depth
constexpr uint32_t kRegisters = kCounterBase + kMaxDepth;
constexpr uint32_t kPrologue = kWindow; // straight code first, so every ring register holds a value
constexpr uint32_t kUnit = 80;          // instructions per top-level nest
constexpr uint32_t kMinNest = 4;
constexpr uint32_t kTries = 16; // candidates of the planned operation, then as many fallbacks
constexpr double kDiversityWeight = 4;
constexpr double kComfort = 3; // results within 2^3 of magnitude 1 cost nothing
constexpr double kLow = 1.0 / 64;
constexpr double kHigh = 64;

struct Rng {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

enum class Kind : uint8_t { Input, Constant, Register };

struct Operand {
    Kind kind = Kind::Register;
    uint32_t index = 0;
    std::array<uint8_t, 4> swizzle = {0, 1, 2, 3};
    bool neg = false;
};

enum class Relop : uint8_t { Gt, Ge, Lt, Le };

using Vec = std::array<double, 4>;

// Distance of |v| from 1 in powers of two, piecewise linear between powers of
// two: exact arithmetic, so the choice it steers is the same on every machine.
// Zeros, infinities and NaNs lie infinitely far.
double Distance(double v) {
    const double m = std::fabs(v);
    if (!(m > 0) || !std::isfinite(m)) return INFINITY;
    int e = 0;
    const double f = std::frexp(m, &e); // m = f * 2^e, f in [0.5, 1)
    return std::fabs((e - 1) + 2 * (f - 0.5));
}

// A value to seven bits of mantissa: values that agree this far count as one.
int64_t Coarse(double v) {
    int e = 0;
    const double f = std::frexp(v, &e);
    return (static_cast<int64_t>(e) << 16) + static_cast<int64_t>(std::floor(f * 128));
}

// A result as the kernel holds it: rounded to single precision, as every IL
// arithmetic instruction rounds. A model in double drifts from what the kernel
// computes and, over thousands of instructions, far out of the range it
// promises. Magnitudes that round beyond the largest float become infinite
// here rather than in an out-of-range conversion.
double Single(double v) {
    constexpr double kOverflow = 0x1.ffffffp127; // halfway between the largest float and 2^128
    if (std::fabs(v) >= kOverflow) return v > 0 ? INFINITY : -INFINITY;
    return static_cast<double>(static_cast<float>(v));
}

double Product(double a, double b) { return a == 0 || b == 0 ? 0.0 : a * b; }

// Whether two lanes' values differ beyond rounding noise.
bool Apart(double a, double b) { return std::fabs(a - b) > 1e-3 * std::fmax(std::fabs(a), std::fabs(b)); }

struct Stmt {
    enum class Type : uint8_t { Arith, If, Loop, BreakIf };
    Type type = Type::Arith;
    Op op = Op::Mul;
    Relop relop = Relop::Ge;
    uint32_t dst = 0;
    Operand src[3];
    uint32_t counter = 0; // loops
    uint32_t id = 0;      // arithmetic: its number, for the range record of loop runs
    std::vector<Stmt> body, elseBody;
};

struct Lane {
    uint32_t id = 0;
    Vec regs[kRegisters] = {};
    bool active = true;
};

const char* RelopName(Relop r) {
    switch (r) {
        case Relop::Gt: return "gt";
        case Relop::Ge: return "ge";
        case Relop::Lt: return "lt";
        case Relop::Le: return "le";
    }
    return "ge";
}

bool Compare(Relop r, double a, double b) {
    switch (r) {
        case Relop::Gt: return a > b;
        case Relop::Ge: return a >= b;
        case Relop::Lt: return a < b;
        case Relop::Le: return a <= b;
    }
    return false;
}

// Swizzles: mostly the identity, otherwise permutations, which keep every
// component's value in play.
constexpr std::array<uint8_t, 4> kSwizzles[] = {
    {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2}, {3, 2, 1, 0}, {1, 0, 3, 2},
};

class Generator {
public:
    Generator(Form form, uint32_t n) : form_(form), n_(n) {
        rng_.state = 0x7465766B65726E00ull ^ (static_cast<uint64_t>(form) << 40) ^ n;
        for (uint32_t l = 0; l < kLanes; ++l) {
            lanes_[l] = Lane{};
            lanes_[l].id = l;
        }
        for (uint32_t k = 0; k < kInputs; ++k) window_.push_back(Operand{Kind::Input, k});
        for (uint32_t k = 0; k < kConstants; ++k) window_.push_back(Operand{Kind::Constant, k});
    }

    std::vector<Stmt> Program() {
        std::vector<Stmt> out = Straight(n_ < kPrologue ? n_ : kPrologue);
        uint32_t left = n_ - static_cast<uint32_t>(out.size());
        while (left > 0) {
            const uint32_t unit = left < kUnit ? left : kUnit;
            std::vector<Stmt> part = form_ == Form::StraightLine ? Straight(unit)
                                     : form_ == Form::IfElse     ? IfNest(0, unit)
                                                                 : LoopNest(0, unit);
            for (Stmt& s : part) out.push_back(std::move(s));
            left -= unit;
        }
        return out;
    }

    const Stats& stats() const { return stats_; }

    // Runs the whole program on fresh reference lanes and records its exports' health.
    void Measure(const std::vector<Stmt>& program) {
        Lane lanes[kLanes];
        for (uint32_t l = 0; l < kLanes; ++l) lanes[l].id = l;
        for (Lane& lane : lanes) Run(program, lane);
        const std::array<uint32_t, 4> last = LastFour();
        double spread = 0;
        uint32_t distinct = 0;
        for (uint32_t r : last) {
            for (uint32_t c = 0; c < 4; ++c) {
                bool all = true;
                for (uint32_t l = 0; l < kLanes; ++l) {
                    const double away = Distance(lanes[l].regs[r][c]);
                    if (away > spread) spread = away;
                    for (uint32_t k = 0; k < l; ++k) all = all && Apart(lanes[k].regs[r][c], lanes[l].regs[r][c]);
                }
                if (all) ++distinct;
            }
        }
        stats_.exportSpread = spread;
        stats_.laneDistinct = distinct;
    }
    // The ring registers that hold the last four results.
    std::array<uint32_t, 4> LastFour() const {
        std::array<uint32_t, 4> r{};
        for (uint32_t i = 0; i < 4; ++i) r[i] = (ring_ + kRing * 4 - 4 + i) % kRing;
        return r;
    }

private:
    Vec Value(const Operand& o, const Lane& lane) const {
        Vec base{};
        const float* f = nullptr;
        if (o.kind == Kind::Input) f = kReferenceInputs[lane.id][o.index];
        if (o.kind == Kind::Constant) f = kReferenceConstants[o.index];
        for (uint32_t c = 0; c < 4; ++c) base[c] = f != nullptr ? static_cast<double>(f[c]) : lane.regs[o.index][c];
        Vec v{};
        for (uint32_t c = 0; c < 4; ++c) v[c] = o.neg ? -base[o.swizzle[c]] : base[o.swizzle[c]];
        return v;
    }

    Vec Evaluate(const Stmt& s, const Lane& lane) const {
        const Vec a = Value(s.src[0], lane), b = Value(s.src[1], lane);
        const Vec c = (s.op == Op::Mad || s.op == Op::Select) ? Value(s.src[2], lane) : Vec{};
        Vec r{};
        for (uint32_t k = 0; k < 4; ++k) {
            switch (s.op) {
                // Products of two singles are exact in double; the sums round
                // once to double, then to single. A zero factor gives 0 whatever
                // the other one, as the IL's mul and mad do.
                case Op::Mul: r[k] = Single(Product(a[k], b[k])); break;
                case Op::Add: r[k] = Single(a[k] + b[k]); break;
                case Op::Mad: r[k] = Single(Product(a[k], b[k]) + c[k]); break;
                case Op::Min: r[k] = a[k] <= b[k] ? a[k] : b[k]; break;
                case Op::Max: r[k] = a[k] >= b[k] ? a[k] : b[k]; break;
                case Op::Select: r[k] = Compare(s.relop, a[k], 0.0) ? b[k] : c[k]; break;
            }
        }
        return r;
    }

    bool Condition(const Stmt& s, const Lane& lane) const {
        return Compare(s.relop, Value(s.src[0], lane)[0], Value(s.src[1], lane)[0]);
    }

    // Runs statements on one lane; true when a break left the innermost loop.
    bool Run(const std::vector<Stmt>& list, Lane& lane) const {
        for (const Stmt& s : list) {
            switch (s.type) {
                case Stmt::Type::Arith:
                    lane.regs[s.dst] = Evaluate(s, lane);
                    if (recording_ && bad_[s.id] == 0 && !InRange(lane.regs[s.dst])) {
                        bad_[s.id] = 1;
                        badList_.push_back(s.id);
                    }
                    break;
                case Stmt::Type::If:
                    if (Run(Condition(s, lane) ? s.body : s.elseBody, lane)) return true;
                    break;
                case Stmt::Type::BreakIf:
                    if (Condition(s, lane)) return true;
                    break;
                case Stmt::Type::Loop: RunLoop(s, lane); break;
            }
        }
        return false;
    }

    void RunLoop(const Stmt& s, Lane& lane) const {
        lane.regs[s.counter] = {0, 0, 0, 0};
        for (;;) {
            for (double& c : lane.regs[s.counter]) c += 1.0;
            if (lane.regs[s.counter][0] > kLoopTrips) return;
            if (Run(s.body, lane)) return;
        }
    }

    Operand Pick(bool previous) {
        Operand o = previous ? window_.back() : window_[window_.size() - 1 - rng_.Below(Visible())];
        o.swizzle = kSwizzles[rng_.Below(sizeof kSwizzles / sizeof kSwizzles[0])];
        o.neg = rng_.Below(4) == 0;
        return o;
    }

    uint32_t Visible() const { return static_cast<uint32_t>(window_.size() < kWindow ? window_.size() : kWindow); }

    static bool InRange(const Vec& v) {
        for (double x : v) {
            const double m = std::fabs(x);
            if (!(m >= kLow && m <= kHigh)) return false;
        }
        return true;
    }

    // Runs a whole loop on the lanes as they were at its start and records the
    // arithmetic that leaves the range in any trip. False when nothing does.
    bool LoopLeavesRange(const Stmt& loop, const Lane* start) {
        for (uint32_t id : badList_) bad_[id] = 0;
        badList_.clear();
        if (bad_.size() < nextId_) bad_.resize(nextId_, 0);
        recording_ = true;
        for (uint32_t l = 0; l < kLanes; ++l) {
            if (!start[l].active) continue;
            Lane lane = start[l];
            RunLoop(loop, lane);
        }
        recording_ = false;
        return !badList_.empty();
    }

    // The later trips of a loop read what the earlier ones left, which the
    // operands were not chosen against. Arithmetic that leaves the range there
    // becomes a min, max or select of its own operands, whose results stay among
    // their inputs; a few sweeps settle values carried from trip to trip.
    void RepairLoop(Stmt& loop, const Lane* start) {
        for (uint32_t sweep = 0; sweep < 4 && LoopLeavesRange(loop, start); ++sweep) {
            std::vector<Stmt*> bad;
            CollectBad(loop.body, bad);
            for (Stmt* s : bad) {
                static constexpr Op kSafe[3] = {Op::Min, Op::Max, Op::Select};
                const Stmt original = *s;
                --stats_.perOp[static_cast<uint32_t>(original.op)];
                for (Op op : kSafe) {
                    s->op = op;
                    if (op == Op::Select && original.op != Op::Mad && original.op != Op::Select) s->src[2] = s->src[1];
                    LoopLeavesRange(loop, start);
                    if (bad_[s->id] == 0) break;
                }
                ++stats_.perOp[static_cast<uint32_t>(s->op)];
            }
        }
    }

    void CollectBad(std::vector<Stmt>& list, std::vector<Stmt*>& out) {
        for (Stmt& s : list) {
            if (s.type == Stmt::Type::Arith && s.op != Op::Min && s.op != Op::Max && s.op != Op::Select &&
                bad_[s.id] != 0) {
                out.push_back(&s);
            }
            CollectBad(s.body, out);
            CollectBad(s.elseBody, out);
        }
    }

    // How well a candidate keeps the lanes informative: results far from
    // magnitude 1 (beyond 2^3 either way) cost, results that differ to seven bits
    // from each other gain. False when a result leaves the range; the score still
    // ranks the candidate then, so code after a loop that took values out of
    // range is steered back.
    bool Score(const Stmt& s, double* score) const {
        int64_t keys[kLanes * 4];
        uint32_t count = 0;
        double cost = 0;
        bool inRange = true;
        for (const Lane& lane : lanes_) {
            if (!lane.active) continue;
            for (double v : Evaluate(s, lane)) {
                const double m = std::fabs(v);
                if (!(m >= kLow && m <= kHigh)) inRange = false;
                const double away = Distance(v);
                cost += away > kComfort ? (std::isfinite(away) ? away - kComfort : 1e6) : 0;
                keys[count++] = Coarse(v);
            }
        }
        uint32_t distinct = 0;
        for (uint32_t i = 0; i < count; ++i) {
            bool seen = false;
            for (uint32_t j = 0; j < i && !seen; ++j) seen = keys[j] == keys[i];
            if (!seen) ++distinct;
        }
        *score = cost - (count == 0 ? 0.0 : kDiversityWeight * distinct / count);
        return inRange;
    }

    Stmt Arith() {
        static constexpr Op kAll[kOpCount] = {Op::Mul, Op::Add, Op::Mad, Op::Min, Op::Max, Op::Select};
        static constexpr Op kSafe[3] = {Op::Min, Op::Max, Op::Select};
        const Op planned = kAll[rng_.Below(kOpCount)];
        bool anyActive = false;
        for (const Lane& lane : lanes_) anyActive = anyActive || lane.active;
        // The planned operation when one of its candidates keeps the range, else
        // the best of all candidates (in range first).
        Stmt best;
        bool bestInRange = false;
        double bestScore = 0;
        for (uint32_t attempt = 0; attempt < 2 * kTries; ++attempt) {
            if (attempt == kTries && bestInRange) break;
            Stmt s;
            s.op = attempt < kTries ? planned : kSafe[rng_.Below(3)];
            s.dst = ring_;
            s.src[0] = Pick(true);
            s.src[1] = Pick(false);
            if (s.op == Op::Mad || s.op == Op::Select) s.src[2] = Pick(false);
            if (s.op == Op::Select) s.relop = static_cast<Relop>(rng_.Below(4));
            double score;
            const bool inRange = Score(s, &score);
            if (attempt == 0 || (inRange && !bestInRange) || (inRange == bestInRange && score < bestScore)) {
                best = s;
                bestScore = score;
                bestInRange = inRange;
            }
            if (!anyActive) break;
        }
        best.id = nextId_++;
        for (Lane& lane : lanes_)
            if (lane.active) lane.regs[best.dst] = Evaluate(best, lane);
        window_.push_back(Operand{Kind::Register, ring_});
        if (window_.size() > 2 * kWindow) window_.erase(window_.begin(), window_.begin() + kWindow);
        ring_ = (ring_ + 1) % kRing;
        ++stats_.arithmetic;
        ++stats_.perOp[static_cast<uint32_t>(best.op)];
        return best;
    }

    std::vector<Stmt> Straight(uint32_t n) {
        std::vector<Stmt> out;
        for (uint32_t i = 0; i < n; ++i) out.push_back(Arith());
        return out;
    }

    // A condition over one component of two window values; preferred when the
    // active lanes disagree on it, so both ways are taken.
    Stmt MakeCondition(Stmt::Type type) {
        Stmt best;
        int bestScore = -1;
        for (uint32_t attempt = 0; attempt < kTries; ++attempt) {
            Stmt s;
            s.type = type;
            s.src[0] = Pick(false);
            s.src[1] = Pick(false);
            s.src[0].neg = s.src[1].neg = false;
            s.relop = static_cast<Relop>(rng_.Below(4));
            int yes = 0, no = 0;
            for (const Lane& lane : lanes_) {
                if (!lane.active) continue;
                (Condition(s, lane) ? yes : no)++;
            }
            // Both ways taken is best; for a break, none breaking beats all breaking.
            const int score = (yes > 0 && no > 0) ? 2 : (type == Stmt::Type::BreakIf && yes == 0 ? 1 : 0);
            if (score > bestScore) {
                best = s;
                bestScore = score;
            }
            if (score == 2) break;
        }
        return best;
    }

    void Deepen(uint32_t depth) {
        if (depth + 1 > stats_.maxDepth) stats_.maxDepth = depth + 1;
    }

    std::vector<Stmt> IfNest(uint32_t depth, uint32_t budget) {
        if (depth == kMaxDepth || budget < kMinNest) return Straight(budget);
        const uint32_t post = budget / 8;
        const uint32_t branch = (budget - budget / 8 - post) / 2;
        const uint32_t pre = budget - post - 2 * branch;
        std::vector<Stmt> out = Straight(pre);
        Stmt s = MakeCondition(Stmt::Type::If);
        Deepen(depth);
        ++stats_.ifs;
        bool before[kLanes], taken[kLanes];
        for (uint32_t l = 0; l < kLanes; ++l) {
            before[l] = lanes_[l].active;
            taken[l] = before[l] && Condition(s, lanes_[l]);
        }
        // Both branches write the same ring registers in the same order.
        const uint32_t ring = ring_;
        const std::vector<Operand> window = window_;
        for (uint32_t l = 0; l < kLanes; ++l) lanes_[l].active = taken[l];
        s.body = IfNest(depth + 1, branch);
        ring_ = ring;
        window_ = window;
        for (uint32_t l = 0; l < kLanes; ++l) lanes_[l].active = before[l] && !taken[l];
        s.elseBody = IfNest(depth + 1, branch);
        for (uint32_t l = 0; l < kLanes; ++l) lanes_[l].active = before[l];
        out.push_back(std::move(s));
        for (Stmt& p : Straight(post)) out.push_back(std::move(p));
        return out;
    }

    std::vector<Stmt> LoopNest(uint32_t depth, uint32_t budget) {
        if (depth == kMaxDepth || budget < kMinNest) return Straight(budget);
        const uint32_t pre = budget / 8, post = budget / 8;
        const uint32_t inner = depth + 1 < kMaxDepth ? budget / 2 : 0;
        const uint32_t first = (budget - pre - post - inner) / 2;
        const uint32_t second = budget - pre - post - inner - first;
        std::vector<Stmt> out = Straight(pre);
        Stmt loop;
        loop.type = Stmt::Type::Loop;
        loop.counter = kCounterBase + depth;
        Deepen(depth);
        ++stats_.loops;
        Lane saved[kLanes];
        for (uint32_t l = 0; l < kLanes; ++l) saved[l] = lanes_[l];
        // The operands are chosen against the first trip; the loop then runs whole.
        for (Lane& lane : lanes_) lane.regs[loop.counter] = {1, 1, 1, 1};
        loop.body = Straight(first);
        for (Stmt& s : LoopNest(depth + 1, inner)) loop.body.push_back(std::move(s));
        Stmt brk = MakeCondition(Stmt::Type::BreakIf);
        ++stats_.dataBreaks;
        for (Lane& lane : lanes_)
            if (lane.active && Condition(brk, lane)) lane.active = false;
        loop.body.push_back(brk);
        for (Stmt& s : Straight(second)) loop.body.push_back(std::move(s));
        RepairLoop(loop, saved);
        for (uint32_t l = 0; l < kLanes; ++l) {
            lanes_[l] = saved[l];
            if (lanes_[l].active) RunLoop(loop, lanes_[l]);
        }
        out.push_back(std::move(loop));
        for (Stmt& p : Straight(post)) out.push_back(std::move(p));
        return out;
    }

    Form form_;
    uint32_t n_;
    Rng rng_{};
    uint32_t nextId_ = 0;
    // Arithmetic that left the range in the last recorded loop run, by id.
    mutable bool recording_ = false;
    mutable std::vector<uint8_t> bad_;
    mutable std::vector<uint32_t> badList_;
    Lane lanes_[kLanes];
    std::vector<Operand> window_;
    uint32_t ring_ = 0;
    Stats stats_;
};

void Append(std::string& text, uint32_t indent, const std::string& line) {
    text.append(2 * indent, ' ');
    text += line;
    text += '\n';
}

std::string OperandText(const Operand& o, bool scalar) {
    static const char kChan[] = "xyzw";
    char name[32];
    if (o.kind == Kind::Input) std::snprintf(name, sizeof name, "v%u", o.index);
    if (o.kind == Kind::Constant) std::snprintf(name, sizeof name, "cb0[%u]", o.index);
    if (o.kind == Kind::Register) std::snprintf(name, sizeof name, "r%u", o.index);
    std::string s = name;
    const bool identity = o.swizzle[0] == 0 && o.swizzle[1] == 1 && o.swizzle[2] == 2 && o.swizzle[3] == 3;
    if (scalar) {
        s += '.';
        s += kChan[o.swizzle[0]];
    } else if (!identity) {
        s += '.';
        for (uint8_t c : o.swizzle) s += kChan[c];
    }
    if (o.neg) s += "_neg(rgba)";
    return s;
}

void Emit(std::string& text, const std::vector<Stmt>& list, uint32_t indent) {
    for (const Stmt& s : list) {
        switch (s.type) {
            case Stmt::Type::Arith: {
                std::string line =
                    s.op == Op::Select ? std::string("cmp_relop(") + RelopName(s.relop) + ")" : OpMnemonic(s.op);
                line += " r" + std::to_string(s.dst) + ", " + OperandText(s.src[0], false) + ", " +
                        OperandText(s.src[1], false);
                if (s.op == Op::Mad || s.op == Op::Select) line += ", " + OperandText(s.src[2], false);
                Append(text, indent, line);
                break;
            }
            case Stmt::Type::If:
                Append(text, indent,
                       std::string("ifc_relop(") + RelopName(s.relop) + ") " + OperandText(s.src[0], true) + ", " +
                           OperandText(s.src[1], true));
                Emit(text, s.body, indent + 1);
                Append(text, indent, "else");
                Emit(text, s.elseBody, indent + 1);
                Append(text, indent, "endif");
                break;
            case Stmt::Type::BreakIf:
                Append(text, indent,
                       std::string("breakc_relop(") + RelopName(s.relop) + ") " + OperandText(s.src[0], true) + ", " +
                           OperandText(s.src[1], true));
                break;
            case Stmt::Type::Loop: {
                const std::string c = "r" + std::to_string(s.counter);
                Append(text, indent, "mov " + c + ", l0.xxxx");
                Append(text, indent, "whileloop");
                Append(text, indent + 1, "add " + c + ", " + c + ", l0.yyyy");
                Append(text, indent + 1, "breakc_relop(gt) " + c + ".x, l0.z");
                Emit(text, s.body, indent + 1);
                Append(text, indent, "endloop");
                break;
            }
        }
    }
}

} // namespace

const char* FormName(Form form) {
    switch (form) {
        case Form::StraightLine: return "straight";
        case Form::IfElse: return "ifelse";
        case Form::Loop: return "loop";
    }
    return "straight";
}

bool ParseForm(const char* name, Form* form) {
    for (Form f : {Form::StraightLine, Form::IfElse, Form::Loop}) {
        if (name != nullptr && std::strcmp(name, FormName(f)) == 0) {
            *form = f;
            return true;
        }
    }
    return false;
}

const char* OpMnemonic(Op op) {
    switch (op) {
        case Op::Mul: return "mul";
        case Op::Add: return "add";
        case Op::Mad: return "mad";
        case Op::Min: return "min";
        case Op::Max: return "max";
        case Op::Select: return "cmp";
    }
    return "mul";
}

bool Generate(Form form, uint32_t instructions, Kernel* kernel) {
    if (kernel == nullptr || instructions < kMinInstructions || instructions > kMaxInstructions) return false;
    if (form != Form::StraightLine && form != Form::IfElse && form != Form::Loop) return false;
    Generator gen(form, instructions);
    const std::vector<Stmt> program = gen.Program();
    gen.Measure(program);
    std::string text = "il_ps_2_0\n";
    text += std::string("; generated kernel: form ") + FormName(form) + ", " + std::to_string(instructions) +
            " arithmetic instructions\n";
    for (uint32_t k = 0; k < kInputs; ++k) text += "dcl_input_interp(linear) v" + std::to_string(k) + "\n";
    for (uint32_t k = 0; k < 4; ++k) text += "dcl_output_generic o" + std::to_string(k) + "\n";
    text += "dcl_cb cb0[" + std::to_string(kConstants) + "]\n";
    if (form == Form::Loop) text += "dcl_literal l0, 0.0, 1.0, " + std::to_string(kLoopTrips) + ".0, 0.0\n";
    Emit(text, program, 0);
    const std::array<uint32_t, 4> last = gen.LastFour();
    for (uint32_t k = 0; k < 4; ++k) text += "mov o" + std::to_string(k) + ", r" + std::to_string(last[k]) + "\n";
    text += "end\n";
    kernel->text = std::move(text);
    kernel->stats = gen.stats();
    return true;
}

} // namespace tevcl::kernelgen
