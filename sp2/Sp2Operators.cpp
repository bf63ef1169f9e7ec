// Expression operators: element-wise over array values with broadcasting.
#include <cstring>
#include <limits>

#include "sp2/Sp2Interp.h"

namespace tevcl::sp2 {

namespace {

using CT = Sp2CellType;

// sp2_error takes a format string, so broadcast passes these texts through "%s". They differ in
// wording so that a swizzle mismatch can be told from an operator mismatch, while both carry the
// code ASZMIS.
const char kOperatorSizes[] = "array sizes for operator arguments do not match";
const char kSwizzleSizes[] = "array sizes for swizzle do not match";

// Arithmetic, comparison and truth tests accept just these two tags. Registers, references and the
// rest have to be turned away before a slot is read through ival or fval.
bool isNum(const Sp2Cell* c) { return c->tag == CT::INT || c->tag == CT::FLOAT; }

// Index of element k in an operand. A single-element operand is repeated, so in 5 + [1, 2, 3] each
// k reads element 0 of the 5. The caller must have matched the counts first, because k isn't
// checked here.
int at(const Sp2Cell* c, int k) { return c->count == 1 ? 0 : k; }

// The element count of an element-wise result; the elements each operand gives are
// spent from the work budget.
int broadcast(Sp2Context* ctx, std::initializer_list<const Sp2Cell*> cells, const char* message) {
    // -1 means that no operand with a count other than 1 has been seen. Zero can't play that part,
    // since an empty array is a real size: counts 1 and 0 give an empty result, while 0 and 4 are
    // a mismatch.
    int n = -1;
    for (const Sp2Cell* c : cells) {
        if (c->count == 1) continue;
        if (n >= 0 && c->count != n) sp2_error(ctx, "ASZMIS", "%s", message);
        n = c->count;
    }
    const int count = n < 0 ? 1 : n;
    // Spending happens before the caller allocates its result. Two operands over 100 elements cost
    // 200, even when one of them is a repeated single element.
    sp2_spend(ctx, static_cast<uint64_t>(count) * cells.size());
    return count;
}

// The tag that mixed operands are promoted to: the last one that is not INT.
CT commonTag(std::initializer_list<const Sp2Cell*> cells) {
    // INT yields to any other tag, and between two different non-INT tags the later operand wins.
    // A variable reference counts as LVALUE_ELEMENTS, so mixing it with another operand works on
    // its elements and not on the variable as a whole.
    CT t = CT::INT;
    for (const Sp2Cell* c : cells) {
        CT ct = c->tag == CT::VAR_REF ? CT::LVALUE_ELEMENTS : c->tag;
        if (ct != CT::INT) t = ct;
    }
    return t;
}

// Both cells go to FLOAT as soon as one of them is FLOAT, and two INT cells stay as they are. The
// results of sp2_promote are dropped and callers read the tag of the same pointers afterwards, so
// this depends on the cells being converted in place.
void promoteNumeric(Sp2Context* ctx, Sp2Cell* a, Sp2Cell* b) {
    if (a->tag == CT::FLOAT || b->tag == CT::FLOAT) {
        sp2_promote(CT::FLOAT, ctx, a);
        sp2_promote(CT::FLOAT, ctx, b);
    }
}

// Reduces modulo 2^32 by passing through unsigned types, so 2147483648 becomes -2147483648 without
// a signed overflow.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Builds the INT array of a range whose end is inclusive. The operands are start, step and, for
// RANGE, end; OPEN_RANGE takes its end from size, the element count of the array being sliced.
// Just the first element of each operand is used.
Sp2Cell* evalRange(Sp2Context* ctx, CT tag, Sp2Cell** ops, int size) {
    int n = tag == CT::RANGE ? 3 : 2;
    for (int i = 0; i < n; ++i)
        if (ops[i]->tag != CT::INT || ops[i]->count < 1)
            sp2_error(ctx, "RANGEL", "ranges can be defined only over integers");
    // The sums run in 64 bits, because the distance between two 32-bit bounds can exceed 32 bits.
    int64_t start = ops[0]->ival(0);
    int64_t step = ops[1]->ival(0);
    int64_t end;
    if (tag == CT::OPEN_RANGE) {
        // A size of -1 marks a range that is evaluated outside a slice, where there is no array to
        // supply the end. In a slice of 4 elements the end is 3.
        if (size == -1) sp2_error(ctx, "RANGEL", "open-right ranges can be used only in slices");
        end = size - 1;
    } else {
        end = ops[2]->ival(0);
    }
    // A step that does not move towards the end would never finish.
    if (step <= 0) sp2_error(ctx, "RANGEL", "range step has to be positive");
    // The step is a positive distance and the bounds give the direction. 0 to 5 by 2 gives 5 / 2 +
    // 1 = 3 elements: 0, 2, 4. 5 down to 0 by 2 gives 5, 3, 1.
    int64_t count = (start <= end ? end - start : start - end) / step + 1;
    // The count has to pass this check while it is still 64-bit, because the cast to int below
    // would otherwise cut it.
    sp2_check_count(ctx, count);
    Sp2Cell* r = sp2_new_cell(ctx, CT::INT, static_cast<int>(count));
    for (int64_t k = 0; k < count; ++k)
        r->setI(static_cast<int>(k), wrap(start <= end ? start + k * step : start - k * step));
    return r;
}

// Joins the operands into one flat array, so [1, [2, 3]] has three elements. ops is overwritten
// with the promoted cells, which the copy loop then reads.
Sp2Cell* evalArray(Sp2Context* ctx, Sp2Cell** ops, int n) {
    // With no operands there is no ops[0] to take the tag from, so an empty array is INT.
    if (n == 0) return sp2_new_cell(ctx, CT::INT, 0);
    CT common = CT::INT;
    for (int i = 0; i < n; ++i) {
        CT ct = ops[i]->tag == CT::VAR_REF ? CT::LVALUE_ELEMENTS : ops[i]->tag;
        if (ct != CT::INT) common = ct;
    }
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        ops[i] = sp2_promote(common, ctx, ops[i]);
        // Each promoted cell is pushed before the next promotion or allocation, which may run the
        // collector while this local pointer is still needed.
        sp2_gc_push(ctx, ops[i]);
        total += ops[i]->count;
    }
    sp2_check_count(ctx, total);
    Sp2Cell* r = sp2_new_cell(ctx, ops[0]->tag, static_cast<int>(total));
    int k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < ops[i]->count; ++j) r->slots[k++] = ops[i]->slots[j];
    return r;
}

