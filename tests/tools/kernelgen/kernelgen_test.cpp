// The kernel generator: the kernels keep the shape the benchmark promises (a
// checker written from that description, not from the generator), translate with
// the IL text front end, validate, and stay the same text run after run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/ILFrontEnd.h"
#include "src/cl/lib/ILValidator.h"
#include "src/cl/lib/ProgramData.h"
#include "tools/kernelgen/KernelGen.h"

namespace {

using namespace tevcl::kernelgen;

const Form kForms[] = {Form::StraightLine, Form::IfElse, Form::Loop};
const uint32_t kSizes[] = {100, 1000, 10000};

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == ',') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

// The value an operand names: the register or buffer without swizzle or modifier.
std::string Base(const std::string& operand) {
    const size_t cut = operand.find_first_of("._");
    return cut == std::string::npos ? operand : operand.substr(0, cut);
}

// What the checker found in a kernel.
struct Shape {
    uint32_t arithmetic = 0;
    std::map<std::string, uint32_t> perOp;
    uint32_t ifs = 0, loops = 0, dataBreaks = 0, maxDepth = 0;
    std::vector<std::string> exported; // the registers moved to o0..o3
    std::vector<std::string> lastFour; // the last four results
};

// Checks every arithmetic instruction against the kernel description: its
// first source is the previous result and its other sources lie among the last
// 24 values (inputs, constants and results in text order, the two branches of an
// if starting from the same values and writing the same registers). Fails the
// test with the offending line.
Shape Check(const std::string& text) {
    static const std::set<std::string> kArith = {"mul", "add", "mad", "min", "max"};
    Shape shape;
    std::vector<std::string> values = {"v0", "v1", "v2", "v3", "cb0[0]", "cb0[1]"};
    struct Open {
        bool loop;
        std::vector<std::string> atIf, thenEnd;
        bool inElse = false;
        bool sawDataBreak = false;
    };
    std::vector<Open> open;
    std::set<std::string> counters; // loop trip counters: set from l0, not part of N
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::vector<std::string> w = Words(raw);
        if (w.empty()) continue;
        const std::string& op = w[0];
        const std::string where = "line " + std::to_string(lineNo) + ": " + raw;
        const bool select = op.rfind("cmp_relop(", 0) == 0;
        if (op == "mov" && w.size() == 3 && w[2] == "l0.xxxx") {
            counters.insert(w[1]);
            continue;
        }
        if (w.size() > 1 && counters.count(w[1]) != 0) continue;
        if (kArith.count(op) != 0 || select) {
            ++shape.arithmetic;
            ++shape.perOp[select ? "cmp" : op];
            const size_t sources = (op == "mad" || select) ? 3 : 2;
            EXPECT_EQ(w.size(), 2 + sources) << where;
            if (w.size() != 2 + sources) continue;
            EXPECT_EQ(Base(w[2]), values.back()) << "first source is not the previous result, " << where;
            const size_t from = values.size() > 24 ? values.size() - 24 : 0;
            for (size_t k = 3; k < w.size(); ++k) {
                bool found = false;
                for (size_t i = from; i < values.size(); ++i) found = found || values[i] == Base(w[k]);
                EXPECT_TRUE(found) << w[k] << " is not among the last 24 values, " << where;
            }
            EXPECT_EQ(w[1].find_first_of("._"), std::string::npos) << "a result writes all four components, " << where;
            values.push_back(w[1]);
            continue;
        }
        if (op.rfind("ifc_relop(", 0) == 0) {
            ++shape.ifs;
            open.push_back(Open{false, values, {}});
            shape.maxDepth = std::max<uint32_t>(shape.maxDepth, static_cast<uint32_t>(open.size()));
        } else if (op == "else") {
            if (open.empty()) {
                ADD_FAILURE() << "unbalanced, " << where;
                return shape;
            }
            open.back().thenEnd = values;
            open.back().inElse = true;
            values = open.back().atIf;
        } else if (op == "endif") {
            if (open.empty()) {
                ADD_FAILURE() << "unbalanced, " << where;
                return shape;
            }
            EXPECT_TRUE(open.back().inElse) << where;
            EXPECT_EQ(values, open.back().thenEnd) << "the branches write different registers, " << where;
            open.pop_back();
        } else if (op == "whileloop") {
            ++shape.loops;
            open.push_back(Open{true, {}, {}});
            shape.maxDepth = std::max<uint32_t>(shape.maxDepth, static_cast<uint32_t>(open.size()));
        } else if (op.rfind("breakc_relop(", 0) == 0) {
            if (open.empty()) {
                ADD_FAILURE() << "unbalanced, " << where;
                return shape;
            }
            EXPECT_TRUE(open.back().loop) << where;
            if (w.size() == 3 && w[2] != "l0.z") {
                open.back().sawDataBreak = true;
                ++shape.dataBreaks;
            }
        } else if (op == "endloop") {
            if (open.empty()) {
                ADD_FAILURE() << "unbalanced, " << where;
                return shape;
            }
            EXPECT_TRUE(open.back().sawDataBreak) << "a loop without its data-dependent break, " << where;
            open.pop_back();
        } else if (op == "mov" && w.size() == 3 && w[1].size() == 2 && w[1][0] == 'o') {
            shape.exported.push_back(w[2]);
        }
    }
    EXPECT_TRUE(open.empty());
    for (size_t i = values.size() >= 4 ? values.size() - 4 : 0; i < values.size(); ++i)
        shape.lastFour.push_back(values[i]);
    return shape;
}

