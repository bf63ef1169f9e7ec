// Kernels compiled end to end by tevclCompile, run on the machine-code
// emulator on four lanes with different inputs, against the reference IR
// evaluator on the IR the same IL text translates to. A compiler that
// writes well-formed but wrong code fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "include/tevcl.h"
#include "sc/core/ShaderInfo.h"
#include "sc/pipeline/CompilePipeline.h"
#include "sc/targets/Target.h"
#include "src/cl/lib/DisassemblyDriver.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/ProgramInfo.h"
#include "tests/sc/graph/TranslationTestSupport.h"
#include "tests/sc/sched/AllocationChecker.h"
#include "tests/support/emu/Machine.h"
#include "tools/disasm/Disassembler.h"
#include "tools/kernelgen/KernelGen.h"

namespace sc {
namespace {

using eval::Value;

constexpr uint32_t kRegTypeEP = 6;
constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypePIVO = 0x29;
constexpr uint32_t kRegTypeG = 79; // global memory
constexpr uint32_t kInputs = 4;
constexpr uint32_t kOutputs = 4;
// Outputs o0..o3 (colours of a pixel program, generic outputs of a vertex
// program; a test may compare more, up to kMaxOutputs) and, in the last
// slot, a vertex program's position.
constexpr uint32_t kMaxOutputs = 128;
constexpr uint32_t kPosition = kMaxOutputs;
constexpr uint32_t kSlots = kMaxOutputs + 1;

std::string SlotName(uint32_t k) { return k == kPosition ? std::string("pos") : "o" + std::to_string(k); }

// The inputs v0..v3 of each lane: different per lane and per channel.
float DefaultInput(int lane, uint32_t v, uint32_t c) {
    static const float kBase[4] = {1.5f, -0.75f, 2.25f, 0.625f};
    return kBase[(v + c) % 4] * static_cast<float>(lane + 1) + static_cast<float>(v) * 0.5f - static_cast<float>(c);
}

// What one lane exported: output k's four channels, or why there is none.
struct LaneResult {
    bool exported[kSlots] = {};
    uint32_t bits[kSlots][4] = {};
};

// The IL numbers of the vertex inputs a program declares, in order.
std::vector<uint32_t> DeclaredVertexInputs(const std::string& il) {
    static const std::regex kDecl(R"(^dcl_input\w*(\([^)]*\))? v(\d+))");
    std::vector<uint32_t> out;
    std::istringstream in(il);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, kDecl)) out.push_back(static_cast<uint32_t>(std::stoul(m[2])));
    }
    return out;
}

// The value of a program-information register of an encoding, or `absent`.
uint32_t ProgInfoValue(const tevcl::ImageEncoding& e, uint32_t reg, uint32_t absent) {
    for (uint32_t i = 0; e.progInfo.data != nullptr && i < e.progInfo.count; ++i)
        if (e.progInfo.data[i].first == reg) return e.progInfo.data[i].second;
    return absent;
}

using eval::BitsFloat;
using eval::FloatBits;

// Same value: equal bits, or both NaN, or within one ulp for the opcodes that
// round their own way.
bool Close(uint32_t a, uint32_t b, bool loose) {
    if (a == b) return true;
    const float fa = BitsFloat(a), fb = BitsFloat(b);
    if (std::isnan(fa) && std::isnan(fb)) return true;
    if (!loose) return false;
    const int64_t d = static_cast<int64_t>(static_cast<int32_t>(a)) - static_cast<int32_t>(b);
    return (a >> 31) == (b >> 31) && d >= -1 && d <= 1;
}

// The clause rules on the listing of the compiled code: an ALU clause holds
// at most 32 instruction groups and 128 slots (literals included), a fetch
// clause at most 8 fetches. Values kept in clause temporaries are checked by
// the emulator, which clears those registers at every clause start.
std::string gListing;
void CollectListing(const char* text) { gListing += text; }

std::string CheckClauseListing(const std::string& listing) {
    static const std::regex kAlu(R"(^\s*\d+ ALU\w*: ADDR\(\d+\) CNT\((\d+)\))");
    static const std::regex kFetch(R"(^\s*\d+ (TEX|VTX\w*): ADDR\(\d+\) CNT\((\d+)\))");
    static const std::regex kCf(R"(^\s*\d\d [A-Z_]+)");
    static const std::regex kGroup(R"(^\s+\d+\s+[xyzwt]: )");
    std::string problems;
    std::istringstream in(listing);
    std::string line;
    bool inAlu = false;
    int groups = 0;
    auto close = [&] {
        if (inAlu && groups > 32) problems += "an ALU clause of " + std::to_string(groups) + " groups\n";
        inAlu = false;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (std::regex_search(line, m, kAlu)) {
            close();
            inAlu = true;
            groups = 0;
            if (std::stoi(m[1]) > 128) problems += "an ALU clause of " + m[1].str() + " slots\n";
        } else if (std::regex_search(line, m, kFetch)) {
            close();
            if (std::stoi(m[2]) > 8) problems += "a fetch clause of " + m[2].str() + " fetches\n";
        } else if (std::regex_search(line, kGroup)) {
            groups += inAlu ? 1 : 0;
        } else if (std::regex_search(line, kCf) || line.find("END_OF_PROGRAM") != std::string::npos) {
            close();
        }
    }
    close();
    return problems;
}

// The allocator's checker on every compiled program: what each read reads
// is recorded before allocation and found in its register after it.
struct AllocationCheck {
    std::unique_ptr<test::AllocationChecker> checker;
    std::vector<std::string> problems;
    uint32_t programs = 0;
};
AllocationCheck gAllocation;

// An option the compile of a test turns on before scheduling (-1: none),
// and the IF_HEADERs that reach emission in the counter form.
int gForcedOption = -1;
uint32_t gCounterFormIfs = 0;

void ObserveAllocation(Compiler* c, PipelineStep step, uint32_t, void*) {
    CFG* graph = static_cast<CFG*>(c->cfg);
    if (step == PipelineStep::ScheduleInstructions && gForcedOption >= 0)
        c->SetOption(static_cast<uint32_t>(gForcedOption));
    if (step == PipelineStep::Emit)
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            gCounterFormIfs += b->IsIfHeader() && (b->flags & kBlockIfStructure) != 0 ? 1u : 0u;
    if (step == PipelineStep::AllocateRegisters) {
        gAllocation.checker = std::make_unique<test::AllocationChecker>(graph, graph->TotalRegisterCount());
        gAllocation.checker->Snapshot();
    } else if (step == PipelineStep::RemapKConstants && gAllocation.checker != nullptr) {
        for (const std::string& p :
             gAllocation.checker->Run([graph](const IRInst* i) { return graph->GetAllocatedDestRegister(i); }))
            gAllocation.problems.push_back(p);
        gAllocation.checker.reset();
        ++gAllocation.programs;
    }
}

// Why a program of this text cannot compile yet, empty when it compiles: a
// stage it needs is not built (fatal error 13 or 14 of the core, or the
// core's refusal of an IL instruction it cannot expand, result 4).
std::string MissingStageFor(const char* text) {
    void* image = nullptr;
    const tevclResult r = tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, text, 7);
    const std::string message = tevclGetErrorString();
    tevclFreeImage(image);
    if (r == 0) return std::string();
    for (const char* code : {"(core result 4)", "(core result 13)", "(core result 14)"})
        if (message.find(code) != std::string::npos) return "a stage of the pipeline is not built yet: " + message;
    return std::string();
}

// A pixel program that reads an interpolant and exports it needs the
// unified input lowering and the clause assembler's exports; until both are
// built the kernels below are skipped.
std::string MissingStage() {
    static const std::string why =
        MissingStageFor("il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_output_generic o0\nmov o0, v0\nend\n");
    return why;
}

// A constant-buffer load reads cb0 at the index of its second source.
bool ReadConstantBuffer0(const std::vector<uint32_t>& cb0, const IRInst* inst, const std::vector<Value>& sources,
                         Value* out) {
    if (inst->Opcode() != Op(IROp::CB_LOAD) || sources.size() < 3) return false;
    const size_t at = static_cast<size_t>(sources[2].bits[0]) * 4;
    if (at + 4 > cb0.size()) return false;
    *out = Value::Ints(cb0[at], cb0[at + 1], cb0[at + 2], cb0[at + 3]);
    return true;
}

// What a run of the evaluator exported: colours, a vertex program's generic
// outputs and its position.
void CollectExports(const CFG* graph, const eval::IREvaluator& e, LaneResult* lane, uint32_t outputs = kOutputs) {
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next()) {
            if (i->Opcode() != Op(IROp::EXPORT_V)) continue;
            const uint32_t type = i->GetOperand(0)->type;
            if (type != kRegTypeEC && type != kRegTypePIVO && type != kRegTypeEP) continue;
            const auto k = type == kRegTypeEP ? kPosition : static_cast<uint32_t>(i->GetOperand(0)->number);
            if (k >= outputs && k != kPosition) continue;
            const Value r = e.Result(i);
            lane->exported[k] = true;
            for (uint32_t c = 0; c < 4; ++c) lane->bits[k][c] = r.bits[c];
        }
}

class CompileEndToEnd : public translation_test::TranslationTest {
protected:
    // Input v of a lane, channel c; and the dwords of constant buffer 0.
    float InputOf(int lane, uint32_t v, uint32_t c) const { return input_(lane, v, c); }
    std::function<float(int, uint32_t, uint32_t)> input_ = &DefaultInput;
    // Inputs v0..v(inputNumbers_ - 1) are given to the evaluator.
    uint32_t inputNumbers_ = kInputs;
    // Constant buffer 0: three constants unless a test sets its own.
    std::vector<uint32_t> cb0_ = {FloatBits(0.5f),   FloatBits(-2.0f),  FloatBits(1.25f),  FloatBits(3.0f),
                                  FloatBits(-0.75f), FloatBits(4.0f),   FloatBits(0.125f), FloatBits(-1.5f),
                                  FloatBits(2.5f),   FloatBits(-3.25f), FloatBits(0.0f),   FloatBits(6.0f)};
    // What a texture fetch returns for its four coordinates (none: fetches
    // are errors).
    std::function<void(const uint32_t coord[4], uint32_t out[4])> texel_;