// Picks the listed elements in index order, so indices [3, 0] return element 3 and then element 0,
// and a repeated index repeats its element. An empty index gives an empty result.
Sp2Cell* evalIndex(Sp2Context* ctx, Sp2Cell* base, Sp2Cell* index) {
    if (index->tag != CT::INT) sp2_error(ctx, "NUMIDX", "array index/slice must be numeric");
    // A variable is expanded into references to its elements. The result then keeps the
    // LVALUE_ELEMENTS tag, which is what lets sp2_assign write through an indexed variable.
    if (base->tag == CT::VAR_REF) {
        base = sp2_promote(CT::LVALUE_ELEMENTS, ctx, base);
        sp2_gc_push(ctx, base);
    }
    Sp2Cell* r = sp2_new_cell(ctx, base->tag, index->count);
    for (int k = 0; k < index->count; ++k) {
        int32_t i = index->ival(k);
        // Both ends are checked for each index: with 4 elements, index 4 raises MAXIDX and -1
        // raises NEGIDX. Nothing counts from the end of the array.
        if (i >= base->count) sp2_error(ctx, "MAXIDX", "array index/slice exceeds size");
        if (i < 0) sp2_error(ctx, "NEGIDX", "array index/slice is negative");
        r->slots[k] = base->slots[i];
    }
    return r;
}

// Truth of element k, with a single element repeated by at(). Non-FLOAT cells are read as
// integers, so callers check isNum first. A NaN is true, since it compares unequal to zero.
bool truthAt(const Sp2Cell* c, int k) {
    return c->tag == CT::FLOAT ? c->fval(at(c, k)) != 0.0f : c->ival(at(c, k)) != 0;
}

