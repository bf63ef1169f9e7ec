// The CF walk of the emulator and its fetch clauses and exports. Each lane is in
// one of four states: running, off for the current branch, broken out of the
// current loop, or waiting for the loop's next iteration; the stack keeps the
// states the pushes and loop starts saved. Jumps are taken when no lane is left
// to run the code they skip, so a wrong jump address changes what runs.
#include "tests/support/emu/Machine.h"

#include <cstdio>
#include <cstring>

#include "src/cl/lib/Image.h"
#include "tests/support/emu/AluOps.h"

namespace tevcl::emu {

namespace {

// Tested before the new return address is pushed, so 32 nested calls pass and the 33rd fails. The
// message at the CALL case spells the number out and must change with it.
constexpr uint32_t kMaxCallDepth = 32;
constexpr uint32_t kScratchLimit = 1u << 20; // elements per lane
// Bit pattern of 1.0f, which component select 5 yields in exports and fetches alike.
constexpr uint32_t kOneBits = 0x3F800000u;

// Packs an export's identity into one map key: lane in bits 0 to 7, index in bits 8 to 39, type
// from bit 40. Type 0, index 2, lane 1 gives 0x201. The lane must lie in 0 to 255, or it spills
// into the index.
uint64_t ExportKey(uint32_t type, uint32_t index, int lane) {
    return (static_cast<uint64_t>(type) << 40) | (static_cast<uint64_t>(index) << 8) | static_cast<uint64_t>(lane);
}

// Returns null for numbers without a name (15 to 17, 25 and anything past 26), so the result must
// be tested before it goes to a %s unless the caller's switch has already fixed the number.
const char* CfName(uint32_t inst) {
    static const char* const kNames[27] = {
        "NOP",   "TEX",     "VTX",  "VTX_TC",    "LOOP_AL",  "ENDLOOP", "LOOP_DX10", "LOOP_NO_AL", "CONTINUE",
        "BREAK", "JUMP",    "PUSH", "PUSH_ELSE", "ELSE",     "POP",     nullptr,     nullptr,      nullptr,
        "CALL",  "CALL_FS", "RET",  "EMIT",      "EMIT_CUT", "CUT",     "KILL",      nullptr,      "WAIT_ACK"};
    return inst < 27 ? kNames[inst] : nullptr;
}

} // namespace

// Registers start as kPoison so that a read of one nobody wrote shows up in results. Constants
// start as zero with their set flag clear, which keeps "set to zero" apart from "not set".
Machine::Machine(IsaTable table) : codec_(&IsaFieldCodec::ForTable(table)) {
    for (Lane& lane : lanes_) {
        for (auto& reg : lane.regs)
            for (uint32_t& c : reg) c = kPoison;
    }
    for (uint32_t i = 0; i < kConstantFileSize; ++i) {
        constants_[i] = {0, 0, 0, 0};
        constantSet_[i] = false;
    }
    for (bool& b : boolConstants_) b = false;
}

// Replaces the code words alone; the field table, constants and registers stay as they were.
void Machine::LoadCode(std::vector<uint32_t> words) { code_ = std::move(words); }

// Picks the field table from the machine number, copies the code and applies the image's
// constants. An unknown machine fails before anything is changed, and error may be null. Constants
// set earlier survive unless the image has a record for the same index; records with an index out
// of range are dropped silently.
bool Machine::LoadEncoding(const ImageEncoding& encoding, std::string* error) {
    IsaTable table;
    switch (encoding.machine) {
        case 0:
        case 1:
        case 2:
        case 3: table = IsaTable::A; break;
        case 4:
        case 11:
        case 12: table = IsaTable::B; break;
        default:
            if (error != nullptr) *error = Format("machine %u is no unified chip", encoding.machine);
            return false;
    }
    codec_ = &IsaFieldCodec::ForTable(table);
    // Rounds a byte size up to whole dwords and zero-fills the tail: 5 bytes give 2 words, the
    // last three bytes zero.
    code_.assign((encoding.codeSize + 3) / 4, 0u);
    // The size test keeps memcpy from being called with a null pointer, which is undefined even
    // for zero bytes.
    if (encoding.codeSize != 0) std::memcpy(code_.data(), encoding.code, encoding.codeSize);
    for (uint32_t i = 0; i < encoding.constants.count; ++i) {
        const ConstRecord& c = encoding.constants.data[i];
        switch (static_cast<ConstKind>(c.kind)) {
            case ConstKind::Bool:
                // Any nonzero first value counts as true; the record's other values are ignored.
                if (c.index < 32) boolConstants_[c.index] = c.values[0] != 0;
                break;
            case ConstKind::Int:
                // The record's values are iteration count, start index and step, in that order;
                // the last two are signed so that a loop can count downwards.
                if (c.index < kLoopConstantCount) {
                    SetLoopConstant(c.index, c.values[0], static_cast<int32_t>(c.values[1]),
                                    static_cast<int32_t>(c.values[2]));
                }
                break;
            case ConstKind::Float:
            case ConstKind::FloatNoNote:
                // Both float kinds are stored as raw bit patterns, so NaN payloads and negative
                // zero arrive unchanged.
                if (c.index < kConstantFileSize)
                    SetConstant(c.index, {c.values[0], c.values[1], c.values[2], c.values[3]});
                break;
        }
    }
    // Every entry is scanned, so the last one naming the register wins; without one, clauseTemps_
    // keeps its former value. A register value of 0x40000000 gives 4 temporaries.
    for (uint32_t i = 0; i < encoding.progInfo.count; ++i) {
        // SQ_GPR_RESOURCE_MGMT_1 carries the clause-temporary count in bits 28 to 31.
        if (encoding.progInfo.data[i].first == 0x2301) clauseTemps_ = encoding.progInfo.data[i].second >> 28;
    }
    return true;
}

// Writes outside the lane, register or channel range are dropped without an error, so a mistyped
// index in a test shows only as a value that did not change.
void Machine::SetRegister(int lane, uint32_t reg, uint32_t chan, uint32_t bits) {
    if (lane >= 0 && lane < kLanes && reg < kRegisterCount && chan < 4) lanes_[lane].regs[reg][chan] = bits;
}

void Machine::SetRegisterFloat(int lane, uint32_t reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    for (uint32_t c = 0; c < 4; ++c) SetRegister(lane, reg, c, AsBits(v[c]));
}

// An index out of range reads as kPoison, the same value as a register that was not written.
uint32_t Machine::Register(int lane, uint32_t reg, uint32_t chan) const {
    if (lane < 0 || lane >= kLanes || reg >= kRegisterCount || chan >= 4) return kPoison;
    return lanes_[lane].regs[reg][chan];
}

// Setting the flag along with the bits is what marks the constant as supplied, even when all four
// values are zero.
void Machine::SetConstant(uint32_t index, const std::array<uint32_t, 4>& bits) {
    if (index >= kConstantFileSize) return;
    constants_[index] = bits;
    constantSet_[index] = true;
}

void Machine::SetConstantFloat(uint32_t index, float x, float y, float z, float w) {
    SetConstant(index, {AsBits(x), AsBits(y), AsBits(z), AsBits(w)});
}

// VertexFetch finds buffer n under fetch id 128 + n, for n from 0 to 15, with a fixed stride of 16
// bytes.
void Machine::SetConstantBuffer(uint32_t buffer, std::vector<uint32_t> dwords) {
    constantBuffers_[buffer] = std::move(dwords);
}

// A count of 0 is a valid setting: the loop start then skips the body. That differs from an index
// left unset, which makes the loop start fail.
void Machine::SetLoopConstant(uint32_t index, uint32_t count, int32_t init, int32_t step) {
    if (index < kLoopConstantCount) loopConstants_[index] = LoopConstant{true, count, init, step};
}

void Machine::SetBoolConstant(uint32_t index, bool value) {
    if (index < 32) boolConstants_[index] = value;
}

// Addresses count dwords, not bytes: address 16 with three values fills 16, 17 and 18. Cells
// outside that range keep their contents.
void Machine::SetGlobalMemory(uint32_t address, const std::vector<uint32_t>& dwords) {
    for (size_t i = 0; i < dwords.size(); ++i) global_[address + static_cast<uint32_t>(i)] = dwords[i];
}

// The stride is in bytes and multiplies the index that VertexFetch takes from the source register.
void Machine::SetFetchBuffer(uint32_t id, std::vector<uint32_t> dwords, uint32_t strideBytes) {
    fetchBuffers_[id] = FetchBuffer{std::move(dwords), strideBytes};
}

// Null means the lane made no such export in the last run. The pointer refers into the export map,
// so it must not be kept across another Run, which clears the map.
const ExportSlot* Machine::Export(ExportType type, uint32_t index, int lane) const {
    auto it = exports_.find(ExportKey(static_cast<uint32_t>(type), index, lane));
    return it == exports_.end() ? nullptr : &it->second;
}

// Keeps the first message, since that is the one nearest the cause, and returns false so that
// callers can fail in a single return statement. The prefix names the CF word held in cfIndex_.
bool Machine::Fail(const std::string& message) {
    if (result_.message.empty())
        result_.message = Format("CF word %llu: ", static_cast<unsigned long long>(cfIndex_)) + message;
    return false;
}

bool Machine::AnyActive() const {
    for (int l = 0; l < kLanes; ++l)
        if (Active(l)) return true;
    return false;
}

// The offset is in bytes and must be a multiple of 4. The range is checked as a whole before
// copying, so a failed read leaves out untouched.
bool Machine::ReadWords(uint64_t byteOffset, uint32_t* out, uint32_t count) const {
    if (byteOffset % 4 != 0) return false;
    const uint64_t first = byteOffset / 4;
    if (first + count > code_.size()) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = code_[first + i];
    return true;
}

// Clears what belongs to one execution: stacks, exports, scratch, lane states, predicates and the
// address-register flags. Registers, constants and global memory are left alone, so inputs set
// beforehand are seen and results can be read afterwards; a second run starts from the registers
// the first one left. ok is set here only once a word has ended the program.
RunResult Machine::Run() {
    result_ = RunResult{};
    stack_.clear();
    callStack_.clear();
    exports_.clear();
    for (Lane& lane : lanes_) {
        lane.state = LaneState::Active;
        lane.killed = false;
        lane.pred = false;
        for (bool& b : lane.arLoaded) b = false;
        lane.scratch.clear();
    }
    uint64_t pc = 0;
    bool done = false;
    while (!done) {
        // Stops programs whose loops or jumps do not end. The test comes before cfIndex_ moves on,
        // so the message names the last word executed, not the next one.
        if (result_.cfWords >= stepLimit_) {
            Fail(Format("step limit of %llu CF words reached", static_cast<unsigned long long>(stepLimit_)));
            return result_;
        }
        cfIndex_ = pc;
        if (!StepCf(&pc, &done)) return result_;
        ++result_.cfWords;
    }
    result_.ok = true;
    return result_;
}

// Executes one 64-bit CF word. The program counter counts such words, hence the factor 8 for the
// byte offset.
bool Machine::StepCf(uint64_t* pc, bool* done) {
    uint32_t w[2];
    if (!ReadWords(*pc * 8, w, 2)) return Fail("the CF program runs past the end of the code");
    // The counter moves on before the word is dispatched, so a handler that jumps simply
    // overwrites it, and CALL and the loop starts can save it as the address of the following
    // word.
    const uint64_t here = *pc;
    *pc = here + 1;
    // Classes 2 and up are ALU clause words with a layout of their own. They return before the
    // end-of-program test, so the program has to end on a word of another class.
    if (Field(IsaField::CF_CF_CLASS, w) >= 2) return AluCf(w);
    const uint32_t inst = Field(IsaField::CF_CF_INST, w);
    // Exports and memory writes start at instruction 32. They are not given the counter because
    // they cannot jump.
    const bool ok = inst >= 32 ? ExportCf(w) : PlainCf(w, pc);
    // The end bit holds even if the same word has just jumped, as Run looks at done before it
    // would use the new counter.
    if (ok && Field(IsaField::CF_END_OF_PROGRAM, w) != 0) *done = true;
    return ok;
}

// Whether a lane passes the word's condition: COND 0 every running lane, 1 none,
// 2 and 3 the running lanes when boolean constant CF_CONST is set or clear.
static bool PassesCondition(uint32_t cond, bool active, bool boolValue) {
    switch (cond) {
        case 0: return active;
        case 1: return false;
        case 2: return active && boolValue;
        default: return active && !boolValue;
    }
}

// Handles the CF words that steer the lanes or start a fetch clause. Some cases use the condition
// only to decide whether the whole machine jumps; it does not switch single lanes off, which is
// the work of predicates in ALU clauses.
bool Machine::PlainCf(const uint32_t* w, uint64_t* pc) {
    const uint32_t inst = Field(IsaField::CF_CF_INST, w);
    const uint32_t addr = Field(IsaField::CF_ADDR, w);
    const uint32_t popCount = Field(IsaField::CF_POP_COUNT, w);
    const uint32_t cond = Field(IsaField::CF_COND, w);
    const uint32_t cfConst = Field(IsaField::CF_CF_CONST, w);
    auto anyPasses = [&]() {
        for (int l = 0; l < kLanes; ++l)
            if (PassesCondition(cond, Active(l), boolConstants_[cfConst])) return true;
        return false;
    };
    // Leaves the skipped code as if it had been run to its end: drops the entries the word names,
    // then goes to its address. If the pop fails, the counter is not changed.
    auto jump = [&]() {
        if (!Pop(popCount, CfName(inst))) return false;
        *pc = addr;
        return true;
    };
    switch (inst) {
        case 0:  // NOP
        case 19: // CALL_FS: the fetch shader's inputs are already in their registers
        case 26: // WAIT_ACK: memory is ordered anyway
            return true;
        case 1:
        case 2:
        case 3:
            // RunFetchClause looks at lane states alone, so a condition would be ignored if it
            // were let through.
            if (cond != 0) return Fail(Format("%s with a condition is not emulated", CfName(inst)));
            return RunFetchClause(addr, Field(IsaField::CF_COUNT, w), inst == 1);
        case 4:
        case 6:
        case 7: { // loop starts
            if (cfConst >= kLoopConstantCount || !loopConstants_[cfConst].set) {
                return Fail(Format("%s reads loop constant i%u, which is not set", CfName(inst), cfConst));
            }
            const LoopConstant& k = loopConstants_[cfConst];
            // Skips the whole loop before anything is pushed. The address therefore has to lie
            // beyond the matching ENDLOOP, which would find no entry of its own on the stack.
            if (!AnyActive() || k.count == 0) return jump();
            // The entry keeps the lane states from before the loop; ENDLOOP gives them back, which
            // is how lanes that broke out start running again.
            Push(true);
            stack_.back().count = k.count;
            stack_.back().index = k.init;
            stack_.back().step = k.step;
            stack_.back().body = *pc;
            return true;
        }
        case 5: { // ENDLOOP
            if (popCount != 0) return Fail("ENDLOOP with a pop count is not emulated");
            if (stack_.empty() || !stack_.back().loop) return Fail("ENDLOOP without its loop on top of the stack");
            StackEntry& loop = stack_.back();
            // Lanes that continued rejoin before AnyActive is asked, so a loop in which every lane
            // continued still gets its next iteration.
            for (int l = 0; l < kLanes; ++l)
                if (lanes_[l].state == LaneState::Continue) lanes_[l].state = LaneState::Active;
            // With count 3, start 0 and step 2 the body runs with index 0, 2 and 4: iteration
            // becomes 1 and 2, jumping back each time, then 3, which leaves the loop.
            ++loop.iteration;
            loop.index += loop.step;
            // Ends the loop early once no lane is left running, whatever the count says. The
            // address of ENDLOOP leads back to the body, not to the loop start, which would push a
            // second entry.
            if (loop.iteration < loop.count && AnyActive()) {
                *pc = addr;
                return true;
            }
            // The reference points into the stack, so the saved states must be copied out before
            // the entry is popped.
            for (int l = 0; l < kLanes; ++l) lanes_[l].state = loop.saved[l];
            stack_.pop_back();
            return true;
        }
        case 8:
        case 9: { // CONTINUE, BREAK
            // Searches past the entries of ifs inside the loop, since a break usually sits in one.
            StackEntry* loop = InnermostLoop();
            if (loop == nullptr) return Fail(Format("%s outside a loop", CfName(inst)));
            const LaneState to = inst == 9 ? LaneState::Break : LaneState::Continue;
            for (int l = 0; l < kLanes; ++l)
                if (Active(l)) lanes_[l].state = to;
            // While some lane may still run the rest of the body, execution just falls through
            // with the leaving lanes off. Otherwise it jumps, and the entries of open ifs go first
            // because ENDLOOP insists on the loop's entry being on top. The address must lead to
            // that ENDLOOP, as the loop's entry is still there.
            if (LoopLanesDone(*loop)) {
                UnwindToLoop();
                *pc = addr;
            }
            return true;
        }
        case 10: // JUMP
            return anyPasses() ? true : jump();
        case 11: // PUSH
            // On the jump path nothing has been pushed, so the target must lie after the pop that
            // would have matched this push.
            if (!anyPasses()) return jump();
            Push(false);
            return true;
        case 13: // ELSE
            if (stack_.empty() || stack_.back().loop) return Fail("ELSE without its push on top of the stack");
            // The flip comes before the test, so anyPasses asks about the lanes of the else side;
            // if there are none, that side is skipped.
            ElseFlip();
            return anyPasses() ? true : jump();
        case 14: // POP
            return Pop(popCount, "POP");
        case 18: // CALL
            if (popCount != 0) return Fail("CALL with a pop count is not emulated");
            // With no lane to run it the call is passed over: execution goes on at the next word
            // and the address is not used.
            if (!anyPasses()) return true;
            if (callStack_.size() >= kMaxCallDepth) return Fail("calls nest deeper than 32");
            // The counter already points past the CALL, so this is the word that RET comes back
            // to.
            callStack_.push_back(*pc);
            *pc = addr;
            return true;
        case 20: // RET
            if (callStack_.empty()) return Fail("RET outside a subroutine");
            *pc = callStack_.back();
            callStack_.pop_back();
            return true;
        default: break;
    }
    // Known but unsupported words such as EMIT or PUSH_ELSE are refused by name; numbers without a
    // name get the message below.
    if (CfName(inst) != nullptr) return Fail(Format("CF instruction %s (%u) is not emulated", CfName(inst), inst));
    return Fail(Format("unknown CF instruction %u", inst));
}

// Saves the state of every lane, running or not, and changes none of them. For a loop the caller
// fills in count, index, step and body afterwards.
void Machine::Push(bool loop) {
    StackEntry e;
    e.loop = loop;
    for (int l = 0; l < kLanes; ++l) e.saved[l] = lanes_[l].state;
    stack_.push_back(e);
}

// Removes count entries and restores the lanes. All checks come before the first change, so a
// refused pop leaves stack and lanes intact. Loop entries are refused because ENDLOOP alone may
// take them away.
bool Machine::Pop(uint32_t count, const char* what) {
    if (count == 0) return true;
    if (count > stack_.size()) return Fail(Format("%s pops %u entries of a stack of %zu", what, count, stack_.size()));
    for (uint32_t i = 0; i < count; ++i) {
        if (stack_[stack_.size() - 1 - i].loop) return Fail(Format("%s pops a loop's entry", what));
    }
    // The deepest entry removed holds the states from before the outermost of the closed ifs. With
    // 3 entries and a count of 2 that is entry 1; entry 0 stays.
    const StackEntry& deepest = stack_[stack_.size() - count];
    for (int l = 0; l < kLanes; ++l) {
        // A break or continue outlives the ifs it was made in; the loop ends it.
        const LaneState s = lanes_[l].state;
        if (s != LaneState::Break && s != LaneState::Continue) lanes_[l].state = deepest.saved[l];
    }
    stack_.resize(stack_.size() - count);
    return true;
}

// Swaps the two sides of an if, among the lanes that were running at its push. With saved states
// Active, Active, Branch and current states Active, Branch, Branch, the lanes become Branch,
// Active, Branch: the third was off before the if and stays off. Lanes in Break or Continue are
// not touched. The stack must not be empty.
void Machine::ElseFlip() {
    const StackEntry& top = stack_.back();
    for (int l = 0; l < kLanes; ++l) {
        if (top.saved[l] != LaneState::Active) continue;
        if (lanes_[l].state == LaneState::Active) {
            lanes_[l].state = LaneState::Branch;
        } else if (lanes_[l].state == LaneState::Branch) {
            lanes_[l].state = LaneState::Active;
        }
    }
}

// The pointer refers into the stack vector and is stale after the next push or pop. An empty stack
// gives null.
Machine::StackEntry* Machine::InnermostLoop() {
    for (size_t i = stack_.size(); i-- > 0;)
        if (stack_[i].loop) return &stack_[i];
    return nullptr;
}

// A lane in Branch still counts as unfinished, because an ELSE or POP later in the body can switch
// it on again. Lanes that were off when the loop began, and killed ones, are not waited for.
bool Machine::LoopLanesDone(const StackEntry& loop) const {
    for (int l = 0; l < kLanes; ++l) {
        if (loop.saved[l] != LaneState::Active || lanes_[l].killed) continue;
        if (lanes_[l].state == LaneState::Active || lanes_[l].state == LaneState::Branch) return false;
    }
    return true;
}

// Drops the ifs opened inside the loop but keeps the loop's own entry for ENDLOOP. Their saved
// states are not restored: the lanes that matter have left the iteration, and ENDLOOP settles what
// becomes of them.
void Machine::UnwindToLoop() {
    while (!stack_.empty() && !stack_.back().loop) stack_.pop_back();
}

// Runs an ALU clause together with the stack or loop action its instruction adds before or after
// it. The order matters, because the clause's predicate changes lane states.
bool Machine::AluCf(const uint32_t* w) {
    const uint32_t inst = Field(IsaField::CF_ALU_CF_INST, w);
    Kcache k;
    k.bank[0] = Field(IsaField::CF_ALU_KCACHE_BANK0, w);
    k.bank[1] = Field(IsaField::CF_ALU_KCACHE_BANK1, w);
    k.mode[0] = Field(IsaField::CF_ALU_KCACHE_MODE0, w);
    k.mode[1] = Field(IsaField::CF_ALU_KCACHE_MODE1, w);
    k.addr[0] = Field(IsaField::CF_ALU_KCACHE_ADDR0, w);
    k.addr[1] = Field(IsaField::CF_ALU_KCACHE_ADDR1, w);
    const uint64_t addr = Field(IsaField::CF_ALU_ADDR, w);
    const uint32_t count = Field(IsaField::CF_ALU_COUNT, w);
    switch (inst) {
        case 8: return RunAluClause(addr, count, k);
        // Pushing first saves the states from before the clause's predicate, which a later ELSE or
        // POP needs.
        case 9: Push(false); return RunAluClause(addr, count, k);
        case 10:
        case 11:
            // The pop is reached only if the clause succeeded; instruction 10 drops one entry, 11
            // drops two.
            return RunAluClause(addr, count, k) &&
                   Pop(inst == 10 ? 1 : 2, inst == 10 ? "ALU_POP_AFTER" : "ALU_POP2_AFTER");
        case 13:
        case 14: {
            // The lanes the clause's predicate turns off leave the loop or its iteration.
            const char* name = inst == 14 ? "ALU_BREAK" : "ALU_CONTINUE";
            // Checked ahead of the clause, so that a misplaced word fails before it has changed
            // any register.
            if (InnermostLoop() == nullptr) return Fail(Format("%s outside a loop", name));
            // The snapshot tells lanes this clause turned off from lanes an enclosing if had
            // turned off already. States Active, Branch before and Branch, Branch after put just
            // the first lane out of the loop. There is no jump here: the rest of the body is
            // walked with those lanes off.
            LaneState before[kLanes];
            for (int l = 0; l < kLanes; ++l) before[l] = lanes_[l].state;
            if (!RunAluClause(addr, count, k)) return false;
            for (int l = 0; l < kLanes; ++l) {
                if (before[l] == LaneState::Active && lanes_[l].state == LaneState::Branch) {
                    lanes_[l].state = inst == 14 ? LaneState::Break : LaneState::Continue;
                }
            }
            return true;
        }
        case 15:
            if (stack_.empty() || stack_.back().loop)
                return Fail("ALU_ELSE_AFTER without its push on top of the stack");
            if (!RunAluClause(addr, count, k)) return false;
            // Flipped after the clause, so the clause itself still runs on the lanes of the first
            // side.
            ElseFlip();
            return true;
        default: break;
    }
    return Fail(Format("unknown ALU clause instruction %u", inst));
}

// Routes scratch and global memory words to their handlers and performs the plain exports,
// instructions 39 and 40, which are treated alike. Each running lane stores its registers in slots
// keyed by type, index and lane.
bool Machine::ExportCf(const uint32_t* w) {
    const uint32_t inst = Field(IsaField::CF_EXPORT_CF_INST, w);
    const uint32_t type = Field(IsaField::CF_EXPORT_TYPE, w);
    if (inst == 36) return ScratchWrite(w, type);
    if (inst == 58) return GlobalAccess(w, type);
    if (inst != 39 && inst != 40) {
        // Indexed by instruction minus 32. MEM_SCRATCH is handled above but keeps its place so
        // that the names after it line up.
        static const char* const kMem[] = {"MEM_STREAM0", "MEM_STREAM1",   "MEM_STREAM2", "MEM_STREAM3",
                                           "MEM_SCRATCH", "MEM_REDUCTION", "MEM_RING"};
        if (inst >= 32 && inst <= 38)
            return Fail(Format("memory write %s (%u) is not emulated", kMem[inst - 32], inst));
        return Fail(Format("unknown export or memory-write instruction %u", inst));
    }
    if (type == 3) return Fail("export of type 3");
    const uint32_t base = Field(IsaField::CF_EXPORT_ARRAY_BASE, w);
    const uint32_t gpr = Field(IsaField::CF_EXPORT_RW_GPR, w);
    const uint32_t burst = Field(IsaField::CF_EXPORT_BURST_COUNT, w);
    const uint32_t sel[4] = {Field(IsaField::CF_EXPORT_SRC_SEL_X, w), Field(IsaField::CF_EXPORT_SRC_SEL_Y, w),
                             Field(IsaField::CF_EXPORT_SRC_SEL_Z, w), Field(IsaField::CF_EXPORT_SRC_SEL_W, w)};
    // Selects are checked before any lane is visited, so a refused word leaves no partial export
    // behind.
    for (uint32_t c = 0; c < 4; ++c)
        if (sel[c] == 6) return Fail("export component select 6");
    // The burst field is the number of registers after the first: R126 with burst 1 exports R126
    // and R127, while R127 with burst 1 is refused.
    if (gpr + burst >= kRegisterCount) return Fail(Format("export of R%u and %u more runs past R127", gpr, burst));
    for (int l = 0; l < kLanes; ++l) {
        if (!Active(l)) continue;
        for (uint32_t i = 0; i <= burst; ++i) {
            ExportSlot& slot = exports_[ExportKey(type, base + i, l)];
            // Exporting to the same slot again replaces its components and raises the count, so a
            // test can tell a repeated export from a single one.
            ++slot.count;
            for (uint32_t c = 0; c < 4; ++c) {
                // Select 7 masks a component: it is marked unwritten and its bits are zeroed, even
                // if an earlier export had written it. Selects 0 to 3 take a register channel, 4
                // gives 0 and 5 gives 1.0.
                slot.written[c] = sel[c] != 7;
                if (sel[c] <= 3) slot.bits[c] = lanes_[l].regs[gpr + i][sel[c]];
                if (sel[c] == 4) slot.bits[c] = 0;
                if (sel[c] == 5) slot.bits[c] = kOneBits;
                if (sel[c] == 7) slot.bits[c] = 0;
            }
        }
    }
    return true;
}

// Decodes the fields that scratch and global memory words share. Type 3 is an indexed read on the
// first generation and an indexed write on later ones, so the low bit means the same on both.
Machine::MemoryExport Machine::DecodeMemoryExport(const uint32_t* w, uint32_t type) const {
    // TYPE: 0 write, 1 indexed write; 2 and 3 read on the first generation and
    // acknowledged writes on later ones.
    MemoryExport m;
    m.read = !secondGeneration() && type >= 2;
    m.indexed = (type & 1) != 0;
    m.base = Field(IsaField::CF_EXPORT_ARRAY_BASE, w);
    m.gpr = Field(IsaField::CF_EXPORT_RW_GPR, w);
    m.index = Field(IsaField::CF_EXPORT_INDEX_GPR, w);
    m.burst = Field(IsaField::CF_EXPORT_BURST_COUNT, w);
    m.mask = Field(IsaField::CF_EXPORT_COMP_MASK, w);
    return m;
}

// The index register's x is signed, and the sum is kept in 64 bits so that the callers' range
// checks see a true negative instead of a wrapped address. Base 4 with index 0xFFFFFFFF gives 3;
// with 0xFFFFFFFB it gives -1, which is refused.
int64_t Machine::MemoryExport::Address(const Lane& lane) const {
    int64_t address = base;
    if (indexed) address += static_cast<int32_t>(lane.regs[index][0]);
    return address;
}

// Also performs the reads that first-generation words encode in the type. Scratch belongs to the
// lane and is addressed in elements of four components, one element per register of the burst.
bool Machine::ScratchWrite(const uint32_t* w, uint32_t type) {
    const MemoryExport m = DecodeMemoryExport(w, type);
    const bool read = m.read;
    const uint32_t gpr = m.gpr, burst = m.burst, mask = m.mask;
    if (gpr + burst >= kRegisterCount) return Fail("scratch access runs past R127");
    for (int l = 0; l < kLanes; ++l) {
        if (!Active(l)) continue;
        Lane& lane = lanes_[l];
        // Taken once before the burst, so a read that overwrites the index register does not move
        // the elements after it.
        const int64_t address = m.Address(lane);
        for (uint32_t i = 0; i <= burst; ++i) {
            const int64_t at = address + i;
            if (at < 0 || at >= kScratchLimit)
                return Fail(Format("scratch address %lld out of range", static_cast<long long>(at)));
            auto it = lane.scratch.find(static_cast<uint32_t>(at));
            if (read) {
                for (uint32_t c = 0; c < 4; ++c) {
                    if ((mask >> c) & 1) lane.regs[gpr + i][c] = it == lane.scratch.end() ? kPoison : it->second[c];
                }
            } else {
                // An existing cell is kept and a new one starts as kPoison, so components outside
                // the mask hold their old value or show as unwritten. Mask 0x3 stores x and y.
                auto& cell = lane.scratch
                                 .try_emplace(static_cast<uint32_t>(at),
                                              std::array<uint32_t, 4>{kPoison, kPoison, kPoison, kPoison})
                                 .first->second;
                for (uint32_t c = 0; c < 4; ++c)
                    if ((mask >> c) & 1) cell[c] = lane.regs[gpr + i][c];
            }
        }
    }
    return true;
}

// Works like the scratch handler, but on one memory shared by the lanes. They are served in rising
// order, so when several write the same address the highest running lane wins.
bool Machine::GlobalAccess(const uint32_t* w, uint32_t type) {
    // TYPE as for scratch. The address is a dword address: ARRAY_BASE, plus
    // x of the index register when indexed; element i of a burst lies
    // ELEM_SIZE + 1 dwords further on.
    const MemoryExport m = DecodeMemoryExport(w, type);
    const bool read = m.read;
    const uint32_t gpr = m.gpr, burst = m.burst, mask = m.mask;
    // The field holds the size minus one. With base 10 and a field of 1, element 3 of a burst
    // starts at dword 10 + 3 * 2 = 16.
    const uint32_t element = Field(IsaField::CF_EXPORT_ELEM_SIZE, w) + 1;
    if (gpr + burst >= kRegisterCount) return Fail("global memory access runs past R127");
    // Components beyond the element's size would overlap the next element. With 2 dwords per
    // element, mask 0x4 leaves 1 after the shift and is refused, while 0x3 leaves 0 and passes.
    if (element < 4 && (mask >> element) != 0)
        return Fail(Format("global memory access of components %#x in elements of %u dwords", mask, element));
    for (int l = 0; l < kLanes; ++l) {
        if (!Active(l)) continue;
        Lane& lane = lanes_[l];
        const int64_t address = m.Address(lane);
        for (uint32_t i = 0; i <= burst; ++i) {
            for (uint32_t c = 0; c < 4; ++c) {
                if (((mask >> c) & 1) == 0) continue;
                const int64_t at = address + static_cast<int64_t>(i) * element + c;
                // The map's keys are 32 bits wide; without this test an address outside that range
                // would wrap onto another cell. Masked components are skipped before it.
                if (at < 0 || at > 0xFFFFFFFFll)
                    return Fail(Format("global address %lld out of range", static_cast<long long>(at)));
                const auto a = static_cast<uint32_t>(at);
                if (read) {
                    auto it = global_.find(a);
                    lane.regs[gpr + i][c] = it == global_.end() ? kPoison : it->second;
                } else {
                    global_[a] = lane.regs[gpr + i][c];
                }
            }
        }
    }
    return true;
}

// The fetch-clause form of a global read. It gathers four consecutive dwords per element and then
// distributes them by the destination selects, where GlobalAccess has a plain component mask.
bool Machine::GlobalRead(const uint32_t* w) {
    const uint32_t base = Field(IsaField::MEM_READ_ARRAY_BASE, w);
    const bool indexed = Field(IsaField::MEM_READ_INDEXED, w) != 0;
    const uint32_t srcGpr = Field(IsaField::MEM_READ_SRC_GPR, w);
    const uint32_t srcSel = Field(IsaField::MEM_READ_SRC_SEL_X, w);
    const uint32_t dstGpr = Field(IsaField::MEM_READ_DST_GPR, w);
    const uint32_t burst = Field(IsaField::MEM_READ_BURST_COUNT, w);
    const uint32_t element = Field(IsaField::MEM_READ_ELEM_SIZE, w) + 1;
    const uint32_t sel[4] = {Field(IsaField::MEM_READ_DST_SEL_X, w), Field(IsaField::MEM_READ_DST_SEL_Y, w),
                             Field(IsaField::MEM_READ_DST_SEL_Z, w), Field(IsaField::MEM_READ_DST_SEL_W, w)};
    if (Field(IsaField::MEM_READ_SRC_REL, w) != 0 || Field(IsaField::MEM_READ_DST_REL, w) != 0) {
        return Fail("relative global memory reads are not emulated");
    }
    if (Field(IsaField::MEM_READ_DATA_FORMAT, w) != 35) {
        return Fail(
            Format("global memory read of data format %u is not emulated", Field(IsaField::MEM_READ_DATA_FORMAT, w)));
    }
    if (dstGpr + burst >= kRegisterCount) return Fail("global memory read runs past R127");
    for (int l = 0; l < kLanes; ++l) {
        if (!Active(l)) continue;
        Lane& lane = lanes_[l];
        int64_t address = base;
        if (indexed) address += static_cast<int32_t>(lane.regs[srcGpr][srcSel]);
        for (uint32_t i = 0; i <= burst; ++i) {
            // Dwords that were not stored stay kPoison. All four are range-checked, even those no
            // select uses.
            uint32_t v[4] = {kPoison, kPoison, kPoison, kPoison};
            for (uint32_t c = 0; c < 4; ++c) {
                const int64_t at = address + static_cast<int64_t>(i) * element + c;
                if (at < 0 || at > 0xFFFFFFFFll)
                    return Fail(Format("global address %lld out of range", static_cast<long long>(at)));
                auto it = global_.find(static_cast<uint32_t>(at));
                if (it != global_.end()) v[c] = it->second;
            }
            for (uint32_t c = 0; c < 4; ++c) {
                if (sel[c] == 6) return Fail("global memory read destination select 6");
                // Select 7 leaves the destination channel as it was, unlike in an export, where it
                // zeroes the slot's component.
                if (sel[c] == 7) continue;
                lane.regs[dstGpr + i][c] = sel[c] <= 3 ? v[sel[c]] : sel[c] == 4 ? 0 : kOneBits;
            }
        }
    }
    return true;
}

// Walks the clause's instructions in order, each applied to all running lanes before the next one
// starts. The count field is one less than the number of instructions.
bool Machine::RunFetchClause(uint64_t addr, uint32_t count, bool texClause) {
    const uint64_t start = addr * 8;
    const uint32_t entries = count + 1;
    for (uint32_t e = 0; e < entries; ++e) {
        uint32_t w[4];
        // The address counts 64-bit words and each instruction takes 16 bytes: address 5, entry 1
        // is read from byte 40 + 16 = 56.
        if (!ReadWords(start + 16ull * e, w, 4)) return Fail("fetch clause lies outside the code");
        // Read through the vertex layout in both clause types, because a texture clause may hold
        // vertex fetches as well: kinds 0 and 1 go to VertexFetch, which refuses kind 1.
        const uint32_t kind = Field(IsaField::VTX_VTX_INST, w);
        bool ok;
        if (texClause) {
            if (kind <= 1) {
                ok = VertexFetch(w);
            } else if (kind == 2) {
                ok = Fail("data-share access in a texture clause is not emulated");
            } else {
                ok = TextureFetch(w);
            }
        } else if (kind == 0) {
            ok = VertexFetch(w);
        } else if (kind == 1) {
            ok = Fail("VSEMANTIC is not emulated");
        } else if (kind == 2) {
            const uint32_t op = Field(IsaField::MEM_READ_MEM_OP, w);
            ok = op == 0   ? ScratchRead(w)
                 : op == 2 ? GlobalRead(w)
                           : Fail(Format("memory read with MEM_OP %u is not emulated", op));
        } else {
            ok = Fail(Format("unknown vertex-fetch instruction %u", kind));
        }
        if (!ok) return false;
        // Counts instructions that succeeded, not lanes, so a fetch with no lane running is
        // counted too.
        ++result_.fetches;
    }
    return true;
}

bool Machine::VertexFetch(const uint32_t* w) {
    if (Field(IsaField::VTX_VTX_INST, w) == 1) return Fail("VSEMANTIC is not emulated");
    const uint32_t id = Field(IsaField::VTX_BUFFER_ID, w);
    const std::vector<uint32_t>* data = nullptr;
    // The stride for constant buffers, one vector of four dwords per index; a fetch buffer brings
    // its own below.
    uint32_t stride = 16;
    // A fetch buffer set under the same id takes precedence. Otherwise ids 128 to 143 name the
    // constant buffers, so id 130 reads constant buffer 2.
    if (auto it = fetchBuffers_.find(id); it != fetchBuffers_.end()) {
        data = &it->second.dwords;
        stride = it->second.stride;
    } else if (id >= 128 && id < 144) {
        if (auto cb = constantBuffers_.find(id - 128); cb != constantBuffers_.end()) data = &cb->second;
    }
    if (data == nullptr) return Fail(Format("vertex fetch from buffer %u, which is not set", id));
    uint32_t components = 4;
    // When the word defers to the resource's own format, its format field is not looked at and
    // four components are assumed.
    if (Field(IsaField::VTX_USE_CONST_FIELDS, w) == 0) {
        switch (Field(IsaField::VTX_DATA_FORMAT, w)) {
            case 13:
            case 14: components = 1; break;
            case 29:
            case 30: components = 2; break;
            case 47:
            case 48: components = 3; break;
            case 34:
            case 35: components = 4; break;
            default: return Fail(Format("vertex data format %u is not emulated", Field(IsaField::VTX_DATA_FORMAT, w)));
        }
    }
    // The field is the fetch size in bytes minus one and can only lower the component count. A
    // value of 7 means 8 bytes, which cuts a four-component format to 2; a size under 4 bytes
    // still reads one dword.
    const uint32_t bytes = Field(IsaField::VTX_MEGA_FETCH_COUNT, w) + 1;
    if (bytes / 4 < components) components = bytes / 4 == 0 ? 1 : bytes / 4;
    const uint32_t srcGpr = Field(IsaField::VTX_SRC_GPR, w);
    const uint32_t dstGpr = Field(IsaField::VTX_DST_GPR, w);
    const uint32_t sel[4] = {Field(IsaField::VTX_DST_SEL_X, w), Field(IsaField::VTX_DST_SEL_Y, w),
                             Field(IsaField::VTX_DST_SEL_Z, w), Field(IsaField::VTX_DST_SEL_W, w)};
    for (int l = 0; l < kLanes; ++l) {
        if (!Active(l)) continue;
        int32_t rel = 0;
        if (Field(IsaField::VTX_SRC_REL, w) != 0 && !RelativeIndex(l, 4, &rel)) return false;
        // Signed and wide, so a negative relative index ends in the range check and not in a
        // wrapped register number.
        const int64_t src = static_cast<int64_t>(srcGpr) + rel;
        if (src < 0 || src >= kRegisterCount) return Fail("vertex fetch address register out of range");
        const uint32_t index = lanes_[l].regs[src][Field(IsaField::VTX_SRC_SEL_X, w)];
        // Computed in 64 bits so that a huge index fails the bounds test below. Index 2, stride 16
        // and offset 4 give byte 36, dword 9; two components then need a buffer of at least 11
        // dwords.
        const uint64_t byte = static_cast<uint64_t>(index) * stride + Field(IsaField::VTX_OFFSET, w);
        if (byte % 4 != 0 || byte / 4 + components > data->size()) {
            return Fail(Format("vertex fetch of %u dwords at byte %llu of buffer %u lies outside it", components,
                               static_cast<unsigned long long>(byte), id));
        }
        // Components the format lacks read as 0, 0, 0, 1.0. The values are gathered before any
        // channel is written, so the destination may be the source register.
        uint32_t v[4] = {0, 0, 0, kOneBits};
        for (uint32_t c = 0; c < components; ++c) v[c] = (*data)[byte / 4 + c];
        for (uint32_t c = 0; c < 4; ++c) {
            if (sel[c] == 6) return Fail("vertex fetch destination select 6");
            if (sel[c] == 7) continue;
            lanes_[l].regs[dstGpr][c] = sel[c] <= 3 ? v[sel[c]] : sel[c] == 4 ? 0 : kOneBits;
        }
    }
    return true;
}

// Hands each running lane's coordinates to the texture function and distributes its four results
// by the destination selects. No filtering or addressing is done here; the function sees the
// instruction, resource and sampler numbers.
bool Machine::TextureFetch(const uint32_t* w) {
    const uint32_t op = Field(IsaField::TEX_TEX_INST, w);
    if (!texture_) return Fail(Format("texture instruction %u without a texture function", op));
    const uint32_t srcGpr = Field(IsaField::TEX_SRC_GPR, w);
    const uint32_t dstGpr = Field(IsaField::TEX_DST_GPR, w);
    if (Field(IsaField::TEX_SRC_REL, w) != 0 || Field(IsaField::TEX_DST_REL, w) != 0) {
        return Fail("relative texture registers are not emulated");
    }
    const uint32_t srcSel[4] = {Field(IsaField::TEX_SRC_SEL_X, w), Field(IsaField::TEX_SRC_SEL_Y, w),
                                Field(IsaField::TEX_SRC_SEL_Z, w), Field(IsaField::TEX_SRC_SEL_W, w)};
    const uint32_t dstSel[4] = {Field(IsaField::TEX_DST_SEL_X, w), Field(IsaField::TEX_DST_SEL_Y, w),
                                Field(IsaField::TEX_DST_SEL_Z, w), Field(IsaField::TEX_DST_SEL_W, w)};
    for (int l = 0; l < kLanes; ++l) {
        if (!Active(l)) continue;
        TextureRequest req;
        req.texInst = op;
        req.resource = Field(IsaField::TEX_RESOURCE_ID, w);
        req.sampler = Field(IsaField::TEX_SAMPLER_ID, w);
        req.lane = l;
        for (uint32_t c = 0; c < 4; ++c) {
            // Both 6 and 7 are refused here: select 7 means "leave unchanged", which makes sense
            // for a destination but not for a coordinate.
            if (srcSel[c] >= 6) return Fail(Format("texture coordinate select %u", srcSel[c]));
            // Coordinates are passed as raw bits and copied before the results are stored, so
            // source and destination may be the same register.
            req.coord[c] = srcSel[c] <= 3 ? lanes_[l].regs[srcGpr][srcSel[c]] : srcSel[c] == 4 ? 0 : kOneBits;
        }
        uint32_t out[4] = {0, 0, 0, 0};
        // A false return ends the run, and lanes served earlier keep the results already written
        // to them.
        if (!texture_(req, out)) return Fail(Format("the texture function refused instruction %u", op));
        for (uint32_t c = 0; c < 4; ++c) {
            if (dstSel[c] == 6) return Fail("texture destination select 6");
            if (dstSel[c] == 7) continue;
            lanes_[l].regs[dstGpr][c] = dstSel[c] <= 3 ? out[dstSel[c]] : dstSel[c] == 4 ? 0 : kOneBits;
        }
    }
    return true;
}

// The fetch-clause form of a scratch read. It sees the same per-lane cells that ScratchWrite
// fills, with destination selects instead of a mask.
bool Machine::ScratchRead(const uint32_t* w) {
    const uint32_t base = Field(IsaField::MEM_READ_ARRAY_BASE, w);
    const bool indexed = Field(IsaField::MEM_READ_INDEXED, w) != 0;
    const uint32_t srcGpr = Field(IsaField::MEM_READ_SRC_GPR, w);
    const uint32_t srcSel = Field(IsaField::MEM_READ_SRC_SEL_X, w);
    const uint32_t dstGpr = Field(IsaField::MEM_READ_DST_GPR, w);
    const uint32_t burst = Field(IsaField::MEM_READ_BURST_COUNT, w);
    const uint32_t sel[4] = {Field(IsaField::MEM_READ_DST_SEL_X, w), Field(IsaField::MEM_READ_DST_SEL_Y, w),
                             Field(IsaField::MEM_READ_DST_SEL_Z, w), Field(IsaField::MEM_READ_DST_SEL_W, w)};
    if (Field(IsaField::MEM_READ_SRC_REL, w) != 0 || Field(IsaField::MEM_READ_DST_REL, w) != 0) {
        return Fail("relative scratch reads are not emulated");
    }
    if (dstGpr + burst >= kRegisterCount) return Fail("scratch read runs past R127");
    for (int l = 0; l < kLanes; ++l) {
        if (!Active(l)) continue;
        Lane& lane = lanes_[l];
        // Fixed before the burst loop, since the burst may overwrite the register that holds the
        // index.
        int64_t address = base;
        if (indexed) address += static_cast<int32_t>(lane.regs[srcGpr][srcSel]);
        for (uint32_t i = 0; i <= burst; ++i) {
            const int64_t at = address + i;
            if (at < 0 || at >= kScratchLimit)
                return Fail(Format("scratch address %lld out of range", static_cast<long long>(at)));
            // Looked up with find so that reading creates no cell; a missing one gives kPoison in
            // all four components.
            auto it = lane.scratch.find(static_cast<uint32_t>(at));
            uint32_t v[4] = {kPoison, kPoison, kPoison, kPoison};
            if (it != lane.scratch.end()) std::memcpy(v, it->second.data(), sizeof v);
            for (uint32_t c = 0; c < 4; ++c) {
                if (sel[c] == 6) return Fail("scratch read destination select 6");
                if (sel[c] == 7) continue;
                lane.regs[dstGpr + i][c] = sel[c] <= 3 ? v[sel[c]] : sel[c] == 4 ? 0 : kOneBits;
            }
        }
    }
    return true;
}

} // namespace tevcl::emu