TEST(KernelGenTest, KernelsHaveTheDescribedShape) {
    for (Form form : kForms) {
        for (uint32_t n : kSizes) {
            SCOPED_TRACE(std::string(FormName(form)) + " " + std::to_string(n));
            Kernel k;
            ASSERT_TRUE(Generate(form, n, &k));
            Shape shape = Check(k.text);
            EXPECT_EQ(shape.arithmetic, n);
            EXPECT_EQ(shape.exported, shape.lastFour);
            EXPECT_EQ(shape.exported.size(), 4u);
            // Every operation is in the mix (inside loops most arithmetic that
            // compounds from trip to trip becomes min, max or cmp).
            for (const char* op : {"mul", "add", "mad", "min", "max", "cmp"}) {
                EXPECT_GE(shape.perOp[op], n / 100) << op;
            }
            // The generator's own reading of the reference lanes: exports within
            // 2^6 of magnitude 1 and different in every lane.
            EXPECT_LE(k.stats.exportSpread, 6.0);
            EXPECT_EQ(k.stats.laneDistinct, 16u);
            if (form == Form::StraightLine) {
                EXPECT_EQ(shape.maxDepth, 0u);
            } else {
                EXPECT_EQ(shape.maxDepth, kMaxDepth);
                EXPECT_EQ(form == Form::IfElse ? shape.loops : shape.ifs, 0u);
                EXPECT_GT(form == Form::IfElse ? shape.ifs : shape.loops, 0u);
            }
            // The statistics say what the text holds.
            EXPECT_EQ(k.stats.arithmetic, n);
            EXPECT_EQ(k.stats.ifs, shape.ifs);
            EXPECT_EQ(k.stats.loops, shape.loops);
            EXPECT_EQ(k.stats.dataBreaks, shape.dataBreaks);
            EXPECT_EQ(k.stats.maxDepth, shape.maxDepth);
            EXPECT_EQ(k.stats.perOp[static_cast<uint32_t>(Op::Select)], shape.perOp["cmp"]);
            EXPECT_EQ(k.stats.perOp[static_cast<uint32_t>(Op::Mad)], shape.perOp["mad"]);
        }
    }
}

// A reader of the kernel text of its own, in the single precision the kernel
// computes in: every result rounded to a float, a multiply-add rounded once (the
// product of two floats is exact in double), a zero factor giving 0. Runs one
// reference lane through straight code and ifs and reports the first result
// outside [2^-6, 2^6], or an empty string.
struct SingleLane {
    int lane = 0;
    std::map<std::string, std::array<float, 4>> regs;

    std::array<float, 4> Read(const std::string& operand) const {
        const std::string base = Base(operand);
        std::array<float, 4> v{};
        if (base[0] == 'v') {
            for (int c = 0; c < 4; ++c) v[c] = kReferenceInputs[lane][base[1] - '0'][c];
        } else if (base.rfind("cb0[", 0) == 0) {
            for (int c = 0; c < 4; ++c) v[c] = kReferenceConstants[base[4] - '0'][c];
        } else {
            const auto it = regs.find(base);
            EXPECT_NE(it, regs.end()) << operand << " is read before it is written";
            if (it != regs.end()) v = it->second;
        }
        std::string swizzle = "xyzw";
        const size_t dot = operand.find('.');
        if (dot != std::string::npos) swizzle = operand.substr(dot + 1, operand.find('_', dot) - dot - 1);
        const bool neg = operand.find("_neg(rgba)") != std::string::npos;
        std::array<float, 4> out{};
        for (size_t c = 0; c < 4; ++c) {
            const float x = v[std::string("xyzw").find(swizzle[c < swizzle.size() ? c : 0])];
            out[c] = neg ? -x : x;
        }
        return out;
    }
};