// Element-wise choice between two operands that are both already evaluated. Condition [1, 0] with
// 7 and [8, 9] gives [7, 9].
Sp2Cell* evalSelect(Sp2Context* ctx, Sp2Cell* cond, Sp2Cell* a, Sp2Cell* b) {
    if (!isNum(cond)) sp2_error(ctx, "ARITHT", "arithmetics can be done only on floats or ints");
    // When both sides are variables, one reference is returned unchanged, so the result can still
    // be assigned to. The first condition element decides, and an empty condition picks b.
    if (a->tag == CT::VAR_REF && b->tag == CT::VAR_REF) return cond->count > 0 && truthAt(cond, 0) ? a : b;
    CT common = commonTag({a, b});
    a = sp2_promote(common, ctx, a);
    sp2_gc_push(ctx, a);
    b = sp2_promote(common, ctx, b);
    sp2_gc_push(ctx, b);
    int n = broadcast(ctx, {cond, a, b}, kOperatorSizes);
    Sp2Cell* r = sp2_new_cell(ctx, a->tag, n);
    for (int k = 0; k < n; ++k) r->slots[k] = truthAt(cond, k) ? a->slots[at(a, k)] : b->slots[at(b, k)];
    return r;
}

// Rearranges the components of each register. ops[0] holds the registers and ops[1] to ops[4] the
// selectors of the four result positions, all broadcast against each other.
Sp2Cell* evalSwizzle(Sp2Context* ctx, CT tag, Sp2Cell** ops) {
    if (ops[0]->tag != CT::REGISTER) sp2_error(ctx, "NOPROM", "bad type");
    for (int p = 1; p <= 4; ++p)
        if (ops[p]->tag != CT::INT) sp2_error(ctx, "NOPROM", "bad type");
    int n = broadcast(ctx, {ops[0], ops[1], ops[2], ops[3], ops[4]}, kSwizzleSizes);
    // Number of leading positions written by the user, found by enum distance, so SWIZZLE_1 to
    // SWIZZLE_4 must directly follow SWIZZLE in order. parsePostfix builds the tag with the same
    // arithmetic.
    int taken = tag == CT::SWIZZLE ? 0 : static_cast<int>(tag) - static_cast<int>(CT::SWIZZLE);
    Sp2Cell* r = sp2_new_cell(ctx, CT::REGISTER, n);
    for (int k = 0; k < n; ++k) {
        for (int p = 0; p < 4; ++p) {
            uint32_t s = static_cast<uint32_t>(ops[p + 1]->ival(at(ops[p + 1], k)));
            // Written positions keep two bits, the others three. For SWIZZLE_2 with selectors 5,
            // 1, 6, 6, the first becomes 5 & 3 = 1 while both sixes stay 6.
            s = p < taken ? (s & 3) : (s & 7);
            int e = at(ops[0], k);
            // A selector below 4 takes the whole word of that source component. A value from 4 to
            // 7 names no component, so the word at the same position is kept and just its selector
            // is replaced.
            uint32_t w = s < 4 ? ops[0]->reg(e, static_cast<int>(s)) : withSel(ops[0]->reg(e, p), s);
            r->setReg(k, p, w);
        }
    }
    return r;
}

// Packs the components in use of up to four operands into one register. The size matching repeats
// the rule of broadcast, because the operand list has a run-time length.
Sp2Cell* evalComponentSlice(Sp2Context* ctx, Sp2Cell** ops, int n) {
    int count = -1;
    for (int i = 0; i < n; ++i) {
        if (ops[i]->tag != CT::REGISTER) sp2_error(ctx, "NOPROM", "bad type");
        if (ops[i]->count == 1) continue;
        if (count >= 0 && ops[i]->count != count) sp2_error(ctx, "ASZMIS", "%s", kSwizzleSizes);
        count = ops[i]->count;
    }
    if (count < 0) count = 1;
    Sp2Cell* r = sp2_new_cell(ctx, CT::REGISTER, count);
    for (int k = 0; k < count; ++k) {
        int m = 0;
        uint32_t words[4];
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < 4; ++c) {
                uint32_t w = ops[i]->reg(at(ops[i], k), c);
                // Components with the kSelStar selector count as unused. Operands with two and one
                // used components fill three words; three and two fail on the fifth.
                if (regSel(w) == kSelStar) continue;
                if (m == 4) sp2_error(ctx, "CSLICE", "component slice resulted in more than 4 components");
                words[m++] = w;
            }
        }
        // Positions left over are marked unused in the same way, so the result can go into another
        // component slice without its padding being counted.
        for (; m < 4; ++m) words[m] = kSelStar << kRegSelShift;
        for (int c = 0; c < 4; ++c) r->setReg(k, c, words[c]);
    }
    return r;
}