    void SetUp() override {
        TranslationTest::SetUp();
        const std::string why = MissingStage();
        if (!why.empty()) GTEST_SKIP() << why;
    }

    // Global memory before a compute program runs, and after it on the
    // evaluator (lane after lane) and on the emulator (lanes in lockstep):
    // kernels write only where no other lane reads.
    std::map<uint32_t, uint32_t> globalIn_, globalWant_, globalGot_;
    static uint32_t ThreadId(int lane) { return static_cast<uint32_t>(lane); }

    // The reference: the IL's IR on the evaluator, lane by lane.
    std::vector<LaneResult> Reference(const std::string& il) {
        std::vector<LaneResult> lanes(tevcl::emu::kLanes);
        globalWant_ = globalIn_;
        // Every integer constant slot is free, as the compile's context
        // gives them: a while loop takes one for its control register.
        if (Target* t = CurrentTarget(compiler()))
            for (uint32_t i = 0; i < kConstantSlots; ++i) t->intSlotMap.Set(i);
        if (const uint32_t code = Translate(il); code != 0u) {
            ADD_FAILURE() << "does not translate (fatal error " << code << "):\n" << il;
            return lanes;
        }
        for (int lane = 0; lane < tevcl::emu::kLanes; ++lane) {
            eval::IREvaluator e(compiler());
            // Texture fetches return the test's texel; constant-buffer loads
            // read cb0 at the index of their second source; global memory is
            // one store of dwords for all lanes; stores and loads of an
            // indexed temporary array use the lane's own scratch, by the index
            // of their second source.
            std::map<uint32_t, Value> scratch;
            e.memory = [this, &scratch](const IRInst* inst, const std::vector<Value>& sources, Value* out) {
                if (texel_ && (inst->OpClass() == 36 || inst->OpClass() == 37) && sources.size() >= 2) {
                    texel_(sources[1].bits, out->bits);
                    for (bool& d : out->defined) d = true;
                    return true;
                }
                if (sources.size() < 3) return false;
                // Global memory, in dwords: a load reads four from its index,
                // a store writes its written channels there.
                const uint32_t at = sources[2].bits[0];
                if (inst->Opcode() == Op(IROp::LOAD) && inst->GetOperand(1)->type == kRegTypeG) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        auto it = globalWant_.find(at + c);
                        out->bits[c] = it == globalWant_.end() ? tevcl::emu::kPoison : it->second;
                        out->defined[c] = true;
                    }
                    return true;
                }
                if (inst->Opcode() == Op(IROp::STORE) && inst->GetOperand(0)->type == kRegTypeG) {
                    for (uint32_t c = 0; c < 4; ++c)
                        if (inst->WritesChannel(c)) globalWant_[at + c] = sources[1].bits[c];
                    *out = sources[1];
                    return true;
                }
                if (inst->Opcode() == Op(IROp::STORE)) {
                    Value& slot = scratch[sources[2].bits[0]];
                    for (uint32_t c = 0; c < 4; ++c)
                        if (inst->GetOperand(0)->Byte(c) == 0) {
                            slot.bits[c] = sources[1].bits[c];
                            slot.defined[c] = sources[1].defined[c];
                        }
                    *out = slot;
                    return true;
                }
                if (inst->Opcode() == Op(IROp::LOAD)) {
                    const auto found = scratch.find(sources[2].bits[0]);
                    if (found == scratch.end()) return false;
                    *out = found->second;
                    return true;
                }
                return ReadConstantBuffer0(cb0_, inst, sources, out);
            };
            // A compute program's thread input: the thread's id in x.
            e.SetHardwareInput(0, Value::Ints(ThreadId(lane), ThreadId(lane), 0, 0));
            for (uint32_t v = 0; v < inputNumbers_; ++v) {
                const Value in =
                    Value::Floats(InputOf(lane, v, 0), InputOf(lane, v, 1), InputOf(lane, v, 2), InputOf(lane, v, 3));
                e.SetPixelInput(kRegTypePIVO, static_cast<int32_t>(v), in);
                e.SetVertexInput(static_cast<int32_t>(v), in);
            }
            if (!RunEvaluator(e)) return lanes;
            CollectExports(graph, e, &lanes[lane], outputs_);
        }
        return lanes;
    }

    // The compiled image on the emulator, lane by lane; empty on a failure
    // (reported), or with `stop` set to the message of a failed compile.
    std::vector<LaneResult> Compiled(const std::string& il, uint32_t target, std::string* stop) {
        void* image = CompileChecked(il, target, stop);
        if (image == nullptr) return {};
        std::vector<LaneResult> lanes = Emulate(image, il, target);
        tevclFreeImage(image);
        return lanes;
    }

    // The image of a compile whose allocation the checker passed (failures
    // reported), or null with `stop` set to the message of a failed
    // compile. The observer (the checker's when null) sees every step.
    void* CompileChecked(const std::string& il, uint32_t target, std::string* stop, PipelineObserver observer = nullptr,
                         void* user = nullptr) {
        void* image = nullptr;
        gAllocation = AllocationCheck{};
        SetPipelineObserverForTests(observer != nullptr ? observer : &ObserveAllocation, user);
        const tevclResult r = tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, il.c_str(), target);
        SetPipelineObserverForTests(nullptr, nullptr);
        EXPECT_EQ(gAllocation.programs, r == 0 || r == 10 ? 1u : gAllocation.programs) << "target " << target;
        for (const std::string& p : gAllocation.problems) ADD_FAILURE() << "target " << target << ": " << p;
        if (r != 0 && r != 10) {
            *stop = std::to_string(r) + ": " + tevclGetErrorString();
            tevclFreeImage(image);
            return nullptr;
        }
        return image;
    }

    // The image (compiled from il) on the emulator, lane by lane, with the
    // inputs and constants set now; empty on a failure (reported).
    std::vector<LaneResult> Emulate(void* image, const std::string& il, uint32_t target) {
        std::vector<LaneResult> lanes;
        tevcl::EncodingList list;
        if (!tevcl::UnpackBinary(list, image)) {
            ADD_FAILURE() << "the image does not unpack";
            return lanes;
        }
        const tevcl::ImageEncoding* code = nullptr;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].machine != 5 && list[i].machine != 6) code = &list[i];
        EXPECT_NE(code, nullptr) << "no machine-code encoding";
        if (code == nullptr) return lanes;
        std::unique_ptr<ShaderInfo> info =
            tevcl::AllocShaderInfo(256, static_cast<tevcl::ImageProgramType>(code->programType), code->codeSize, true,
                                   code->progInfo.data, code->progInfo.data != nullptr ? code->progInfo.count : 0);
        tevcl::emu::Machine m;
        std::string error;
        if (!m.LoadEncoding(*code, &error)) {
            ADD_FAILURE() << error;
            return lanes;
        }
        const bool vertex = code->programType == static_cast<uint32_t>(tevcl::ImageProgramType::Vertex);
        auto setInput = [&](uint32_t reg, uint32_t v) {
            for (int lane = 0; lane < tevcl::emu::kLanes; ++lane)
                m.SetRegisterFloat(lane, reg, InputOf(lane, v, 0), InputOf(lane, v, 1), InputOf(lane, v, 2),
                                   InputOf(lane, v, 3));
        };
        if (vertex) {
            // The fetch shader leaves IL input i in the register the vertex
            // semantic register i names (one below it), for every input the
            // mask leaves clear; a record names only a declared input.
            const std::vector<uint32_t> declared = DeclaredVertexInputs(il);
            const uint32_t mask = ProgInfoValue(*code, 0xA238, 0xFFFFFFFFu);
            std::set<uint32_t> registers;
            for (uint32_t i = 0; i < 32; ++i) {
                if ((mask >> i & 1u) != 0) continue;
                const uint32_t reg = ProgInfoValue(*code, 0xA0E0 + i, 0) + 1;
                EXPECT_NE(std::find(declared.begin(), declared.end(), i), declared.end())
                    << "target " << target << ": a record of undeclared input v" << i;
                EXPECT_TRUE(registers.insert(reg).second) << "target " << target << ": two inputs in register " << reg;
                if (i < kInputs) setInput(reg, i);
            }
        } else {
            // Each input record names the register of IL input v(usage index);
            // only the records below the interpolant count are interpolated.
            const uint32_t inputs = info->Word(pixel_siw::InputCount);
            const uint32_t interpolants = ProgInfoValue(*code, 0xA1B3, 0) & 0x3Fu;
            EXPECT_LE(interpolants, inputs) << "target " << target << ": interpolants without a record";
            for (uint32_t i = 0; i < interpolants && i < inputs && i < pixel_siw::InputCapacity; ++i) {
                const uint32_t first = info->Word(pixel_siw::Inputs + i * pixel_siw::InputRecordWords);
                setInput(first >> 16 & 0xFF, first >> 8 & 0xFF);
            }
        }
        if (!cb0_.empty()) m.SetConstantBuffer(0, cb0_);
        if (texel_)
            m.SetTextureFunction([this](const tevcl::emu::TextureRequest& r, uint32_t out[4]) {
                texel_(r.coord, out);
                return true;
            });
        if (code->programType == static_cast<uint32_t>(tevcl::ImageProgramType::Compute)) {
            for (int lane = 0; lane < tevcl::emu::kLanes; ++lane)
                for (uint32_t c = 0; c < 4; ++c) m.SetRegister(lane, 0, c, c < 2 ? ThreadId(lane) : 0u);
        }
        for (const auto& [address, dword] : globalIn_) m.SetGlobalMemory(address, {dword});
        gListing.clear();
        if (vertex) {
            // The library lists only pixel and compute programs; the
            // disassembler itself lists vertex programs.
            info->SetWord(siw::CodeLen, code->codeSize);
            for (uint32_t w : {vertex_siw::EndCf, vertex_siw::EndAlu, vertex_siw::EndFetch})
                info->SetWord(w, code->codeSize / 8);
            info->SetWord(siw::GprCount, 128 - info->Word(siw::ClauseTempCount));
            info->code = code->code;
            tevcl::DisasmCallbacks callbacks;
            callbacks.line = [](void*, const char* prefix, const char* text, uint32_t) {
                if (prefix != nullptr) gListing += prefix;
                if (text != nullptr) gListing += text;
            };
            EXPECT_EQ(tevcl::DisassembleShader(nullptr, info.get(), code->code, tevcl::CoreShaderType::Vertex,
                                               tevcl::ChipLetterForMachine(code->machine), &callbacks),
                      0u)
                << "target " << target;
        } else {
            EXPECT_EQ(tevclDisassembleImage(image, &CollectListing), TEVCL_OK) << "target " << target;
        }
        EXPECT_EQ(CheckClauseListing(gListing), "") << "target " << target << "\n" << gListing;
        const tevcl::emu::RunResult run = m.Run();
        EXPECT_TRUE(run.ok) << "target " << target << ": " << run.message << "\n" << gListing;
        if (run.ok) {
            globalGot_ = m.GlobalMemory();
            lanes.resize(tevcl::emu::kLanes);
            auto take = [&](uint32_t k, const tevcl::emu::ExportSlot* s, int lane) {
                if (s == nullptr) return;
                lanes[lane].exported[k] = true;
                for (uint32_t c = 0; c < 4; ++c)
                    lanes[lane].bits[k][c] = s->written[c] ? s->bits[c] : tevcl::emu::kPoison;
            };
            for (int lane = 0; lane < tevcl::emu::kLanes; ++lane) {
                if (!vertex) {
                    for (uint32_t k = 0; k < outputs_; ++k)
                        take(k, m.Export(tevcl::emu::ExportType::Pixel, k, lane), lane);
                    continue;
                }
                take(kPosition, m.Export(tevcl::emu::ExportType::Position, 60, lane), lane);
                // Parameter j carries the output whose semantic index the
                // export record j gives (one less, in its high nibble); a
                // program without records exports one masked parameter.
                const uint32_t records = std::min(ProgInfoValue(*code, 0x8000000Cu, 0), 4u * 10);
                for (uint32_t j = 0; j < records; ++j) {
                    const uint32_t byte = ProgInfoValue(*code, 0xA185 + j / 4, 0) >> (8 * (j % 4)) & 0xFFu;
                    const tevcl::emu::ExportSlot* s = m.Export(tevcl::emu::ExportType::Parameter, j, lane);
                    if (s == nullptr) continue;
                    const uint32_t k = ((byte >> 4) + 1) & 0xFu;
                    if (k < kOutputs) take(k, s, lane);
                }
            }
            if (inspect_) inspect_(m, *code);
        }
        return lanes;
    }

    // Outputs compared (pixel programs; a vertex program's records name
    // the first kOutputs apart), and what a test reads from the machine
    // after a run besides.
    uint32_t outputs_ = kOutputs;
    std::function<void(const tevcl::emu::Machine&, const tevcl::ImageEncoding&)> inspect_;

    // The reference's exports of the last Check, for tests that also read them.
    std::vector<LaneResult> reference_;

    void Check(const std::string& il, uint32_t target, bool loose = false) {
        const std::vector<LaneResult> want = Reference(il);
        reference_ = want;
        std::string stop;
        const std::vector<LaneResult> got = Compiled(il, target, &stop);
        if (!stop.empty()) {
            ADD_FAILURE() << "target " << target << ": " << stop;
            return;
        }
        if (got.empty()) return;
        // Every dword of global memory, written or not.
        for (const auto& [address, dword] : globalWant_) {
            auto it = globalGot_.find(address);
            if (it == globalGot_.end()) {
                ADD_FAILURE() << "target " << target << ": global dword " << address << " not written";
                continue;
            }
            EXPECT_TRUE(Close(it->second, dword, loose))
                << "target " << target << " global dword " << address << ": got " << BitsFloat(it->second) << " (0x"
                << std::hex << it->second << ") want " << BitsFloat(dword) << " (0x" << dword << ")" << std::dec;
        }
        for (const auto& [address, dword] : globalGot_)
            if (globalWant_.count(address) == 0)
                ADD_FAILURE() << "target " << target << ": global dword " << address << " written, 0x" << std::hex
                              << dword << std::dec;
        Compare(got, want, target, loose);
    }

    static void Compare(const std::vector<LaneResult>& got, const std::vector<LaneResult>& want, uint32_t target,
                        bool loose = false) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t lane = 0; lane < got.size(); ++lane)
            for (uint32_t k = 0; k < kSlots; ++k) {
                ASSERT_EQ(got[lane].exported[k], want[lane].exported[k])
                    << "target " << target << " " << SlotName(k) << " lane " << lane;
                if (!want[lane].exported[k]) continue;
                for (uint32_t c = 0; c < 4; ++c)
                    EXPECT_TRUE(Close(got[lane].bits[k][c], want[lane].bits[k][c], loose))
                        << "target " << target << " " << SlotName(k) << "."
                        << "xyzw"[c] << " lane " << lane << ": got " << BitsFloat(got[lane].bits[k][c]) << " want "
                        << BitsFloat(want[lane].bits[k][c]);
            }
    }
};