bool Relop(const std::string& op, float a, float b) {
    if (op.find("(gt)") != std::string::npos) return a > b;
    if (op.find("(ge)") != std::string::npos) return a >= b;
    if (op.find("(lt)") != std::string::npos) return a < b;
    return a <= b;
}

std::string FirstResultOutOfRange(const std::string& text, int lane) {
    SingleLane s;
    s.lane = lane;
    std::vector<std::pair<bool, bool>> ifs; // (lane active before, condition)
    bool active = true;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::vector<std::string> w = Words(raw);
        if (w.empty()) continue;
        const std::string& op = w[0];
        if (op.rfind("ifc_relop(", 0) == 0) {
            ifs.emplace_back(active, Relop(op, s.Read(w[1])[0], s.Read(w[2])[0]));
            active = ifs.back().first && ifs.back().second;
        } else if (op == "else" && !ifs.empty()) {
            active = ifs.back().first && !ifs.back().second;
        } else if (op == "endif" && !ifs.empty()) {
            active = ifs.back().first;
            ifs.pop_back();
        } else if (active && (op == "mul" || op == "add" || op == "mad" || op == "min" || op == "max" ||
                              op.rfind("cmp_relop(", 0) == 0)) {
            const std::array<float, 4> a = s.Read(w[2]), b = s.Read(w[3]);
            const std::array<float, 4> c = w.size() > 4 ? s.Read(w[4]) : std::array<float, 4>{};
            std::array<float, 4> r{};
            for (int k = 0; k < 4; ++k) {
                const double p = a[k] == 0 || b[k] == 0 ? 0.0 : static_cast<double>(a[k]) * b[k];
                if (op == "mul") r[k] = static_cast<float>(p);
                if (op == "add") r[k] = a[k] + b[k];
                if (op == "mad") r[k] = static_cast<float>(p + c[k]);
                if (op == "min") r[k] = a[k] <= b[k] ? a[k] : b[k];
                if (op == "max") r[k] = a[k] >= b[k] ? a[k] : b[k];
                if (op[0] == 'c') r[k] = Relop(op, a[k], 0.0f) ? b[k] : c[k];
                const float m = std::fabs(r[k]);
                if (!(m >= 1.0f / 64 && m <= 64.0f))
                    return "line " + std::to_string(lineNo) + ": " + raw + " gives " + std::to_string(r[k]);
            }
            s.regs[w[1]] = r;
        }
    }
    return std::string();
}

// The promise the tests that run the kernels rely on: on every reference
// lane, every result of the straight-line and if/else forms stays within
// [2^-6, 2^6] as the kernel computes it. A model in double drifted from single
// precision and left the range within a thousand instructions.
TEST(KernelGenTest, ResultsStayInRangeInSinglePrecision) {
    for (Form form : {Form::StraightLine, Form::IfElse}) {
        for (uint32_t n : kSizes) {
            Kernel k;
            ASSERT_TRUE(Generate(form, n, &k));
            for (int lane = 0; lane < static_cast<int>(kLanes); ++lane)
                EXPECT_EQ(FirstResultOutOfRange(k.text, lane), "") << FormName(form) << " " << n << " lane " << lane;
        }
    }
}

void Print(const char* text) { std::fprintf(stderr, "%s", text); }

TEST(KernelGenTest, KernelsTranslateAndValidate) {
    for (Form form : kForms) {
        for (uint32_t n : kSizes) {
            SCOPED_TRACE(std::string(FormName(form)) + " " + std::to_string(n));
            Kernel k;
            ASSERT_TRUE(Generate(form, n, &k));
            tevcl::ResetErrorStateForTests();
            tevcl::ProgramData data;
            tevcl::InitProgramData(data);
            ASSERT_TRUE(tevcl::CompileILTextFrontEnd(k.text.data(), k.text.size(), data, nullptr, Print));
            EXPECT_EQ(data.programType, 0u); // pixel
            ASSERT_EQ(data.constantBuffers.size(), 1u);
            EXPECT_EQ(data.constantBuffers[0].first, 0u);
            for (uint32_t machine : {0u, 12u}) {
                EXPECT_EQ(
                    tevcl::ValidateILBinary(machine, static_cast<uint32_t>(data.stream.size()), data.stream.data()),
                    tevcl::kILValid)
                    << machine << ": " << tevcl::LastDriverMessage();
            }
            tevcl::FreeProgramData(data);
        }
    }
}

uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(TEVCL_FIXTURES) + "/kernelgen/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(KernelGenTest, TextIsStable) {
    // The 100-instruction kernels are committed; the larger ones are pinned by
    // their hash. A change of the generator that changes a kernel shows here and
    // must come with new fixtures.
    for (Form form : kForms) {
        Kernel k;
        ASSERT_TRUE(Generate(form, 100, &k));
        EXPECT_EQ(k.text, ReadFixture(std::string(FormName(form)) + "_100.il")) << FormName(form);
    }
    struct Pinned {
        Form form;
        uint32_t n;
        uint64_t hash;
    };
    const Pinned pinned[] = {
        {Form::StraightLine, 1000, 0xD2598B05A5FD1E3Aull}, {Form::IfElse, 1000, 0xCF345BBE15A119F1ull},
        {Form::Loop, 1000, 0x503E7AFAACFE7451ull},         {Form::StraightLine, 10000, 0xE0F52A558B35C308ull},
        {Form::IfElse, 10000, 0x5CCD4E3EBD9E9CE9ull},      {Form::Loop, 10000, 0x76B3BDF2E5E98FE9ull},
    };
    for (const Pinned& p : pinned) {
        Kernel a;
        ASSERT_TRUE(Generate(p.form, p.n, &a));
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%016llX", static_cast<unsigned long long>(Fnv1a(a.text)));
        EXPECT_EQ(Fnv1a(a.text), p.hash) << FormName(p.form) << " " << p.n << " hashes to " << hex;
    }
}

TEST(KernelGenTest, SameSizeSameText) {
    for (Form form : kForms) {
        Kernel a, b;
        ASSERT_TRUE(Generate(form, 1000, &a));
        ASSERT_TRUE(Generate(form, 1000, &b));
        EXPECT_EQ(a.text, b.text);
    }
}

TEST(KernelGenTest, SizesAndFormsDiffer) {
    std::set<std::string> texts;
    for (Form form : kForms) {
        for (uint32_t n : {100u, 101u, 1000u}) {
            Kernel k;
            ASSERT_TRUE(Generate(form, n, &k));
            texts.insert(k.text);
        }
    }
    EXPECT_EQ(texts.size(), 9u);
}

TEST(KernelGenTest, RefusesSizesOutOfRange) {
    Kernel k;
    k.text = "untouched";
    EXPECT_FALSE(Generate(Form::StraightLine, kMinInstructions - 1, &k));
    EXPECT_FALSE(Generate(Form::Loop, kMaxInstructions + 1, &k));
    EXPECT_FALSE(Generate(static_cast<Form>(7), 100, &k));
    EXPECT_FALSE(Generate(Form::IfElse, 100, nullptr));
    EXPECT_EQ(k.text, "untouched");
    // The smallest kernel is straight code whatever the form.
    ASSERT_TRUE(Generate(Form::Loop, kMinInstructions, &k));
    Shape shape = Check(k.text);
    EXPECT_EQ(shape.arithmetic, kMinInstructions);
    EXPECT_EQ(shape.loops, 0u);
}

TEST(KernelGenTest, FormNames) {
    for (Form form : kForms) {
        Form parsed;
        ASSERT_TRUE(ParseForm(FormName(form), &parsed));
        EXPECT_EQ(parsed, form);
    }
    Form f;
    EXPECT_FALSE(ParseForm("spiral", &f));
    EXPECT_FALSE(ParseForm(nullptr, &f));
}

std::string RunTool(const std::string& args, int* status) {
    const std::string out = testing::TempDir() + "kernelgen_out.il";
    std::remove(out.c_str());
    *status = std::system((std::string(TEVCL_KERNELGEN_PATH) + " " + args + " -o " + out + " 2>/dev/null").c_str());
    std::ifstream in(out, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(KernelGenTest, CommandLineWritesTheSameText) {
    int status = -1;
    Kernel k;
    ASSERT_TRUE(Generate(Form::IfElse, 1000, &k));
    EXPECT_EQ(RunTool("ifelse 1000", &status), k.text);
    EXPECT_EQ(status, 0);
    for (const char* bad : {"spiral 100", "loop 3", "loop 1x", "loop"}) {
        RunTool(bad, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
    }
}

} // namespace
