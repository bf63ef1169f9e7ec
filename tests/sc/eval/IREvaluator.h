// The reference IR evaluator of the test tree: runs the IR of a program
// graph on given inputs and answers what each register holds and what the
// program exported, so tests check what translated or rewritten code
// computes rather than how it looks.
//
// Values: every register channel is a 32-bit pattern, read as an IEEE
// single for float opcodes and as a two's-complement or unsigned integer
// for integer opcodes; a channel never written is undefined, and reading it
// is an error the evaluator records. A temporary (type R) never written
// reads the graph's default of each channel (defaultKinds: 1 zero, 2 one,
// 0 undefined), the value SSA construction gives such a read.
//
// One instruction: each source is read through its swizzle (bytes 0-3 a
// component, 4 nothing, 5 the constant 0.0, 6 the constant 1.0), then its
// absolute value, then its negation (the sign bit); the opcode computes the
// written channels (mask byte 0) from the sources' same channels, except
// that an opcode the target runs on the scalar unit computes one value from
// source 1's w lane, source 2's x lane and source 3's z lane, and the
// reductions (dot products, also those adding source 3's next lane to two
// or three products, and the eight-source form whose pair p multiplies
// lane p of its two factors) one value from whole vectors; a MIX takes each
// lane from the first source that reads in it; the result is
// multiplied by 2^outputScale, clamped to [0, 1] when the clamp is set
// (float opcodes), and written into the mask's channels: byte 0 the value,
// 2 the constant 0.0, 3 the constant 1.0, 1 the channel unchanged (or, with
// the prior-value flag, the channel of the last source's value).
//
// Three readings of the same IR:
// - Registers (before SSA): registers are told apart by their register
//   objects (the binding of the IL translation); an operand without one is
//   found through the graph's register table by type and number;
// - SSA: a source that names its defining instruction reads that
//   instruction's result; entering a block evaluates its phis, all at once,
//   with the operand of the edge taken (at a subroutine entry, the operand
//   of the calling site);
// - Allocated (after out-of-SSA): every instruction writes the register its
//   destination names (type, number) and a source reads the register of its
//   definition; phis do nothing.
//
// Inputs come in as hardware inputs (IR_LOAD_TEMP of P registers), pixel
// inputs (IR_LOAD_INTERP, by the register type and number it loads) and
// vertex inputs (IR_LOAD_VERTEX, by index); SetInput gives the value of a
// load by its destination register instead, and the unknown channels of
// an IR_LOAD_CONST (a constant register). Interpolation through the
// barycentric registers of kind 11 is exact: INTERP_XY and INTERP_ZW of
// parameter p give x, y (z, w) of the pixel input numbered p, and the
// barycentric loads give 0.0 unless set. Fetches, buffer and memory reads
// go to a callback the test supplies; without one they are errors. Output
// allocations (IR_ALLOC_POS, IR_ALLOC_COLOR, IR_ALLOC_INTERP) order exports
// and compute nothing.
//
// Control flow: Run walks the blocks from ENTRY along their first
// successor. An IF_HEADER takes the branch `ifChoice` names for it (0
// first, 1 second), else the one its condition decides. A LOOP_HEADER
// enters its body `trips` times when the map names it, else until the body
// leaves through a BREAK; the count starts again whenever the loop is
// entered from outside. A CALL block runs its subroutine and returns after
// it. The walk ends at EXIT; a walk longer than `maxSteps` blocks is an
// error (a loop that never breaks).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sc {
class Block;
class CallBlock;
class CFG;
class Compiler;
class IRInst;
class VRegInfo;
} // namespace sc

namespace sc::eval {

struct Value {
    uint32_t bits[4] = {};
    bool defined[4] = {};

    static Value Floats(float x, float y, float z, float w);
    static Value Float(float v) { return Floats(v, v, v, v); }
    static Value Ints(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    static Value Int(uint32_t v) { return Ints(v, v, v, v); }
    float F(uint32_t c) const;
    int32_t I(uint32_t c) const { return static_cast<int32_t>(bits[c]); }
    uint32_t U(uint32_t c) const { return bits[c]; }
    bool AllDefined() const { return defined[0] && defined[1] && defined[2] && defined[3]; }
    std::string Text() const; // "(1, 2.5, -, 0x7fc00000)"
};

// What a memory-like instruction (fetch, buffer load, texture operation,
// load, store) yields: sources[k] is source k as read (k from 1); answers
// false when the test has no model for it.
using MemoryModel = std::function<bool(const IRInst* inst, const std::vector<Value>& sources, Value* out)>;

enum class Reading { Registers, SSA, Allocated };

// A register by (type, number).
using RegKey = std::pair<uint32_t, int32_t>;

// What a run produced: the exported channels of every output register (an
// unexported channel is undefined), whether a kill fired, the blocks in
// the order run and whether the walk reached EXIT.
struct Outcome {
    std::map<RegKey, Value> outputs;
    bool killed = false;
    std::vector<uint32_t> path;
    bool finished = false;