struct Kernel {
    const char* name;
    const char* body; // after the declarations of v0..v3 and o0
    bool loose;       // transcendental opcodes: within one ulp
};

const char* const kHead =
    "il_ps_2_0\n"
    "dcl_input_interp(linear) v0\n"
    "dcl_input_interp(linear) v1\n"
    "dcl_input_interp(linear) v2\n"
    "dcl_input_interp(linear) v3\n"
    "dcl_output_generic o0\n";

const Kernel kKernels[] = {
    {"add_mul", "add r0, v0, v1\nmul r1, r0, v2\nmov o0, r1\n", false},
    {"mad_swizzle", "mad r0, v0.yzwx, v1.wzyx, v2\nmov o0, r0\n", false},
    {"min_max_neg", "min r0, v0, v1_neg(rgba)\nmax r1, r0, v2.xxyy\nmov o0, r1\n", false},
    {"literals",
     "dcl_literal l0, 0x40000000, 0x3f000000, 0x40400000, 0xbf800000\n"
     "mul r0, v0, l0\nadd r1, r0, l0.wzyx\nmov o0, r1\n",
     false},
    {"saturate", "mul_sat r0, v0, v1\nmov o0, r0\n", false},
    {"partial_writes", "mov r0, v0\nmov r0.y, v1.x\nadd r0.zw, r0, v2\nmov o0, r0\n", false},
    {"dot_products", "dp3 r0, v0, v1\ndp4 r1, v2, v3\nadd r2, r0, r1.yxwz\nmov o0, r2\n", false},
    {"rounding", "frc r0, v0\nflr r1, v1\nround_nearest r2, v2\nadd r3, r0, r1\nadd r3, r3, r2\nmov o0, r3\n", false},
    {"integer",
     "ftoi r0, v0\nftoi r1, v1\niadd r2, r0, r1\nixor r3, r2, r0\nimax r4, r3, r1\nitof r5, r4\n"
     "mov o0, r5\n",
     false},
    {"compare", "ge r0, v0, v1\nand r1, r0, v2\nmov o0, r1\n", false},
    // Shift counts within and past 31 (the hardware takes the low five
    // bits), arithmetic and logical right shifts of negative values.
    {"shifts",
     "dcl_literal l0, 3, 31, 33, -2\nftoi r0, v0\nftoi r1, v1\nishl r2, r0, l0\nishr r3, r1, l0.yxwz\n"
     "ushr r4, r1, l0.zwxy\niadd r5, r2, r3\nixor r5, r5, r4\nitof r6, r5\nmov o0, r6\n",
     false},
    // Constant-buffer reads, one of them through a swizzle, and the same
    // buffer constant read twice.
    {"constant_buffer",
     "dcl_cb cb0[3]\nmad r0, v0, cb0[0], cb0[2].wzyx\nmul r1, r0, cb0[1]\nadd r1, r1, cb0[0].x\nmov o0, r1\n", false},
    {"transcendental", "sqrt r0, v0_abs\nexp r1, v1.x\nadd r2, r0, r1\nmov o0, r2\n", true},
    {"if_else", "ifc_relop(lt) v0.x, v1.x\nmul r0, v0, v2\nelse\nadd r0, v1, v3\nendif\nmov o0, r0\n", false},
    // No lane, or every lane, takes the first branch: the jump over a
    // branch that no lane runs is taken.
    {"if_none_taken", "ifc_relop(lt) v0.x, v0.x\nmul r0, v0, v2\nelse\nadd r0, v1, v3\nendif\nmov o0, r0\n", false},
    {"if_all_taken", "ifc_relop(ge) v0.x, v0.x\nmul r0, v0, v2\nelse\nadd r0, v1, v3\nendif\nmov o0, r0\n", false},
    {"if_partial", "mov r0, v0\nifc_relop(ge) v1.y, v2.y\nmov r0.y, v3.x\nendif\nadd r1, r0, v1\nmov o0, r1\n", false},
    {"if_select", "ifc_relop(lt) v0.x, v1.x\ncmp_relop(gt) r0, v0, v1, v2\nelse\nadd r0, v1, v3\nendif\nmov o0, r0\n",
     false},
    // A select computed before an if is one group writing a channel each;
    // both branches read its channels apart and the whole value is
    // exported after the if: every piece must end up in one register.
    {"select_across_if",
     "dcl_output_generic o1\ncmp_relop(lt) r1, v0, v1, v2\nifc_relop(ge) v0.x, v1.x\nmad r0, r1, v1, v2\nelse\n"
     "max r0, r1, v3\nendif\nmov o0, r0\nmov o1, r1\n",
     false},
    // Two values carried around a loop start from the same value (the
    // registers of the two break conditions): on the entering edge the
    // second phi copy reads the first copy, not a phi not yet defined.
    {"loop_two_breaks",
     "dcl_output_generic o1\ndcl_literal l0, 0.0, 1.0, 3.0, 0.0\nmov r24, l0.xxxx\nmov r3, v1\nmov r0, v3\n"
     "whileloop\nadd r24, r24, l0.yyyy\nbreakc_relop(gt) r24.x, l0.z\nmin r0, v0, r3\n"
     "breakc_relop(ge) v2.y, v1.x\nmin r3, r0, v2\nendloop\nmov o0, r0\nmov o1, r3\n",
     false},
    // A value carried through a loop inside a loop, whose break flag
    // starts undefined: every flag phi of both loops and the inner loop's
    // exit share one register, which holds the flag on every path.
    {"nested_loops",
     "dcl_literal l0, 0.0, 1.0, 3.0, 0.0\nmov r5, v0\nmov r24, l0.xxxx\nwhileloop\nadd r24, r24, l0.yyyy\n"
     "breakc_relop(gt) r24.x, l0.z\nmov r25, l0.xxxx\nwhileloop\nadd r25, r25, l0.yyyy\n"
     "breakc_relop(gt) r25.x, l0.z\nadd r5, r5, v2\nendloop\nendloop\nmov o0, r5\n",
     false},
    // A value carried through a loop in a loop and read only after both
    // (so only phis read its header phis) while another value decides the
    // outer break: the whole web shares one register.
    {"carried_past_two_headers",
     "dcl_literal l0, 0.0, 1.0, 3.0, 0.0\nmov r4, v0\nmov r5, v1\nmov r24, l0.xxxx\nwhileloop\n"
     "add r24, r24, l0.yyyy\nbreakc_relop(gt) r24.x, l0.z\nmov r25, l0.xxxx\nwhileloop\nadd r25, r25, l0.yyyy\n"
     "breakc_relop(gt) r25.x, l0.z\nmul r4, r25, v1\nadd r5, r4, v3\nendloop\nbreakc_relop(ge) v3.z, r5.x\nendloop\n"
     "mov o0, r4\n",
     false},
    {"long_chain",
     "add r0, v0, v1\nmul r1, r0, v2\nmad r2, r1, v3, r0\nmin r3, r2, v1\nmax r4, r3, v0.wzyx\n"
     "add r5, r4, r1\nmul r6, r5, r2\nmad r7, r6, r3, r4\nmov o0, r7\n",
     false},
};

