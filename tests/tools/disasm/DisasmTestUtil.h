// Builds machine words field by field and captures the listing lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/ShaderInfo.h"
#include "tools/disasm/Disassembler.h"

namespace tevcl::test {

using FieldList = std::initializer_list<std::pair<IsaField, uint32_t>>;

// A program as 32-bit words; CF and ALU words take two, fetch words four.
class Code {
public:
    explicit Code(const IsaFieldCodec& codec = IsaFieldCodec::InstanceA()) : codec_(codec) {}

    // Places a word of `dwords` dwords at 64-bit word index `at` (padding with zeros).
    Code& At(uint32_t at, FieldList fields, uint32_t dwords = 2) {
        if (words_.size() < 2 * at + dwords) words_.resize(2 * at + dwords, 0);
        uint32_t r[4] = {0, 0, 0, 0};
        for (const auto& f : fields) codec_.Set(f.first, r, f.second);
        for (uint32_t i = 0; i < dwords; ++i) words_[2 * at + i] = r[i];
        return *this;
    }
    Code& At(uint32_t at, const std::vector<std::pair<IsaField, uint32_t>>& fields, uint32_t dwords = 2) {
        if (words_.size() < 2 * at + dwords) words_.resize(2 * at + dwords, 0);
        uint32_t r[4] = {0, 0, 0, 0};
        for (const auto& f : fields) codec_.Set(f.first, r, f.second);
        for (uint32_t i = 0; i < dwords; ++i) words_[2 * at + i] = r[i];
        return *this;
    }
    Code& Fetch(uint32_t at, FieldList fields) { return At(at, fields, 4); }
    Code& Raw(uint32_t dwordIndex, uint32_t value) {
        if (words_.size() <= dwordIndex) words_.resize(dwordIndex + 1, 0);
        words_[dwordIndex] = value;
        return *this;
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(words_.size() * 4);
        for (size_t i = 0; i < words_.size(); ++i)
            for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(words_[i] >> (8 * b));
        return out;
    }
    const std::vector<uint32_t>& words() const { return words_; }

private:
    const IsaFieldCodec& codec_;
    std::vector<uint32_t> words_;
};

struct Capture {
    std::vector<std::string> calls;
    std::string Text() const {
        std::string s;
        for (const auto& c : calls) s += c;
        return s;
    }
    static void Line(void* user, const char* prefix, const char* text, uint32_t) {
        auto* self = static_cast<Capture*>(user);
        EXPECT_STREQ(prefix, "");
        self->calls.emplace_back(text);
    }
};

struct RunResult {
    uint32_t result;
    Capture capture;
};

// Disassembles `code` (its length given by the byte vector, or `length` when set)
// without the program-information dump unless `dump` is set.
inline RunResult Disassemble(const std::vector<uint8_t>& code, char chip = 'p',
                             CoreShaderType type = CoreShaderType::Pixel, sc::ShaderInfo* info = nullptr,
                             int64_t length = -1, bool dump = false) {
    const sc::ShaderInfoKind kind = static_cast<sc::ShaderInfoKind>(static_cast<uint32_t>(type));
    sc::ShaderInfo local(kind);
    sc::ShaderInfo& si = info != nullptr ? *info : local;
    si.SetWord(sc::siw::CodeLen, length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(code.size()));
    RunResult r;
    DisasmCallbacks cb;
    cb.line = &Capture::Line;
    // A heap copy of exactly the code bytes, so reads past them are caught.
    std::vector<uint8_t> copy(code);
    const uint8_t* p = copy.empty() ? reinterpret_cast<const uint8_t*>("") : copy.data();
    switch (type) {
        case CoreShaderType::Vertex: r.result = DisassembleVs(&r.capture, &si, p, &cb, dump, chip); break;
        case CoreShaderType::Pixel: r.result = DisassemblePs(&r.capture, &si, p, &cb, dump, chip); break;
        case CoreShaderType::Compute: r.result = DisassembleCs(&r.capture, &si, p, &cb, dump, chip); break;
        default: r.result = DisassembleGs(&r.capture, &si, p, &cb, dump, chip); break;
    }
    return r;
}

// The listing without its first two lines (the empty line and the header).
inline std::string Body(const RunResult& r) {
    std::string s;
    for (size_t i = 2; i + 1 < r.capture.calls.size(); ++i) s += r.capture.calls[i];
    return s;
}

} // namespace tevcl::test