// Merges the addressing mode into all four words of each register. It works on a copy, since the
// operand cell may still be used elsewhere.
Sp2Cell* evalRelative(Sp2Context* ctx, Sp2Cell* operand, Sp2Cell* rela) {
    if (operand->tag != CT::REGISTER) sp2_error(ctx, "BADREL", "relative addressing can be applied only to registers");
    uint32_t mode = static_cast<uint32_t>(rela->ival(0));
    Sp2Cell* r = sp2_copy_cell(ctx, operand);
    for (int k = 0; k < r->count; ++k) {
        for (int c = 0; c < 4; ++c) {
            uint32_t w = r->reg(k, c);
            // The mode is merged with a bitwise or, so a second one would blend with the first
            // into some other mode.
            if (regRel(w) != 0) sp2_error(ctx, "BADREL", "relative addressing can be applied only once");
            r->setReg(k, c, w | mode);
        }
    }
    return r;
}

void needNumeric(Sp2Context* ctx, const Sp2Cell* a) {
    if (!isNum(a)) sp2_error(ctx, "ARITHT", "arithmetics can be done only on floats or ints");
}

void needInt(Sp2Context* ctx, const Sp2Cell* a) {
    if (a->tag != CT::INT) sp2_error(ctx, "NOPROM", "bad type");
}

// Integer operators that have no float form; a FLOAT operand is refused and not converted. The
// default branch is BITXOR, the one remaining tag that applyBinary sends here.
Sp2Cell* evalBitwise(Sp2Context* ctx, CT tag, Sp2Cell* a, Sp2Cell* b) {
    needInt(ctx, a);
    needInt(ctx, b);
    int n = broadcast(ctx, {a, b}, kOperatorSizes);
    Sp2Cell* r = sp2_new_cell(ctx, CT::INT, n);
    for (int k = 0; k < n; ++k) {
        int32_t x = a->ival(at(a, k));
        int32_t y = b->ival(at(b, k));
        uint32_t ux = static_cast<uint32_t>(x);
        // Shift counts wrap at 32, as a shift by 32 or more is undefined in C++: shifting 1 left
        // by 33 gives 2.
        uint32_t sh = static_cast<uint32_t>(y) & 31;
        int32_t v = 0;
        switch (tag) {
            case CT::MOD:
                if (y == 0) sp2_error(ctx, "DIVZER", "integer division by zero");
                // The remainder by -1 is 0 for every value, and asking the processor for it
                // overflows on the most negative one. Otherwise the sign follows the dividend: -7
                // % 3 is -1.
                v = (y == -1) ? 0 : x % y;
                break;
            case CT::SHIFT_LEFT: v = static_cast<int32_t>(ux << sh); break;
            // The unsigned operand brings in zeros, so -8 shifted by 1 gives 2147483644; the
            // arithmetic form below gives -4.
            case CT::SHIFT_RIGHT: v = static_cast<int32_t>(ux >> sh); break;
            case CT::SHIFT_RIGHT_ARITH: v = x >> sh; break;
            case CT::BITAND: v = x & y; break;
            case CT::BITOR: v = x | y; break;
            default: v = x ^ y; break;
        }
        r->setI(k, v);
    }
    return r;
}