class Kernels : public CompileEndToEnd, public ::testing::WithParamInterface<Kernel> {};

// The same body as a vertex program: o0 is its position, further outputs
// are parameters. It declares the inputs it reads, in order.
std::string VertexProgram(const std::string& body) {
    std::string il = "il_vs_2_0\n";
    static const std::regex kInput(R"(\bv([0-3])(?![0-9]))");
    bool read[kInputs] = {};
    for (auto it = std::sregex_iterator(body.begin(), body.end(), kInput); it != std::sregex_iterator(); ++it)
        read[std::stoul((*it)[1])] = true;
    for (uint32_t v = 0; v < kInputs; ++v)
        if (read[v]) il += "dcl_input_generic v" + std::to_string(v) + "\n";
    return il + "dcl_output_position o0\n" + body + "end\n";
}

TEST_P(Kernels, ComputeWhatTheILComputesOnSol2) {
    Check(std::string(kHead) + GetParam().body + "end\n", 7, GetParam().loose);
}

// The unified chips of every generation compute the same.
TEST_P(Kernels, ComputeWhatTheILComputesOnEveryTarget) {
    for (uint32_t target = 0; target < 8; ++target)
        Check(std::string(kHead) + GetParam().body + "end\n", target, GetParam().loose);
}

TEST_P(Kernels, AsVertexProgramsOnEveryTarget) {
    for (uint32_t target = 0; target < 8; ++target) Check(VertexProgram(GetParam().body), target, GetParam().loose);
}

// Vertex programs with a position and several parameters: each parameter
// must reach the export its output's record names.
const Kernel kVertexKernels[] = {
    {"three_parameters",
     "dcl_output_generic o1\ndcl_output_generic o2\ndcl_output_generic o3\nmad o0, v0, v1, v2\n"
     "mul o1, v1, v2.wzyx\nadd o2, v0, v3\nmov_sat o3, v2\n",
     false},
    // Outputs written out of order, one of them from an input directly.
    {"outputs_out_of_order",
     "dcl_output_generic o1\ndcl_output_generic o2\nmov o2, v3\nmax r0, v0, v1\nmov o0, r0\n"
     "min o1, r0, v2\n",
     false},
    {"parameters_after_a_loop",
     "dcl_output_generic o1\ndcl_literal l0, 0.0, 1.0, 4.0, 0.5\nmov r1, v1\nmov r24, l0.xxxx\nwhileloop\n"
     "add r24, r24, l0.yyyy\nbreakc_relop(ge) r24.x, l0.z\nmad r1, r1, l0.w, v0\nendloop\nmov o0, v0\n"
     "mov o1, r1\n",
     false},
};

class VertexKernels : public CompileEndToEnd, public ::testing::WithParamInterface<Kernel> {};

TEST_P(VertexKernels, ComputeWhatTheILComputesOnEveryTarget) {
    for (uint32_t target = 0; target < 8; ++target) Check(VertexProgram(GetParam().body), target, GetParam().loose);
}

INSTANTIATE_TEST_SUITE_P(Vertex, VertexKernels, ::testing::ValuesIn(kVertexKernels),
                         [](const ::testing::TestParamInfo<Kernel>& i) { return std::string(i.param.name); });

// Programs whose declarations are not the inputs they read, in the order
// they read them: each input must still reach the register its own record
// names, whatever the others do.
const Kernel kInputLayouts[] = {
    // Two of four declared inputs read, the later one first.
    {"vertex_reads_a_subset_backwards",
     "il_vs_2_0\ndcl_input_generic v0\ndcl_input_generic v1\ndcl_input_generic v2\ndcl_input_generic v3\n"
     "dcl_output_position o0\ndcl_output_generic o1\nmul r0, v3, v1.wzyx\nmov o0, r0\nadd o1, v1, v3.yxwz\n",
     false},
    // Declared in a scrambled order and read in another.
    {"vertex_declared_and_read_scrambled",
     "il_vs_2_0\ndcl_input_generic v2\ndcl_input_generic v0\ndcl_input_generic v3\ndcl_input_generic v1\n"
     "dcl_output_position o0\ndcl_output_generic o1\ndcl_output_generic o2\nmov o2, v1\n"
     "mad r0, v2, v0, v1\nmov o0, r0\nsub o1, v0, v2\n",
     false},
    // The last-but-one declared input is never read.
    {"vertex_one_declared_input_unread",
     "il_vs_2_0\ndcl_input_generic v0\ndcl_input_generic v1\ndcl_input_generic v2\ndcl_input_generic v3\n"
     "dcl_output_position o0\ndcl_output_generic o1\nmax r0, v3, v0\nmov o0, r0\nmul o1, v1, v3\n",
     false},
    // No v1 at all: the numbers have a gap.
    {"vertex_gap_in_the_numbers",
     "il_vs_2_0\ndcl_input_generic v0\ndcl_input_generic v2\ndcl_input_generic v3\ndcl_output_position o0\n"
     "dcl_output_generic o1\nadd r0, v2, v3\nmov o0, r0\nmul o1, v0, v2.zzzz\n",
     false},
    // Only some channels of each input read, one of them only in w.
    {"vertex_some_channels_only",
     "il_vs_2_0\ndcl_input_generic v0\ndcl_input_generic v1\ndcl_input_generic v2\ndcl_input_generic v3\n"
     "dcl_output_position o0\ndcl_output_generic o1\nmov r0, v2.wwww\nmov r0.y, v0.y\nadd r0.z, v3.x, v0.z\n"
     "mov o0, r0\nmul o1, v3.yyxx, v2.w\n",
     false},
    // Only the highest declared input read.
    {"vertex_only_the_last_input",
     "il_vs_2_0\ndcl_input_generic v0\ndcl_input_generic v1\ndcl_input_generic v2\ndcl_input_generic v3\n"
     "dcl_output_position o0\nmov o0, v3.wzyx\n",
     false},
    {"pixel_reads_a_subset_backwards",
     "il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_input_interp(linear) v1\ndcl_input_interp(linear) v2\n"
     "dcl_input_interp(linear) v3\ndcl_output_generic o0\nmul r0, v3, v1.wzyx\nmov o0, r0\n",
     false},
    {"pixel_declared_and_read_scrambled",
     "il_ps_2_0\ndcl_input_interp(linear) v2\ndcl_input_interp(linear) v0\ndcl_input_interp(linear) v3\n"
     "dcl_input_interp(linear) v1\ndcl_output_generic o0\ndcl_output_generic o1\nmad r0, v2, v0, v1\n"
     "mov o0, r0\nsub o1, v0, v2\n",
     false},
    {"pixel_one_declared_input_unread",
     "il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_input_interp(linear) v1\ndcl_input_interp(linear) v2\n"
     "dcl_input_interp(linear) v3\ndcl_output_generic o0\nmax r0, v3, v0\nmul o0, r0, v1\n",
     false},
    {"pixel_gap_in_the_numbers",
     "il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_input_interp(linear) v2\ndcl_input_interp(linear) v3\n"
     "dcl_output_generic o0\nadd r0, v2, v3\nmul o0, r0, v0.zzzz\n",
     false},
    {"pixel_some_channels_only",
     "il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_input_interp(linear) v1\ndcl_input_interp(linear) v2\n"
     "dcl_input_interp(linear) v3\ndcl_output_generic o0\nmov r0, v2.wwww\nmov r0.y, v0.y\n"
     "add r0.z, v3.x, v0.z\nmov o0, r0\n",
     false},
    // Inputs declared with some channels only.
    {"pixel_partly_declared_inputs",
     "il_ps_2_0\ndcl_input_interp(linear) v0.xy\ndcl_input_interp(linear) v1.x\ndcl_input_interp(linear) v2.zw\n"
     "dcl_input_interp(linear) v3\ndcl_output_generic o0\ndcl_output_generic o1\nmov r0, v0.xyxy\n"
     "mov r0.z, v1.x\nmov r0.w, v2.w\nmov o0, r0\nmul o1, v3, v2.zzzz\n",
     false},
};

