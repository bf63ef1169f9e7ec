// A compiler with a unified target (TAM0) for reader tests, and readers over
// exactly sized copies of token streams, so a read past a stream's end is caught.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sc/il/ILConversion.h"
#include "sc/il/ILReader.h"
#include "tests/sc/il/ILReaderDump.h"
#include "tests/sc/targets/TargetTestSupport.h"

namespace sc::test {

class ReaderTest : public testing_support::CompilerFixture {
protected:
    void SetUp() override {
        ResetILConversionTables();
        CompilerFixture::SetUp();
        UseKind(5);
    }
    void TearDown() override {
        CompilerFixture::TearDown();
        ResetILConversionTables();
    }

    // An exactly sized copy of the tokens that lives as long as the test.
    ILStream Keep(const std::vector<uint32_t>& tokens) {
        auto copy = std::make_unique<uint32_t[]>(tokens.size() ? tokens.size() : 1);
        if (!tokens.empty()) std::memcpy(copy.get(), tokens.data(), tokens.size() * 4);
        ILStream s{copy.get(), static_cast<uint32_t>(tokens.size())};
        kept_.push_back(std::move(copy));
        return s;
    }
    ILReader* Reader(const std::vector<uint32_t>& tokens) { return ILReader::Create(compiler(), Keep(tokens)); }

    // The translated text; a test fails when the text does not translate.
    std::vector<uint32_t> Tokens(const std::string& text) {
        std::vector<uint32_t> t = TranslateIL(text);
        EXPECT_FALSE(t.empty()) << "does not translate:\n" << text;
        return t;
    }
    ILReader* TextReader(const std::string& text) { return Reader(Tokens(text)); }

    // What the reader hands out for the text, or "fatal N" when it stops with a
    // fatal error.
    std::string Dump(const std::string& text) {
        return Outcome([&] { return DumpReader(*TextReader(text)); });
    }
    std::string DumpTokens(const std::vector<uint32_t>& tokens) {
        return Outcome([&] { return DumpReader(*Reader(tokens)); });
    }

    template <typename F>
    std::string Outcome(F&& f) {
        try {
            return f();
        } catch (const FatalError& e) {
            return "fatal " + std::to_string(e.code);
        }
    }

    std::vector<std::unique_ptr<uint32_t[]>> kept_;
};

} // namespace sc::test