// Comparisons and logical operators, giving 0 or 1 per element as INT even for FLOAT operands. The
// last branch of both comparison chains is NE.
Sp2Cell* evalCompare(Sp2Context* ctx, CT tag, Sp2Cell* a, Sp2Cell* b) {
    needNumeric(ctx, a);
    needNumeric(ctx, b);
    promoteNumeric(ctx, a, b);
    int n = broadcast(ctx, {a, b}, kOperatorSizes);
    Sp2Cell* r = sp2_new_cell(ctx, CT::INT, n);
    // Has to be read after promoteNumeric, because a may have been INT before that.
    bool f = a->tag == CT::FLOAT;
    for (int k = 0; k < n; ++k) {
        bool v;
        if (tag == CT::AND || tag == CT::OR || tag == CT::XOR) {
            // Both operands exist as finished cells here, so the result doesn't depend on the
            // order in which they are tested.
            bool x = truthAt(a, k), y = truthAt(b, k);
            v = tag == CT::AND ? (x && y) : tag == CT::OR ? (x || y) : (x != y);
        } else if (f) {
            float x = a->fval(at(a, k)), y = b->fval(at(b, k));
            v = tag == CT::LT   ? x < y
                : tag == CT::GT ? x > y
                : tag == CT::LE ? x <= y
                : tag == CT::GE ? x >= y
                : tag == CT::EQ ? x == y
                                : x != y;
        } else {
            int32_t x = a->ival(at(a, k)), y = b->ival(at(b, k));
            v = tag == CT::LT   ? x < y
                : tag == CT::GT ? x > y
                : tag == CT::LE ? x <= y
                : tag == CT::GE ? x >= y
                : tag == CT::EQ ? x == y
                                : x != y;
        }
        r->setI(k, v ? 1 : 0);
    }
    return r;
}

// Logical not: 0 becomes 1 and any other number becomes 0, with an INT result for FLOAT input too.
Sp2Cell* evalNot(Sp2Context* ctx, Sp2Cell* a) {
    needNumeric(ctx, a);
    Sp2Cell* r = sp2_new_cell(ctx, CT::INT, a->count);
    for (int k = 0; k < a->count; ++k) r->setI(k, truthAt(a, k) ? 0 : 1);
    return r;
}

Sp2Cell* evalBitnot(Sp2Context* ctx, Sp2Cell* a) {
    needInt(ctx, a);
    Sp2Cell* r = sp2_new_cell(ctx, CT::INT, a->count);
    for (int k = 0; k < a->count; ++k) r->setI(k, ~a->ival(k));
    return r;
}

Sp2Cell* evalNeg(Sp2Context* ctx, Sp2Cell* a) {
    if (a->tag == CT::REGISTER) {
        // A register is negated by toggling the flag in each component, so negating twice restores
        // the original. The copy leaves the operand cell as it was.
        Sp2Cell* r = sp2_copy_cell(ctx, a);
        for (int k = 0; k < r->count; ++k)
            for (int c = 0; c < 4; ++c) r->setReg(k, c, r->reg(k, c) ^ kRegNeg);
        return r;
    }
    needNumeric(ctx, a);
    // Integers are subtracted from zero in unsigned arithmetic, so the most negative value maps to
    // itself where a signed negation would overflow.
    Sp2Cell* r = sp2_new_cell(ctx, a->tag, a->count);
    for (int k = 0; k < a->count; ++k) {
        if (a->tag == CT::FLOAT)
            r->setF(k, -a->fval(k));
        else
            r->setI(k, static_cast<int32_t>(0u - static_cast<uint32_t>(a->ival(k))));
    }
    return r;
}

// Folds an array into one element of the same tag. An empty array gives 1 for PRODUCT and 0 for
// the other three.
Sp2Cell* evalReduce(Sp2Context* ctx, CT tag, Sp2Cell* a) {
    needNumeric(ctx, a);
    sp2_spend(ctx, static_cast<uint64_t>(a->count));
    Sp2Cell* r = sp2_new_cell(ctx, a->tag, 1);
    if (a->tag == CT::FLOAT) {
        float v = tag == CT::PRODUCT ? 1.0f : 0.0f;
        for (int k = 0; k < a->count; ++k) {
            float x = a->fval(k);
            switch (tag) {
                case CT::SUM: v += x; break;
                case CT::PRODUCT: v *= x; break;
                case CT::REDUCE_MIN:
                    // The first element replaces the starting 0; without the k == 0 test the
                    // minimum of [2, 3] would come out as 0.
                    if (k == 0 || x < v) v = x;
                    break;
                default:
                    if (k == 0 || x > v) v = x;
                    break;
            }
        }
        r->setF(0, v);
    } else {
        // The accumulator is unsigned so that sums and products wrap: 2147483647 and 1 sum to
        // -2147483648. Minimum and maximum cast it back to signed, otherwise -3 would compare as
        // 4294967293.
        uint32_t v = tag == CT::PRODUCT ? 1u : 0u;
        for (int k = 0; k < a->count; ++k) {
            int32_t x = a->ival(k);
            switch (tag) {
                case CT::SUM: v += static_cast<uint32_t>(x); break;
                case CT::PRODUCT: v *= static_cast<uint32_t>(x); break;
                case CT::REDUCE_MIN:
                    if (k == 0 || x < static_cast<int32_t>(v)) v = static_cast<uint32_t>(x);
                    break;
                default:
                    if (k == 0 || x > static_cast<int32_t>(v)) v = static_cast<uint32_t>(x);
                    break;
            }
        }
        r->setI(0, static_cast<int32_t>(v));
    }
    return r;
}