class InputLayouts : public CompileEndToEnd, public ::testing::WithParamInterface<Kernel> {};

TEST_P(InputLayouts, EachInputReachesItsOwnRegisterOnEveryTarget) {
    for (uint32_t target = 0; target < 8; ++target)
        Check(GetParam().body + std::string("end\n"), target, GetParam().loose);
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputLayouts, ::testing::ValuesIn(kInputLayouts),
                         [](const ::testing::TestParamInfo<Kernel>& i) { return std::string(i.param.name); });

// The image has one vertex semantic register per IL input number 0-31: v31
// alone is entry 31 (register 1, the first vertex-value register), every
// other entry a gap; v32 has no entry and the compile refuses it.
TEST_F(CompileEndToEnd, VertexInputNumbersReachThirtyOneAndNoFurther) {
    const std::string body = "dcl_output_position o0\nmov o0, v";
    for (uint32_t target = 0; target < 8; ++target) {
        void* image = nullptr;
        const std::string last = "il_vs_2_0\ndcl_input_generic v31\n" + body + "31\nend\n";
        ASSERT_EQ(tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, last.c_str(), target), TEVCL_OK) << target;
        tevcl::EncodingList list;
        ASSERT_TRUE(tevcl::UnpackBinary(list, image));
        tevclFreeImage(image);
        const tevcl::ImageEncoding* code = nullptr;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].machine != 5 && list[i].machine != 6) code = &list[i];
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(ProgInfoValue(*code, 0x80000000u, 0), 32u) << target;
        EXPECT_EQ(ProgInfoValue(*code, 0xA238, 0), 0x7FFFFFFFu) << target;
        EXPECT_EQ(ProgInfoValue(*code, 0xA0E0 + 31, 99), 0u) << target;
        EXPECT_EQ(ProgInfoValue(*code, 0xA0E0 + 30, 99), 0u) << target;

        image = nullptr;
        const std::string past = "il_vs_2_0\ndcl_input_generic v32\n" + body + "32\nend\n";
        EXPECT_NE(tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, past.c_str(), target), TEVCL_OK) << target;
        EXPECT_EQ(image, nullptr) << target;
        tevclFreeImage(image);
    }
}

// The program-information pairs of the image compiled from il for target;
// false when the compile refuses it (and then no image is left).
bool CompiledProgInfo(const std::string& il, uint32_t target, std::map<uint32_t, uint32_t>* pairs) {
    void* image = nullptr;
    if (tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, il.c_str(), target) != TEVCL_OK) {
        EXPECT_EQ(image, nullptr) << target;
        tevclFreeImage(image);
        return false;
    }
    tevcl::EncodingList list;
    EXPECT_TRUE(tevcl::UnpackBinary(list, image));
    tevclFreeImage(image);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].machine != 5 && list[i].machine != 6 && list[i].progInfo.data != nullptr)
            for (uint32_t k = 0; k < list[i].progInfo.count; ++k)
                (*pairs)[list[i].progInfo.data[k].first] = list[i].progInfo.data[k].second;
    return true;
}

// The interpolant count (SPI_PS_IN_CONTROL_0 bits 0-5) is the number of
// input registers the hardware fills: one per input read, whatever its IL
// number, and none without inputs. The harness interpolates only that many
// records, so the results check it too.
TEST_F(CompileEndToEnd, TheInterpolantCountCoversEveryInputRead) {
    struct Case {
        const char* name;
        const char* il;
        uint32_t interpolants;
    };
    const Case kCases[] = {
        {"v0 only", "il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_output_generic o0\nmul o0, v0, v0.yzwx\nend\n", 1},
        {"v0 to v2",
         "il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_input_interp(linear) v1\ndcl_input_interp(linear) v2\n"
         "dcl_output_generic o0\nadd r0, v0, v1.wzyx\nmad o0, r0, v2, v1\nend\n",
         3},
        {"v0 and v3",
         "il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_input_interp(linear) v3\ndcl_output_generic o0\n"
         "sub o0, v3, v0.zwxy\nend\n",
         2},
        {"none", "il_ps_2_0\ndcl_literal l0, 1.5, -2.0, 0.25, 3.0\ndcl_output_generic o0\nmov o0, l0.wzyx\nend\n", 0},
    };
    for (const Case& c : kCases)
        for (uint32_t target = 0; target < 8; ++target) {
            std::map<uint32_t, uint32_t> pairs;
            ASSERT_TRUE(CompiledProgInfo(c.il, target, &pairs)) << c.name << " " << target;
            EXPECT_EQ(pairs[0xA1B3] & 0x3Fu, c.interpolants) << c.name << " " << target;
            EXPECT_EQ(pairs[0x80000000u], std::max(c.interpolants, 1u)) << c.name << " " << target;
            Check(c.il, target);
            // The listing of the image the harness ran.
            const std::string line = "SPI0:NUM_INTERP           = " + std::to_string(c.interpolants) + "\r\n";
            EXPECT_NE(gListing.find(line), std::string::npos) << c.name << " " << target << "\n" << gListing;
        }
}

// A pixel input's entry names its index and its kind in four bits each: v15
// is named and computes, v16 would read as v0 (and v17 as v1) and a kind
// past 15 as another kind, so the compile refuses them.
TEST_F(CompileEndToEnd, PixelInputNumbersReachFifteenAndNoFurther) {
    inputNumbers_ = 16;
    const std::string last =
        "il_ps_2_0\ndcl_input_interp(linear) v15\ndcl_output_generic o0\nmul o0, v15, v15.wzyx\nend\n";
    const char* const kRefused[] = {
        "il_ps_2_0\ndcl_input_interp(linear) v16\ndcl_output_generic o0\nmov o0, v16\nend\n",
        "il_ps_2_0\ndcl_input_interp(linear) v1\ndcl_input_interp(linear) v17\ndcl_output_generic o0\n"
        "add o0, v1, v17\nend\n",
        "il_ps_2_0\ndcl_input_rendertarget_array_index v0\ndcl_output_generic o0\nmov o0, v0\nend\n",
    };
    for (uint32_t target = 0; target < 8; ++target) {
        std::map<uint32_t, uint32_t> pairs;
        ASSERT_TRUE(CompiledProgInfo(last, target, &pairs)) << target;
        EXPECT_EQ(pairs[0xA191] & 0xFFu, 0xF0u) << "kind 0, index 15; target " << target;
        EXPECT_EQ(pairs[0xA1B3] & 0x3Fu, 1u) << target;
        Check(last, target);
        for (const char* il : kRefused) {
            std::map<uint32_t, uint32_t> refused;
            EXPECT_FALSE(CompiledProgInfo(il, target, &refused)) << il << "target " << target;
        }
    }
}

// Compute programs of 64 threads per group: every lane is a thread of its
// own id (x of the thread input), reads global memory at 64 dwords and
// writes its own elements from 0 on.
struct ComputeKernel {
    const char* name;
    const char* body;
};

const ComputeKernel kComputeKernels[] = {
    {"store_per_thread",
     "dcl_literal l0, 0.5, -2.0, 3.0, 0.25\nmov r0, vatid\nitof r1, r0.xxxx\nmad r2, r1, l0, l0.wzyx\n"
     "mov g[r0.x], r2\n"},
    // A load of another thread's input, its own and a constant element.
    {"load_and_store",
     "dcl_literal l0, 16, 17, 3, 0\nmov r0, vatid\niadd r1, r0.xxxx, l0.xyzw\nand r1.y, r1.y, l0.z\n"
     "mov r2, g[r1.x]\nmov r3, g[r1.y + 16]\nmul r4, r2, r3\nadd r4, r4, g[19]\nmov g[r0.x], r4\n"},
    {"shifts_and_integers",
     "dcl_literal l0, 3, 31, 1, 0x80000000\nmov r0, vatid\nishl r1, r0.xxxx, l0\nushr r2, l0.w, r0.xxxx\n"
     "ishr r3, l0.w, r0.xxxx\nior r4, r1, r2\nixor r4, r4, r3\nmov g[r0.x], r4\n"},
    // Saturated results of thread-dependent values, in two elements each.
    {"saturate_two_elements",
     "dcl_literal l0, 0.375, -0.5, 1.5, 2\nmov r0, vatid\nitof r1, r0.xxxx\nmul_sat r2, r1, l0\n"
     "add_sat r3, r1_neg(rgba), l0\nimul r5, r0.xxxx, l0.wwww\nmov g[r5.x], r2\nmov g[r5.x + 1], r3\n"},
    // Each thread takes its own branch and its own number of trips.
    {"if_per_thread",
     "dcl_literal l0, 1, 0, 2.5, -1.0\nmov r0, vatid\nand r1, r0.xxxx, l0.xxxx\nitof r2, r0.xxxx\n"
     "if_logicalnz r1.x\nmul r3, r2, l0.zwzw\nelse\nadd r3, r2, l0.wzwz\nendif\nmov g[r0.x], r3\n"},
    {"loop_per_thread",
     "dcl_literal l0, 0.0, 1.0, 0.5, 1.25\nmov r0, vatid\nitof r6, r0.xxxx\nmov r1, l0.xxxx\nmov r2, l0.zwzw\n"
     "whileloop\nbreakc_relop(gt) r1.x, r6.x\nmad r2, r2, l0.wwzz, l0.zzww\nadd r1, r1, l0.yyyy\nendloop\n"
     "mov g[r0.x], r2\n"},
    // An integer counter from a constant next to a copy of the thread id:
    // their moves into the loop's registers share issue groups.
    {"int_counter_loop",
     "dcl_literal l0, 0, 1, 0.5, 1.25\nmov r0, vatid\nmov r1, l0.xxxx\nmov r2, l0.zwzw\n"
     "whileloop\nbreakc_relop(gt) r1.x, r0.x\nmad r2, r2, l0.wwzz, l0.zzww\niadd r1, r1, l0.yyyy\nendloop\n"
     "mov g[r0.x], r2\n"},
};

