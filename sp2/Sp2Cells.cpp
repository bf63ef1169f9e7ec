// Cells, their constructors and the mark-and-sweep collector that owns them.
#include <cstdlib>
#include <cstring>

#include "sp2/Sp2Interp.h"

namespace tevcl::sp2 {

namespace {

// Allocates the interpreter's cells, builds the common kinds of value and frees what is no longer
// reachable. Each cell is one block, a header with its slots behind it, linked into the list at
// ctx->heap.head and counted in the heap totals. A slot may hold plain data or a pointer to
// another cell, and the tag alone tells which. Collection marks from the roots, the functions, the
// current frame and closure and the return value, then sweeps the list. A cell that must outlive a
// collection has to be reachable from one of these.
constexpr int64_t kHeaderBytes = 24;

// The size used for the heap totals and the memory limit, not the size passed to calloc. Three
// slots count as 24 + 48 = 72 bytes. Allocation and sweep must both use it, or the totals drift.
int64_t cellBytes(int32_t count) { return kHeaderBytes + 16 * static_cast<int64_t>(count); }

} // namespace

// Copies the bits with memcpy, since reading an integer through a float pointer would be undefined
// behavior. setF is the exact reverse.
float Sp2Cell::fval(int i) const {
    uint32_t bits = static_cast<uint32_t>(slots[i].w0);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void Sp2Cell::setF(int i, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    slots[i].w0 = bits;
}

// A register slot holds one word per component, spread over w0 to w3. Any c outside 0 to 2 means
// the fourth component, and setReg uses the same layout.
uint32_t Sp2Cell::reg(int i, int c) const {
    const Sp2Slot& s = slots[i];
    switch (c) {
        case 0: return static_cast<uint32_t>(s.w0);
        case 1: return static_cast<uint32_t>(s.w1);
        case 2: return s.w2;
        default: return s.w3;
    }
}

void Sp2Cell::setReg(int i, int c, uint32_t w) {
    Sp2Slot& s = slots[i];
    switch (c) {
        case 0: s.w0 = w; break;
        case 1: s.w1 = w; break;
        case 2: s.w2 = w; break;
        default: s.w3 = w; break;
    }
}

// Separates finished values from all other tags. A new tag counts as a non-value until it is
// listed here.
bool sp2_is_value_tag(Sp2CellType t) {
    switch (t) {
        case Sp2CellType::INT:
        case Sp2CellType::FLOAT:
        case Sp2CellType::STRING:
        case Sp2CellType::REGISTER:
        case Sp2CellType::LABELS:
        case Sp2CellType::CLOSURE:
        case Sp2CellType::CLAUSE_VALUE:
        case Sp2CellType::SHADER:
        case Sp2CellType::FORMAT_CONSTANT:
        case Sp2CellType::ASIC_CONSTANT: return true;
        default: return false;
    }
}

// Takes 64 bits so that a large count is caught before a caller narrows it to int. A limit of 0 or
// less turns off the upper bound, but a negative count is still refused.
void sp2_check_count(Sp2Context* ctx, int64_t n) {
    int64_t limit = ctx->options.maxHeapSlots;
    if (n < 0 || (limit > 0 && n > limit))
        sp2_error(ctx, "MEMORY", "value of %lld elements exceeds the interpreter's memory limit",
                  static_cast<long long>(n));
}

Sp2Cell* sp2_new_cell(Sp2Context* ctx, Sp2CellType tag, int n) {
    sp2_check_count(ctx, n);
    // Values made while the program runs spend their elements; parsing is bounded by the text.
    if (ctx->callDepth > 0) sp2_spend(ctx, static_cast<uint64_t>(n));
    int64_t limit = ctx->options.maxHeapSlots;
    // Takes the headers out of the byte total to get the number of slots in use. Two cells with 3
    // and 5 slots count 176 bytes, and (176 - 48) / 16 = 8. The new slots are added before
    // comparing, so the limit itself can be reached but not passed.
    if (limit > 0 && (ctx->heap.bytes - kHeaderBytes * ctx->heap.cells) / 16 + n > limit)
        sp2_error(ctx, "MEMORY", "interpreter memory limit exceeded");
    int32_t location = sp2_current_location(ctx);
    size_t size = sizeof(Sp2Cell) + static_cast<size_t>(n) * sizeof(Sp2Slot);
    // Zeroed memory matters: the mark starts at 0 and slots not yet filled read as null children,
    // which marking skips.
    auto* cell = static_cast<Sp2Cell*>(std::calloc(1, size));
    if (!cell) sp2_error(ctx, "MEMORY", "out of memory");
    // The slots lie directly behind the header in the same block, so one free releases both.
    cell->slots = reinterpret_cast<Sp2Slot*>(cell + 1);
    cell->tag = tag;
    cell->count = n;
    cell->location = location;
    cell->depth = 1;
    cell->next = ctx->heap.head;
    ctx->heap.head = cell;
    ctx->heap.cells += 1;
    ctx->heap.bytes += cellBytes(n);
    return cell;
}

Sp2Cell* sp2_new_node(Sp2Context* ctx, Sp2CellType tag, std::initializer_list<Sp2Cell*> children) {
    Sp2Cell* cell = sp2_new_cell(ctx, tag, static_cast<int>(children.size()));
    int i = 0;
    for (Sp2Cell* c : children) cell->setChild(i++, c);
    return cell;
}

Sp2Cell* sp2_new_int(Sp2Context* ctx, int32_t v) {
    Sp2Cell* cell = sp2_new_cell(ctx, Sp2CellType::INT, 1);
    cell->setI(0, v);
    return cell;
}

Sp2Cell* sp2_new_string(Sp2Context* ctx, std::string_view text) {
    Sp2Cell* cell = sp2_new_cell(ctx, Sp2CellType::STRING, 1);
    cell->slots[0].w0 = reinterpret_cast<uintptr_t>(sp2_store_text(ctx, text));
    return cell;
}

Sp2Cell* sp2_new_register(Sp2Context* ctx, uint32_t classBits, uint32_t index) {
    Sp2Cell* cell = sp2_new_cell(ctx, Sp2CellType::REGISTER, 1);
    uint32_t base = (index & kRegIndexMask) | classBits;
    // In class 5, index 1 and indexes 219 to 252 stand for a single component. Only x keeps the
    // register, and the other three are starred, so that code walking the components skips them.
    bool single = regClass(classBits) == 5 && (index == 1 || (index >= 219 && index <= 252));
    for (int c = 0; c < 4; ++c) {
        if (single && c > 0)
            cell->setReg(0, c, (5u << kRegClassShift) | (kSelStar << kRegSelShift));
        else
            cell->setReg(0, c, base | (static_cast<uint32_t>(c) << kRegSelShift));
    }
    return cell;
}

Sp2Cell* sp2_parse_swizzle(Sp2Context* ctx, const std::string& text) {
    if (text.size() > 4) sp2_error(ctx, "SWIZZL", "swizzle '%s' too long", text.c_str());
    // Positions the text doesn't name keep selector 6, so "xy" gives 0, 1, 6, 6. The length check
    // above keeps the loop inside this array.
    int32_t sel[4] = {6, 6, 6, 6};
    for (size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case 'x': sel[i] = 0; break;
            case 'y': sel[i] = 1; break;
            case 'z': sel[i] = 2; break;
            case 'w': sel[i] = 3; break;
            case '0': sel[i] = 4; break;
            case '1': sel[i] = 5; break;
            case '_': sel[i] = 7; break;
            default: sp2_error(ctx, "SWIZZX", "swizzle '%s' has unknown components", text.c_str());
        }
    }
    Sp2Cell* cell = sp2_new_cell(ctx, Sp2CellType::SWIZZLE, 5);
    // The selectors go into children 1 to 4, and child 0 stays null here.
    for (int i = 0; i < 4; ++i) cell->setChild(i + 1, sp2_new_int(ctx, sel[i]));
    return cell;
}

// Takes n fresh numbers from the context's counter, so labels never repeat between arrays until
// the counter wraps. With the counter at 7, three labels get 7, 8 and 9.
Sp2Cell* sp2_new_label_array(Sp2Context* ctx, int64_t n) {
    sp2_check_count(ctx, n);
    Sp2Cell* cell = sp2_new_cell(ctx, Sp2CellType::LABELS, static_cast<int>(n));
    for (int i = 0; i < n; ++i) cell->setI(i, static_cast<int32_t>(ctx->labelCounter++));
    return cell;
}

// A shallow copy: child cells and text are shared with the source, while the slots themselves can
// be changed separately. Location and depth are those of a new cell.
Sp2Cell* sp2_copy_cell(Sp2Context* ctx, const Sp2Cell* src) {
    Sp2Cell* cell = sp2_new_cell(ctx, src->tag, src->count);
    if (src->count > 0) std::memcpy(cell->slots, src->slots, static_cast<size_t>(src->count) * sizeof(Sp2Slot));
    return cell;
}

namespace {

// Follows child 0 from node to node and collects child 1, so the result has the order of the
// links. A null list gives an empty vector.
std::vector<Sp2Cell*> listElements(Sp2Context* ctx, Sp2Cell* list) {
    std::vector<Sp2Cell*> out;
    for (Sp2Cell* l = list; l; l = l->child(0)) {
        if (l->tag != Sp2CellType::LIST || l->count < 2) sp2_error(ctx, "INT000", "internal error");
        out.push_back(l->child(1));
    }
    return out;
}

} // namespace

// Keeps the elements as child cells, unlike sp2_values_from_list, which copies each element's only
// slot into the new cell.
Sp2Cell* sp2_cells_from_list(Sp2Context* ctx, Sp2CellType tag, Sp2Cell* list) {
    std::vector<Sp2Cell*> e = listElements(ctx, list);
    Sp2Cell* cell = sp2_new_cell(ctx, tag, static_cast<int>(e.size()));
    for (size_t i = 0; i < e.size(); ++i) cell->setChild(static_cast<int>(i), e[i]);
    return cell;
}

Sp2Cell* sp2_values_from_list(Sp2Context* ctx, Sp2CellType tag, Sp2Cell* list) {
    std::vector<Sp2Cell*> e = listElements(ctx, list);
    // Each element must hold exactly one slot, since only slot 0 is copied. Three one-element INT
    // cells become one cell of three elements.
    for (Sp2Cell* c : e)
        if (!c || c->count != 1) sp2_error(ctx, "INT014", "internal error");
    Sp2Cell* cell = sp2_new_cell(ctx, tag, static_cast<int>(e.size()));
    for (size_t i = 0; i < e.size(); ++i) cell->slots[i] = e[i]->slots[0];
    return cell;
}

void sp2_gc_push(Sp2Context* ctx, Sp2Cell* cell) {
    auto& roots = ctx->heap.roots;
    if (roots.capacity() == 0) roots.reserve(512);
    roots.push_back(cell);
}

namespace {

// Marks with an explicit work list, so deep syntax trees cannot exhaust the native stack.
void markFrom(std::vector<Sp2Cell*>& work) {
    while (!work.empty()) {
        Sp2Cell* cell = work.back();
        work.pop_back();
        // Stopping at marked cells handles shared children and ends the walk on cycles.
        if (!cell || cell->mark == 1) continue;
        cell->mark = 1;
        auto push = [&](int i) {
            if (i < cell->count && cell->child(i)) work.push_back(cell->child(i));
        };
        // The leaf tags hold numbers or pointers that are not cells, so their slots must not be
        // followed. A new tag with such data needs a case here, because the default treats every
        // slot as a child.
        switch (cell->tag) {
            case Sp2CellType::INT:
            case Sp2CellType::FLOAT:
            case Sp2CellType::STRING:
            case Sp2CellType::REGISTER:
            case Sp2CellType::VAR_REF:
            case Sp2CellType::FUNCTION_REF:
            case Sp2CellType::PARAMS:
            case Sp2CellType::FORMAT_CONSTANT:
            case Sp2CellType::LABELS:
            case Sp2CellType::ASIC_CONSTANT:
            case Sp2CellType::NAMED_CONSTANT:
            case Sp2CellType::SHADER: break;
            // The tags from here to the default mix child cells with other data, so only the named
            // slots are followed.
            case Sp2CellType::REG_SLICE: push(1); break;
            case Sp2CellType::FUNCTION:
                push(2);
                push(3);
                break;
            case Sp2CellType::BUILTIN: push(2); break;
            case Sp2CellType::MODIFIER:
                if (cell->count == 2) push(1);
                break;
            case Sp2CellType::OPCODE_STATEMENT:
            case Sp2CellType::CLAUSE_OPCODE_STATEMENT:
                push(1);
                push(2);
                break;
            default:
                for (int i = 0; i < cell->count; ++i) push(i);
                break;
        }
    }
}

} // namespace

// A mark set here stays until the next sweep clears it, so the cell and what it reaches survive
// that sweep.
void sp2_gc_mark(Sp2Context*, Sp2Cell* cell) {
    std::vector<Sp2Cell*> work{cell};
    markFrom(work);
}

static void markRoots(Sp2Context* ctx) {
    std::vector<Sp2Cell*> work;
    for (Sp2Cell* c : ctx->heap.roots) work.push_back(c);
    for (auto& [name, entry] : ctx->functions) work.push_back(entry.body);
    for (Sp2Cell* c : ctx->frame) work.push_back(c);
    for (Sp2Cell* c : ctx->closure) work.push_back(c);
    work.push_back(ctx->returnValue);
    markFrom(work);
}

static void sweep(Sp2Context* ctx) {
    Sp2Cell* kept = nullptr;
    Sp2Cell* cell = ctx->heap.head;
    while (cell) {
        // The link is read before the cell may be freed or relinked. Kept cells are pushed onto a
        // new list, so each sweep reverses their order.
        Sp2Cell* next = cell->next;
        if (cell->mark == 1) {
            cell->mark = 0;
            cell->next = kept;
            kept = cell;
        } else {
            ctx->heap.cells -= 1;
            ctx->heap.bytes -= cellBytes(cell->count);
            // Slot 0 of a VAR_REF owns a character array through w1, which goes with the cell. No
            // two cells may hold the same array, or it would be deleted twice.
            if (cell->tag == Sp2CellType::VAR_REF && cell->count > 0)
                delete[] reinterpret_cast<char*>(cell->slots[0].w1);
            std::free(cell);
        }
        cell = next;
    }
    ctx->heap.head = kept;
}

void sp2_gc_collect(Sp2Context* ctx, int force) {
    ctx->heap.tick += 1;
    // Besides every 1024th tick, a tick after much allocation collects too, so that loops
    // over large values hold their garbage to a bounded size.
    const bool heavy = ctx->heap.bytes - ctx->heap.bytesAfterCollection > kSp2CollectAfterBytes;
    // The tick was already counted above, so the 1024th call collects. A forced or heavy
    // collection can come earlier.
    if (ctx->heap.tick != 1024 && !force && !heavy) return;
    // The 1024-tick cadence stays as it is.
    if (ctx->heap.tick == 1024 || force) ctx->heap.tick = 0;
    markRoots(ctx);
    sweep(ctx);
    // The bytes still live become the base for the next heavy test, which therefore measures
    // growth since this collection and not total size.
    ctx->heap.bytesAfterCollection = ctx->heap.bytes;
}

void sp2_gc_tick(Sp2Context* ctx) { sp2_gc_collect(ctx, ctx->options.collectEveryTick ? 1 : 0); }

} // namespace tevcl::sp2