Sp2Cell* evalBitReduce(Sp2Context* ctx, CT tag, Sp2Cell* a) {
    needInt(ctx, a);
    // The '&' reduction starts from all bits set, its identity.
    sp2_spend(ctx, static_cast<uint64_t>(a->count));
    // With [6, 3] the results are 2 for '&', 7 for '|' and 5 for '^'. An empty array returns the
    // starting value, so -1 for '&'.
    int32_t v = tag == CT::REDUCE_BITAND ? -1 : 0;
    for (int k = 0; k < a->count; ++k) {
        int32_t x = a->ival(k);
        v = tag == CT::REDUCE_BITOR ? (v | x) : tag == CT::REDUCE_BITXOR ? (v ^ x) : (v & x);
    }
    return sp2_new_int(ctx, v);
}

Sp2Cell* evalLogicReduce(Sp2Context* ctx, CT tag, Sp2Cell* a) {
    needNumeric(ctx, a);
    sp2_spend(ctx, static_cast<uint64_t>(a->count));
    int set = 0;
    // Counting the true elements answers all three questions at once. [1, 0, 5] counts 2: OR is 1,
    // AND is 0 because 2 is not 3, and XOR is the parity, 0. For an empty array AND is 1.
    for (int k = 0; k < a->count; ++k) set += truthAt(a, k) ? 1 : 0;
    int v = tag == CT::REDUCE_OR ? set > 0 : tag == CT::REDUCE_AND ? set == a->count : (set & 1);
    return sp2_new_int(ctx, v);
}

// Takes exactly one INT element. Zero is accepted and asks for an empty label array.
Sp2Cell* evalLabelArray(Sp2Context* ctx, Sp2Cell* count) {
    if (count->tag != CT::INT || count->count != 1 || count->ival(0) < 0)
        sp2_error(ctx, "BADLSZ", "label array size has to be a nonnegative integer");
    return sp2_new_label_array(ctx, count->ival(0));
}

// Maps a compound assignment to its plain operator. A tag that isn't listed comes out as MAXIMUM,
// so the caller must first make sure that it is a compound tag.
CT compoundOperator(CT tag) {
    switch (tag) {
        case CT::CADD: return CT::ADD;
        case CT::CSUB: return CT::SUB;
        case CT::CMUL: return CT::MUL;
        case CT::CDIV: return CT::DIV;
        case CT::CSHL: return CT::SHIFT_LEFT;
        case CT::CSHR: return CT::SHIFT_RIGHT;
        case CT::CSAR: return CT::SHIFT_RIGHT_ARITH;
        case CT::CBAND: return CT::BITAND;
        case CT::CBOR: return CT::BITOR;
        case CT::CBXOR: return CT::BITXOR;
        case CT::CAND: return CT::AND;
        case CT::COR: return CT::OR;
        case CT::CXOR: return CT::XOR;
        case CT::CMIN: return CT::MINIMUM;
        default: return CT::MAXIMUM;
    }
}

// Shared by plain binary operators and compound assignments, so both follow the same promotion and
// size rules. A new operator needs a case here, since unlisted tags are treated as comparisons.
Sp2Cell* applyBinary(Sp2Context* ctx, CT op, Sp2Cell* a, Sp2Cell* b) {
    switch (op) {
        case CT::MUL:
        case CT::DIV:
        case CT::ADD:
        case CT::SUB:
        case CT::MINIMUM:
        case CT::MAXIMUM: return sp2_eval_arith(ctx, op, a, b);
        case CT::MOD:
        case CT::SHIFT_LEFT:
        case CT::SHIFT_RIGHT:
        case CT::SHIFT_RIGHT_ARITH:
        case CT::BITAND:
        case CT::BITOR:
        case CT::BITXOR: return evalBitwise(ctx, op, a, b);
        default: return evalCompare(ctx, op, a, b);
    }
}

} // namespace