class ComputeKernels : public CompileEndToEnd, public ::testing::WithParamInterface<ComputeKernel> {
protected:
    void SetUp() override {
        CompileEndToEnd::SetUp();
        // Inputs at dwords 64 and on: 16 elements of distinct numbers.
        for (uint32_t i = 0; i < 64; ++i)
            globalIn_[64 + i] = FloatBits(0.25f * static_cast<float>(i) - 3.0f + (i % 3 == 0 ? 0.5f : 0.0f));
    }
};

// The second-generation chips (the first have no compute programs).
TEST_P(ComputeKernels, ComputeWhatTheILComputesOnEveryTarget) {
    const std::string il = std::string("il_cs_2_0\ndcl_num_thread_per_group 64\n") + GetParam().body + "end\n";
    for (uint32_t target = 4; target < 8; ++target) Check(il, target);
}

INSTANTIATE_TEST_SUITE_P(Compute, ComputeKernels, ::testing::ValuesIn(kComputeKernels),
                         [](const ::testing::TestParamInfo<ComputeKernel>& i) { return std::string(i.param.name); });

// A straight-line chain of n instructions, each reading the previous
// result and one of the last seven values, in a ring of 24 registers; the
// factors keep the magnitudes bounded, so late results still tell a wrong
// operand apart. Long enough to fill many clauses.
std::string Chain(uint32_t n) {
    std::string il = std::string(kHead) + "dcl_literal l0, 0x3f000000, 0xbf400000, 0x3fc00000, 0x3e800000\n";
    auto value = [](int64_t i) { return i < 0 ? "v" + std::to_string((-i - 1) % 4) : "r" + std::to_string(i % 24); };
    static const char* const kSwizzles[] = {"", ".yzwx", ".wzyx", ".zwxy"};
    for (uint32_t i = 0; i < n; ++i) {
        const std::string d = value(i), prev = value(static_cast<int64_t>(i) - 1);
        const std::string older = value(static_cast<int64_t>(i) - 2 - i % 6) + kSwizzles[i % 4];
        switch (i % 5) {
            case 0: il += "mad " + d + ", " + prev + ", l0.x, " + older + "\n"; break;
            case 1: il += "min " + d + ", " + prev + ", " + older + "\n"; break;
            case 2: il += "mad " + d + ", " + prev + ", l0.y, " + older + "\n"; break;
            case 3: il += "max " + d + ", " + prev + "_neg(rgba), " + older + "\n"; break;
            default: il += "mul " + d + ", " + prev + ", l0.w\n"; break;
        }
    }
    return il + "add r0, " + value(n - 1) + ", " + value(n - 2) + "\nmov o0, r0\nend\n";
}

TEST_F(CompileEndToEnd, LongChainsFillManyClausesAndStayRight) {
    for (uint32_t target : {7u, 0u}) Check(Chain(400), target);
}

// A program writing n outputs, each from an input directly: its outputs
// form register groups of up to sixteen, each a wide node of the
// allocator. Output k reads v(k % inputs), turned by a swizzle per four.
std::string ManyOutputs(bool vertex, uint32_t n, uint32_t inputs) {
    std::string il = vertex ? "il_vs_2_0\n" : "il_ps_2_0\n";
    for (uint32_t v = 0; v < inputs; ++v)
        il += (vertex ? "dcl_input_generic v" : "dcl_input_interp(linear) v") + std::to_string(v) + "\n";
    if (vertex) il += "dcl_output_position o" + std::to_string(n) + "\n";
    for (uint32_t k = 0; k < n; ++k) il += "dcl_output_generic o" + std::to_string(k) + "\n";
    static const char* const kSwizzles[] = {"", ".yzwx", ".wzyx", ".zwxy"};
    for (uint32_t k = 0; k < n; ++k)
        il += "mov o" + std::to_string(k) + ", v" + std::to_string(k % inputs) + kSwizzles[k / inputs % 4] + "\n";
    if (vertex) il += "mov o" + std::to_string(n) + ", v0\n";
    return il + "end\n";
}

TEST_F(CompileEndToEnd, APixelProgramWritingManyOutputsExportsEachOne) {
    struct Case {
        uint32_t n, inputs;
    };
    // 121 outputs and one input fill the 122 general registers.
    for (const Case& c : {Case{17, 1}, Case{64, 1}, Case{64, 4}, Case{121, 1}}) {
        SCOPED_TRACE(std::to_string(c.n) + " outputs from " + std::to_string(c.inputs) + " inputs");
        outputs_ = c.n;
        for (uint32_t target : {7u, 0u}) Check(ManyOutputs(false, c.n, c.inputs), target);
    }
}

TEST_F(CompileEndToEnd, AVertexProgramWritingManyOutputsExportsEachParameter) {
    // Parameter j carries the output its record names (which holds the
    // output's number modulo 16, enough to tell its swizzle), v0 turned by
    // it; past the forty records, v0 turned by one of the four (48: the
    // most output records a compile keeps).
    static const uint32_t kChannel[4][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {3, 2, 1, 0}, {2, 3, 0, 1}};
    for (uint32_t n : {33u, 40u, 48u}) {
        SCOPED_TRACE(std::to_string(n) + " outputs");
        uint32_t seen = 0;
        inspect_ = [&](const tevcl::emu::Machine& m, const tevcl::ImageEncoding& code) {
            for (uint32_t j = 0; j < n; ++j) {
                const uint32_t byte = ProgInfoValue(code, 0xA185 + j / 4, 0) >> (8 * (j % 4)) & 0xFFu;
                const uint32_t named = j < 40 ? (((byte >> 4) + 1) & 0xFu) % 4 : 4;
                for (int lane = 0; lane < tevcl::emu::kLanes; ++lane) {
                    const tevcl::emu::ExportSlot* s = m.Export(tevcl::emu::ExportType::Parameter, j, lane);
                    ASSERT_NE(s, nullptr) << "parameter " << j;
                    bool matches = false;
                    for (uint32_t w = 0; w < 4; ++w) {
                        if (named < 4 && w != named) continue;
                        bool all = true;
                        for (uint32_t c = 0; c < 4; ++c)
                            all = all && s->bits[c] == FloatBits(InputOf(lane, 0, kChannel[w][c]));
                        matches = matches || all;
                    }
                    ASSERT_TRUE(matches) << "parameter " << j << " lane " << lane << " record " << named;
                }
            }
            ++seen;
        };
        for (uint32_t target : {7u, 0u}) Check(ManyOutputs(true, n, 1), target);
        EXPECT_EQ(seen, 2u);
    }
    inspect_ = nullptr;
}

TEST_F(CompileEndToEnd, TheSameTextGivesTheSameBytes) {
    const std::string il = Chain(60);
    std::vector<uint8_t> first;
    for (int round = 0; round < 2; ++round) {
        void* image = nullptr;
        ASSERT_EQ(tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, il.c_str(), 7), TEVCL_OK) << tevclGetErrorString();
        uint32_t size = 0;
        ASSERT_EQ(tevclImageGetSize(&size, image), TEVCL_OK);
        const auto* p = static_cast<const uint8_t*>(image);
        if (round == 0)
            first.assign(p, p + size);
        else
            EXPECT_EQ(std::vector<uint8_t>(p, p + size), first);
        tevclFreeImage(image);
    }
}

// Programs of extreme shape, made by a few lines each, that once took
// seconds to minutes to compile for their size: ifs nested deep, whose
// conditions let each lane go to its own depth; a call tree in which every
// function calls the next one twice (one long run of one opcode over one
// common input once inlined); a switch whose cases all fall through; and a
// long dependent chain read by many ifs in a row.
std::string NestedIfs(uint32_t depth) {
    std::string il = std::string(kHead) + "dcl_literal l0, 60.0, 0.5, 0.25, 0.0\nmov r0, v0\n";
    for (uint32_t i = 0; i < depth; ++i) il += "ifc_relop(ge) r0.x, v3.w\nadd r0, r0, v0\n";
    for (uint32_t i = 0; i < depth; ++i) il += "endif\n";
    return il + "mov o0, r0\nend\n";
}

std::string CallTree(uint32_t depth) {
    std::string il =
        std::string(kHead) + "dcl_literal l0, 60.0, 0.5, 0.25, 0.0\nmov r0, v1\ncall 1\nmov o0, r0\nendmain\n";
    for (uint32_t k = 1; k <= depth; ++k) {
        il += "func " + std::to_string(k) + "\n";
        il +=
            k < depth ? "call " + std::to_string(k + 1) + "\ncall " + std::to_string(k + 1) + "\n" : "add r0, r0, v0\n";
        il += "ret\n";
    }
    return il + "end\n";
}

std::string FallThroughSwitch(uint32_t cases) {
    std::string il = std::string(kHead) + "mov r0, v1\nftoi r1, v0\nswitch r1.x\n";
    for (uint32_t k = 0; k < cases; ++k) il += "case " + std::to_string(k) + "\nadd r0, r0, v2\n";
    return il + "default\nmov r0, v3\nbreak\nendswitch\nmov o0, r0\nend\n";
}

std::string IfsAlongAChain(uint32_t ifs) {
    std::string il = std::string(kHead) + "dcl_literal l0, 60.0, 0.5, 0.25, 0.0\nmov r0, v0\nmov r1, v3\n";
    for (uint32_t i = 0; i < ifs; ++i)
        il += "mad r0, r0, l0.y, v" + std::to_string(i % 3) + "\nifc_relop(lt) r0.x, v1.y\nadd r1, r1, r0\nendif\n";
    return il + "add r0, r0, r1\nmov o0, r0\nend\n";
}