    // "out10[0]=(1.000000,_,...) killed": every output's exported channels.
    std::string Text() const;
};

class IREvaluator {
public:
    explicit IREvaluator(Compiler* compiler, Reading reading = Reading::Registers);

    // ---- Inputs. ----
    void SetHardwareInput(int32_t number, const Value& v) { hardwareInputs_[number] = v; }
    void SetPixelInput(uint32_t type, int32_t number, const Value& v) { pixelInputs_[{type, number}] = v; }
    void SetVertexInput(int32_t index, const Value& v) { vertexInputs_[index] = v; }
    // The value a load writing register (type, number) yields, and the
    // unknown channels of a constant load of that register.
    void SetInput(uint32_t type, int32_t number, const Value& v) { inputs_[{type, number}] = v; }
    // Presets a register (by object) before the run.
    void SetRegister(const VRegInfo* reg, const Value& v) { registers_[reg] = v; }
    void SetRegister(uint32_t type, int32_t number, const Value& v);
    // The loop counter an IR_LOOP_INDEX reads.
    void SetLoopCounter(uint32_t v) { loopCounter_ = v; }
    MemoryModel memory;

    // ---- The path. ----
    std::map<const Block*, uint32_t> ifChoice;
    std::map<const Block*, uint32_t> trips;
    uint32_t maxSteps = 100000;

    // ---- Running. ----
    // The whole program from ENTRY; false when an error was recorded.
    bool Run();
    // One instruction; false on an error.
    bool Execute(const IRInst* inst);
    // The instructions of one block, in order (phis are taken on entry).
    bool ExecuteBlock(const Block* block);
    // Whether a condition (IR_CMP1D, IR_CMP1S, IR_CMP2) holds on the
    // values as they stand.
    bool ConditionHolds(const IRInst* cmp);

    // ---- Results. ----
    Value Read(const VRegInfo* reg) const;
    // By (type, number): the register table's register, else the loose one;
    // in the allocated reading the physical register of that name.
    Value Read(uint32_t type, int32_t number) const;
    // An instruction's result after its last execution (all four channels
    // of its destination register).
    Value Result(const IRInst* inst) const;
    const Outcome& Summary() const { return outcome_; }
    const std::vector<std::string>& Errors() const { return errors_; }
    std::string ErrorText() const;

private:
    const VRegInfo* RegisterOf(const IRInst* inst, uint32_t k) const;
    // Source k's register value before its selectors and modifiers.
    Value Base(const IRInst* inst, uint32_t k) const;
    Value ReadSource(const IRInst* inst, uint32_t k, uint32_t neededLanes);
    bool Compute(const IRInst* inst, Value* out);
    bool Kill(const IRInst* inst);
    void Write(const IRInst* inst, const Value& result);
    void RecordOutput(const IRInst* inst, const Value& v);
    void EnterPhis(const Block* block, const Block* from);
    const Block* Next(const Block* block, const Block* from, const Block** edge);
    void Error(const IRInst* inst, const std::string& what);

    Compiler* compiler_;
    CFG* graph_;
    Reading reading_;
    std::map<const VRegInfo*, Value> registers_;
    std::map<RegKey, Value> looseRegisters_;
    std::map<RegKey, Value> allocated_;
    std::map<const IRInst*, Value> results_;
    std::map<int32_t, Value> hardwareInputs_;
    std::map<RegKey, Value> pixelInputs_;
    std::map<int32_t, Value> vertexInputs_;
    std::map<RegKey, Value> inputs_;
    uint32_t loopCounter_ = 0;
    // Walk state: the calls being run, innermost last, and each loop's
    // iterations since it was entered.
    std::vector<const CallBlock*> calls_;
    std::map<const Block*, uint32_t> iterations_;
    Outcome outcome_;
    std::vector<std::string> errors_;
};

// Float bits, for building and comparing values.
uint32_t FloatBits(float f);
float BitsFloat(uint32_t b);

} // namespace sc::eval