// Both operands may be INT or FLOAT, and the promoted tag of a picks the loop and the tag of the
// result.
Sp2Cell* sp2_eval_arith(Sp2Context* ctx, CT tag, Sp2Cell* a, Sp2Cell* b) {
    needNumeric(ctx, a);
    needNumeric(ctx, b);
    promoteNumeric(ctx, a, b);
    int n = broadcast(ctx, {a, b}, kOperatorSizes);
    Sp2Cell* r = sp2_new_cell(ctx, a->tag, n);
    if (a->tag == CT::FLOAT) {
        for (int k = 0; k < n; ++k) {
            float x = a->fval(at(a, k)), y = b->fval(at(b, k));
            float v;
            switch (tag) {
                case CT::MUL: v = x * y; break;
                // Float division by zero isn't reported, unlike the integer case; IEEE arithmetic
                // gives an infinity or NaN.
                case CT::DIV: v = x / y; break;
                case CT::ADD: v = x + y; break;
                case CT::SUB: v = x - y; break;
                // If either operand is NaN the comparison is false and y is taken, so the result
                // depends on the operand order. The maximum below does the same.
                case CT::MINIMUM: v = y > x ? x : y; break;
                default: v = y < x ? x : y; break;
            }
            r->setF(k, v);
        }
        return r;
    }
    for (int k = 0; k < n; ++k) {
        int32_t x = a->ival(at(a, k)), y = b->ival(at(b, k));
        // Unsigned copies carry the wrapping operations, as signed overflow is undefined: 65536 *
        // 65536 gives 0. Division, minimum and maximum need the signed values.
        uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
        int32_t v;
        switch (tag) {
            case CT::MUL: v = static_cast<int32_t>(ux * uy); break;
            case CT::DIV:
                if (y == 0) sp2_error(ctx, "DIVZER", "integer division by zero");
                // The most negative value divided by -1 wraps to itself.
                v = y == -1 ? static_cast<int32_t>(0u - ux) : x / y;
                break;
            case CT::ADD: v = static_cast<int32_t>(ux + uy); break;
            case CT::SUB: v = static_cast<int32_t>(ux - uy); break;
            case CT::MINIMUM: v = y > x ? x : y; break;
            default: v = y < x ? x : y; break;
        }
        r->setI(k, v);
    }
    return r;
}

// Stores into a whole variable or into selected elements and returns the stored value, so an
// assignment can be the right side of another one.
Sp2Cell* sp2_assign(Sp2Context* ctx, Sp2Cell* target, Sp2Cell* value) {
    if (target->tag == CT::VAR_REF) {
        sp2_store_slot(target, ctx, value);
        return value;
    }
    // The element path reads value->count next, so a missing value has to be reported before it.
    if (!value) sp2_error(ctx, "NOVALU", "function call did not return a value");
    if (target->tag == CT::LVALUE_ELEMENTS) {
        // A single value is copied to all targets, so four elements can be set to 0 at once. Any
        // other count must match exactly.
        if (value->count != 1 && value->count != target->count)
            sp2_error(ctx, "ASZMIS", "array sizes for assignment arguments do not match");
        sp2_spend(ctx, static_cast<uint64_t>(target->count));
        for (int k = 0; k < target->count; ++k) {
            int index;
            // Elements are resolved one by one, since each target may lie in a different cell.
            // They are written in order, so when an element is listed twice the last value stays.
            Sp2Cell* v = sp2_lvalue_target(ctx, target, k, &index);
            v->slots[index] = value->slots[at(value, k)];
        }
        return value;
    }
    sp2_error(ctx, "INT007", "internal error");
}