TEST_F(CompileEndToEnd, ExtremeShapesComputeWhatTheILComputes) {
    struct Case {
        const char* name;
        std::string il;
    };
    const Case cases[] = {
        {"150 nested ifs", NestedIfs(150)},
        {"call tree 12 deep", CallTree(12)},
        {"switch of 100 falling-through cases", FallThroughSwitch(100)},
        {"300 ifs along one chain", IfsAlongAChain(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t target : {7u, 0u}) Check(c.il, target);
    }
}

// The kernel generator's kernels (the benchmark's) of each form, on its
// reference inputs and constants: all four exports of every lane.
namespace kg = tevcl::kernelgen;

class GeneratedKernels : public CompileEndToEnd, public ::testing::WithParamInterface<kg::Form> {};

TEST_P(GeneratedKernels, ComputeWhatTheILComputesOnSol2) {
    const kg::Form form = GetParam();
    // The generator's select is an expansion of the IL translation.
    const std::string why = MissingStageFor(
        "il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_output_generic o0\n"
        "cmp_relop(lt) r0, v0, v0.yzwx, v0.wzyx\nmov o0, r0\nend\n");
    if (!why.empty()) GTEST_SKIP() << why;
    input_ = [](int lane, uint32_t v, uint32_t c) { return kg::kReferenceInputs[lane][v][c]; };
    cb0_.clear();
    for (const auto& constant : kg::kReferenceConstants)
        for (float f : constant) cb0_.push_back(FloatBits(f));
    // Of the loop kernels only the smallest (28 instructions) keeps its
    // exports in the range checked here (a loop's later trips go where the
    // arithmetic takes them); the larger ones have a test of their own. The
    // if/else kernel of 710 instructions splits a select's channels over
    // two issue groups, whose chain once took two registers.
    std::vector<uint32_t> sizes{100u, 1000u};
    if (form == kg::Form::Loop) sizes = {28u};
    if (form == kg::Form::IfElse) sizes = {100u, 710u, 1000u};
    for (uint32_t n : sizes) {
        kg::Kernel k;
        ASSERT_TRUE(kg::Generate(form, n, &k));
        SCOPED_TRACE(std::string(kg::FormName(form)) + ", " + std::to_string(n) + " instructions");
        Check(k.text, 7);
        // The generator promises exports within [2^-6, 2^6] on these lanes;
        // past that, NaNs and infinities would make the comparison weak.
        for (int lane = 0; lane < static_cast<int>(reference_.size()); ++lane)
            for (uint32_t o = 0; o < kOutputs; ++o)
                for (uint32_t c = 0; c < 4; ++c) {
                    const float m = std::fabs(BitsFloat(reference_[lane].bits[o][c]));
                    EXPECT_TRUE(m >= 1.0f / 64 && m <= 64.0f)
                        << "o" << o << "."
                        << "xyzw"[c] << " lane " << lane << ": " << BitsFloat(reference_[lane].bits[o][c]);
                }
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
    }
}

// Inputs of the four lanes and the dwords of cb0.
struct InputSet {
    float v[tevcl::emu::kLanes][kInputs][4];
    std::vector<uint32_t> cb0;
};

InputSet ReferenceInputs() {
    InputSet set{};
    for (int lane = 0; lane < tevcl::emu::kLanes; ++lane)
        for (uint32_t v = 0; v < kInputs; ++v)
            for (uint32_t c = 0; c < 4; ++c) set.v[lane][v][c] = kg::kReferenceInputs[lane][v][c];
    for (const auto& constant : kg::kReferenceConstants)
        for (float f : constant) set.cb0.push_back(FloatBits(f));
    return set;
}

// Every input channel and constant a magnitude in [0.5, 1.75] with twelve
// fraction bits, of either sign, from a split-mix stream: lanes that take
// the loop kernels' breaks on other trips than the reference lanes do.
InputSet SeededInputs(uint64_t seed) {
    auto next = [&seed] {
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const float magnitude = 0.5f + static_cast<float>(z % 5121) / 4096.0f;
        return (z >> 32 & 1) != 0 ? -magnitude : magnitude;
    };
    InputSet set{};
    for (auto& lane : set.v)
        for (auto& input : lane)
            for (float& f : input) f = next();
    for (uint32_t i = 0; i < kg::kConstants * 4; ++i) set.cb0.push_back(FloatBits(next()));
    return set;
}

// The program as the optimiser leaves it, run on the evaluator for every
// input set just before scheduling: the reference of everything after it
// (scheduling, out-of-SSA, allocation, clause assembly, encoding). Beside
// the exports, the paths the lanes took: the runs that took each break
// block and the number of times each loop header was entered in a run.
struct BackEndReference {
    const std::vector<InputSet>* sets = nullptr;
    std::vector<std::vector<LaneResult>> exports;
    std::map<uint32_t, uint32_t> breaksTaken;
    std::map<uint32_t, std::set<uint32_t>> headerEntries;
    std::string error;
};

void ObserveBackEnd(Compiler* c, PipelineStep step, uint32_t program, void* user) {
    ObserveAllocation(c, step, program, user);
    if (step != PipelineStep::ProcessOutputs) return;
    auto* ref = static_cast<BackEndReference*>(user);
    const CFG* graph = static_cast<CFG*>(c->cfg);
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        if (b->IsBreak()) ref->breaksTaken.emplace(b->id, 0);
        if (b->IsLoopHeader()) ref->headerEntries.emplace(b->id, std::set<uint32_t>());
    }
    for (const InputSet& set : *ref->sets) {
        std::vector<LaneResult> lanes(tevcl::emu::kLanes);
        for (int lane = 0; lane < tevcl::emu::kLanes; ++lane) {
            eval::IREvaluator e(c, eval::Reading::SSA);
            e.memory = [&set](const IRInst* inst, const std::vector<Value>& sources, Value* out) {
                return ReadConstantBuffer0(set.cb0, inst, sources, out);
            };
            for (uint32_t v = 0; v < kInputs; ++v)
                e.SetPixelInput(
                    kRegTypePIVO, static_cast<int32_t>(v),
                    Value::Floats(set.v[lane][v][0], set.v[lane][v][1], set.v[lane][v][2], set.v[lane][v][3]));
            if (!e.Run()) {
                ref->error = e.ErrorText();
                return;
            }
            CollectExports(graph, e, &lanes[lane]);
            std::map<uint32_t, uint32_t> entries;
            for (uint32_t id : e.Summary().path) {
                if (auto it = ref->breaksTaken.find(id); it != ref->breaksTaken.end()) ++it->second;
                if (ref->headerEntries.count(id) != 0) ++entries[id];
            }
            for (auto& [id, counts] : ref->headerEntries) counts.insert(entries[id]);
        }
        ref->exports.push_back(std::move(lanes));
    }
}

// The benchmark's largest kernels with control flow: tens of thousands of
// allocation nodes before coalescing (every channel of a value read in
// another block starts as a temp of its own). Release builds only: under
// the sanitizers one compile takes minutes. Their exports are compared on
// every lane against the IL and against the program as the optimiser leaves
// it, and both pass the allocator's checker.
TEST_F(CompileEndToEnd, TenThousandInstructionKernelsWithControlFlowComputeWhatTheILComputes) {
#if !defined(NDEBUG)
    GTEST_SKIP() << "runs in a Release build of the tests (cmake -DCMAKE_BUILD_TYPE=Release)";
#else
    const std::vector<InputSet> sets{ReferenceInputs()};
    input_ = [&sets](int lane, uint32_t v, uint32_t c) { return sets[0].v[lane][v][c]; };
    cb0_ = sets[0].cb0;
    for (kg::Form form : {kg::Form::IfElse, kg::Form::Loop}) {
        kg::Kernel k;
        ASSERT_TRUE(kg::Generate(form, 10000, &k));
        SCOPED_TRACE(kg::FormName(form));
        const std::vector<LaneResult> whole = Reference(k.text);
        BackEndReference backEnd;
        backEnd.sets = &sets;
        std::string stop;
        void* image = CompileChecked(k.text, 7, &stop, &ObserveBackEnd, &backEnd);
        ASSERT_NE(image, nullptr) << stop;
        EXPECT_EQ(backEnd.error, "");
        ASSERT_EQ(backEnd.exports.size(), 1u);
        const std::vector<LaneResult> got = Emulate(image, k.text, 7);
        tevclFreeImage(image);
        {
            SCOPED_TRACE("against the optimised program");
            Compare(got, backEnd.exports[0], 7);
        }
        {
            SCOPED_TRACE("against the IL");
            Compare(got, whole, 7);
        }
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
    }
#endif
}

// The generator's loop kernels of 32 instructions and more hold loops in
// loops, each left by its trip bound or a data-dependent break. On the
// reference inputs the machine code must give what the IL gives; on the
// seeded sets, whose lanes take other breaks on other trips, what the
// optimised program gives (the optimiser may order the operands of min and
// max otherwise, which decides the result where a NaN or a signed zero
// meets them, and the later trips reach both). Every compile also passes
// the allocator's checker; the 1,000-instruction kernel once overran the
// coalescer's class table (a copy's new node moved it).
class GeneratedLoopKernels : public CompileEndToEnd, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GeneratedLoopKernels, ComputeRightOnThePathsTheirInputsTake) {
    const uint32_t n = GetParam();
    std::vector<InputSet> sets{ReferenceInputs()};
    for (uint64_t seed = 1; seed <= 16; ++seed) sets.push_back(SeededInputs(seed));
    auto use = [this](const InputSet& set) {
        input_ = [set](int lane, uint32_t v, uint32_t c) { return set.v[lane][v][c]; };
        cb0_ = set.cb0;
    };
    kg::Kernel k;
    ASSERT_TRUE(kg::Generate(kg::Form::Loop, n, &k));
    use(sets[0]);
    const std::vector<LaneResult> whole = Reference(k.text);
    BackEndReference backEnd;
    backEnd.sets = &sets;
    std::string stop;
    void* image = CompileChecked(k.text, 7, &stop, &ObserveBackEnd, &backEnd);
    ASSERT_NE(image, nullptr) << stop;
    EXPECT_EQ(backEnd.error, "");
    EXPECT_EQ(backEnd.exports.size(), sets.size());
    for (size_t i = 0; i < sets.size() && i < backEnd.exports.size(); ++i) {
        SCOPED_TRACE("input set " + std::to_string(i));
        use(sets[i]);
        const std::vector<LaneResult> got = Emulate(image, k.text, 7);
        Compare(got, backEnd.exports[i], 7);
        if (i == 0) Compare(got, whole, 7);
    }
    tevclFreeImage(image);
    // The sets run every loop a different number of times on different
    // lanes, and take every break; in the 1,000-instruction kernel some
    // loops always meet their data break before their trip bound.
    for (const auto& [id, counts] : backEnd.headerEntries)
        EXPECT_GE(counts.size(), 2u) << "the loop of B" << id << " runs alike on every lane";
    if (n <= 100) {
        for (const auto& [id, taken] : backEnd.breaksTaken) EXPECT_GT(taken, 0u) << "B" << id << " is never taken";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GeneratedLoopKernels, ::testing::Values(32u, 40u, 64u, 100u, 1000u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) { return std::to_string(i.param); });

INSTANTIATE_TEST_SUITE_P(Forms, GeneratedKernels,
                         ::testing::Values(kg::Form::StraightLine, kg::Form::IfElse, kg::Form::Loop),
                         [](const ::testing::TestParamInfo<kg::Form>& i) {
                             return std::string(kg::FormName(i.param));
                         });

// Ifs whose condition mixes a texture value with an interpolated input take
// the counter form of control flow when the block-structure option is on:
// such an if alone and nested in another; one around a loop (whose breaks
// the lanes it switches off would never take) and one that a break leaves
// keep the stack form. The texel is (x / 2 + y, y - x, 1, x) of the
// coordinates, so that the lanes part: r0.x < v1.x holds in lane 0 only
// (-1 against -0.25, -1, -1.75, -2.5), r0.w >= v3.x in lanes 1-3 (1.5, 3,
// 4.5, 6 against 2.125, 2.75, 3.375, 4) and r0.w < v3.w in lanes 2 and 3
// (against 0.75, 3, 5.25, 7.5).
TEST_F(CompileEndToEnd, TextureConditionsTakeTheCounterFormAndComputeTheSame) {
    texel_ = [](const uint32_t c[4], uint32_t out[4]) {
        const float x = BitsFloat(c[0]), y = BitsFloat(c[1]);
        out[0] = FloatBits(x * 0.5f + y);
        out[1] = FloatBits(y - x);
        out[2] = FloatBits(1.0f);
        out[3] = FloatBits(x);
    };
    struct Case {
        const char* name;
        const char* body;
        uint32_t counterIfs;
    };
    const char* const tex =
        "dcl_resource_id(0)_type(2d)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)\n"
        "dcl_literal l0, 0.0, 1.0, 3.0, 0.0\n"
        "sample_resource(0)_sampler(0) r0, v0\n";
    const Case cases[] = {
        {"if_else", "ifc_relop(lt) r0.x, v1.x\nmul r1, v0, v2\nelse\nadd r1, r0, v3\nendif\nmov o0, r1\n", 1},
        {"loop_inside",
         "mov r5, v2\nifc_relop(lt) r0.x, v1.x\nmov r24, l0.xxxx\nwhileloop\nadd r24, r24, l0.yyyy\n"
         "breakc_relop(gt) r24.x, l0.z\nadd r5, r5, v0\nendloop\nelse\nmul r5, r5, v3\nendif\nmov o0, r5\n",
         0},
        {"nested",
         "mov r5, v2\nifc_relop(ge) r0.w, v3.x\nadd r5, r5, v0\nifc_relop(lt) r0.w, v3.w\nmul r5, r5, r0\nendif\n"
         "else\nmul r5, r5, v3\nendif\nmov o0, r5\n",
         2},
        {"break_out",
         "mov r5, v2\nmov r24, l0.xxxx\nwhileloop\nadd r24, r24, l0.yyyy\nbreakc_relop(gt) r24.x, l0.z\n"
         "add r5, r5, v0\nifc_relop(lt) r0.x, v1.x\nbreak\nendif\nendloop\nmov o0, r5\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string il = std::string(kHead) + tex + c.body + "end\n";
        for (uint32_t target = 0; target < 8; ++target)
            for (int option : {-1, 80}) {
                SCOPED_TRACE(option);
                gForcedOption = option;
                gCounterFormIfs = 0;
                Check(il, target);
                gForcedOption = -1;
                EXPECT_EQ(gCounterFormIfs, option < 0 ? 0u : c.counterIfs) << "target " << target;
                if (graph != nullptr) graph->Destroy();
                graph = nullptr;
            }
    }
}

// The kernel the README's main job compiles and lists.
TEST_F(CompileEndToEnd, TheBundledExampleKernel) {
    std::ifstream in(std::string(TEVCL_SOURCE_DIR) + "/examples/pixel-kernel.il");
    const std::string il{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(il.empty());
    Check(il, 7);
}

// A scratch array written before a loop and read in it, at an index that
// changes every trip, so the read stays in the loop.
const char* const kScratchInALoop =
    "il_ps_2_0\n"
    "dcl_input_interp(linear) v0\n"
    "dcl_input_interp(linear) v1\n"
    "dcl_output_generic o0\n"
    "dcl_indexed_temp_array x0[200]\n"
    "dcl_literal l0, 3, 0, 1, 2\n"
    "dcl_literal l1, 0x3f000000, 0x3f000000, 0x3f000000, 0x3f000000\n"
    "ftoi r2, v0\n"
    "iand r2, r2, l0.x\n"
    "mov x0[r2.x], v1\n"
    "iadd r4, r2, l0.z\n"
    "iand r4, r4, l0.x\n"
    "mov x0[r4.x], v0\n"
    "mov r0, v0\n"
    "mov r1, l0.y\n"
    "whileloop\n"
    "  breakc_relop(ge) r1.x, l0.w\n"
    "  iadd r3, r2, r1\n"
    "  iand r3, r3, l0.x\n"
    "  mad r0, r0, l1, x0[r3.x]\n"
    "  iadd r1, r1, l0.z\n"
    "endloop\n"
    "mov o0, r0\n"
    "end\n";

// The two trips read the two elements written before the loop; each lane
// starts at element 0 or 1 by its v0.x.
float ScratchInput(int lane, uint32_t v, uint32_t c) {
    return v == 0 ? static_cast<float>(lane % 2) + 0.25f * static_cast<float>(c) : DefaultInput(lane, v, c);
}

TEST_F(CompileEndToEnd, FirstGenerationScratchInALoopComputesWhatTheILComputes) {
    input_ = &ScratchInput;
    for (uint32_t target = 0; target < 4; ++target) {
        Check(kScratchInALoop, target);
        // Nothing waits for acknowledgements on these chips.
        EXPECT_EQ(gListing.find("WAIT_ACK"), std::string::npos) << "target " << target << "\n" << gListing;
        EXPECT_EQ(gListing.find("_ACK:"), std::string::npos) << "target " << target << "\n" << gListing;
        EXPECT_NE(gListing.find("MEM_SCRATCH_READ"), std::string::npos) << gListing;
    }
}

// From the second generation on, the read in the loop body waits for the
// writes before the loop: the last write asks for its acknowledgement and a
// WAIT_ACK comes just before the fetch clause of the read, inside the loop.
TEST(CompileMemoryOrder, AScratchReadInALoopWaitsForTheWriteBeforeTheLoop) {
    for (uint32_t target = 4; target < 8; ++target) {
        void* image = nullptr;
        ASSERT_EQ(tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, kScratchInALoop, target), TEVCL_OK)
            << tevclGetErrorString();
        gListing.clear();
        EXPECT_EQ(tevclDisassembleImage(image, &CollectListing), TEVCL_OK);
        tevclFreeImage(image);
        std::vector<std::string> cf;
        std::istringstream in(gListing);
        static const std::regex kCf(R"(^\s*\d\d ([A-Z_0-9]+))");
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, kCf)) cf.push_back(m[1].str());
            if (line.find("MEM_SCRATCH_READ") != std::string::npos) cf.push_back("(read)");
        }
        std::string order;
        for (const std::string& w : cf)
            if (w.rfind("MEM_SCRATCH_WRITE", 0) == 0 || w == "LOOP_DX10" || w == "WAIT_ACK" || w == "VTX" ||
                w == "(read)" || w == "ENDLOOP")
                order += w + " ";
        EXPECT_EQ(order, "MEM_SCRATCH_WRITE_IND MEM_SCRATCH_WRITE_IND_ACK LOOP_DX10 WAIT_ACK VTX (read) ENDLOOP ")
            << "target " << target << "\n"
            << gListing;
    }
}

INSTANTIATE_TEST_SUITE_P(Straight, Kernels, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<Kernel>& i) { return std::string(i.param.name); });

// The listing checker itself, on listings written for it.
TEST(ClauseListingCheck, LimitsOfClauses) {
    auto alu = [](int groups, int slots) {
        std::string s = "00 ALU: ADDR(32) CNT(" + std::to_string(slots) + ") \r\n";
        for (int g = 0; g < groups; ++g)
            s += "     " + std::to_string(g) + "  x: MOV         R0.x,  R1.x      \r\n         y: MOV   R0.y, R1.y\r\n";
        return s;
    };
    EXPECT_EQ(CheckClauseListing(alu(32, 128) + "01 EXP_DONE: PIX0, R0\r\nEND_OF_PROGRAM\r\n"), "");
    EXPECT_EQ(CheckClauseListing(alu(33, 66) + "END_OF_PROGRAM\r\n"), "an ALU clause of 33 groups\n");
    EXPECT_EQ(CheckClauseListing(alu(3, 129)), "an ALU clause of 129 slots\n");
    // Groups are counted per clause.
    EXPECT_EQ(CheckClauseListing(alu(20, 40) + alu(20, 40)), "");
    EXPECT_EQ(CheckClauseListing("00 TEX: ADDR(16) CNT(9) \r\n"), "a fetch clause of 9 fetches\n");
    EXPECT_EQ(CheckClauseListing("00 VTX_TC: ADDR(16) CNT(8) \r\n"), "");
}

} // namespace
} // namespace sc