// Dispatches on the tag with operands that are already evaluated. n matters for ARRAY and
// COMPONENT_SLICE, size for ranges; the other cases index ops directly and trust the tag for the
// operand count.
Sp2Cell* sp2_eval_operator(Sp2Context* ctx, CT tag, Sp2Cell** ops, int n, int size) {
    switch (tag) {
        case CT::RANGE:
        case CT::OPEN_RANGE: return evalRange(ctx, tag, ops, size);
        case CT::ARRAY: return evalArray(ctx, ops, n);
        case CT::INDEX: return evalIndex(ctx, ops[0], ops[1]);
        case CT::SELECT: return evalSelect(ctx, ops[0], ops[1], ops[2]);
        case CT::SWIZZLE:
        case CT::SWIZZLE_1:
        case CT::SWIZZLE_2:
        case CT::SWIZZLE_3:
        case CT::SWIZZLE_4: return evalSwizzle(ctx, tag, ops);
        case CT::COMPONENT_SLICE: return evalComponentSlice(ctx, ops, n);
        case CT::RELATIVE: return evalRelative(ctx, ops[0], ops[1]);
        case CT::MUL:
        case CT::DIV:
        case CT::ADD:
        case CT::SUB:
        case CT::MINIMUM:
        case CT::MAXIMUM:
        case CT::MOD:
        case CT::SHIFT_LEFT:
        case CT::SHIFT_RIGHT:
        case CT::SHIFT_RIGHT_ARITH:
        case CT::BITAND:
        case CT::BITOR:
        case CT::BITXOR:
        case CT::LT:
        case CT::GT:
        case CT::LE:
        case CT::GE:
        case CT::EQ:
        case CT::NE:
        case CT::AND:
        case CT::OR:
        case CT::XOR: return applyBinary(ctx, tag, ops[0], ops[1]);
        case CT::NOT: return evalNot(ctx, ops[0]);
        case CT::BITNOT: return evalBitnot(ctx, ops[0]);
        case CT::NEG: return evalNeg(ctx, ops[0]);
        case CT::SUM:
        case CT::PRODUCT:
        case CT::REDUCE_MIN:
        case CT::REDUCE_MAX: return evalReduce(ctx, tag, ops[0]);
        case CT::REDUCE_BITOR:
        case CT::REDUCE_BITXOR:
        case CT::REDUCE_BITAND: return evalBitReduce(ctx, tag, ops[0]);
        case CT::REDUCE_OR:
        case CT::REDUCE_AND:
        case CT::REDUCE_XOR: return evalLogicReduce(ctx, tag, ops[0]);
        case CT::ASSIGN: return sp2_assign(ctx, ops[0], ops[1]);
        case CT::PRE_INC:
        case CT::PRE_DEC:
        case CT::POST_INC:
        case CT::POST_DEC: {
            Sp2Cell* old = sp2_read_variable(ops[0], ctx);
            sp2_gc_push(ctx, old);
            // A new cell is needed here because sp2_eval_arith may turn it into FLOAT. It is
            // repeated over the elements, so incrementing [1, 2] stores [2, 3].
            Sp2Cell* one = sp2_new_int(ctx, 1);
            sp2_gc_push(ctx, one);
            bool inc = tag == CT::PRE_INC || tag == CT::POST_INC;
            Sp2Cell* updated = sp2_eval_arith(ctx, inc ? CT::ADD : CT::SUB, old, one);
            sp2_gc_push(ctx, updated);
            sp2_assign(ctx, ops[0], updated);
            // The prefix forms give the new value and the postfix forms the one read before the
            // store; sp2_eval_arith puts its result in a separate cell, so old remains available.
            return tag == CT::PRE_INC || tag == CT::PRE_DEC ? updated : old;
        }
        case CT::LABEL_ALLOC: return evalLabelArray(ctx, ops[0]);
        default:
            // Relies on the compound tags being contiguous from CADD to CMAX in the enum. A tag
            // added between them also needs a case in compoundOperator.
            if (static_cast<int>(tag) >= static_cast<int>(CT::CADD) &&
                static_cast<int>(tag) <= static_cast<int>(CT::CMAX)) {
                Sp2Cell* current = sp2_read_variable(ops[0], ctx);
                sp2_gc_push(ctx, current);
                // The current value is the left operand, which matters for CSUB, CDIV and the
                // shifts: 5 with CSUB 2 stores 3.
                Sp2Cell* r = applyBinary(ctx, compoundOperator(tag), current, ops[1]);
                sp2_gc_push(ctx, r);
                return sp2_assign(ctx, ops[0], r);
            }
            sp2_error(ctx, "INT006", "internal error");
    }
}

} // namespace tevcl::sp2
