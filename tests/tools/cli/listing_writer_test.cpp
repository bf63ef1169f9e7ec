// The tool's listing output: lines reach the stream while the disassembly still runs, and
// line ends are converted also where "\r\n" is split over two pieces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ListingGenerator.h"
#include "src/cl/lib/AssemblyDriver.h"
#include "src/cl/lib/DisassemblyDriver.h"
#include "tools/cli/ListingWriter.h"

namespace {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
            fcntl(read, F_SETFL, O_NONBLOCK);
        }
    }
    ~Pipe() {
        if (read >= 0) close(read);
    }
    // What the reader finds without waiting.
    std::string Drain() const {
        std::string got;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(read, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
        return got;
    }
};

tevcl_host::ListingWriter* gWriter = nullptr;
const Pipe* gPipe = nullptr;
std::string gReceived;
size_t gReceivedDuringTheCall = 0;
std::string gPrinted;

// The tool's callback, with a reader that takes what it can at every piece.
void Piece(const char* piece) {
    gPrinted += piece;
    gWriter->Write(piece);
    gReceived += gPipe->Drain();
    gReceivedDuringTheCall = gReceived.size();
}

TEST(ListingWriter, LinesLeaveBeforeTheDisassemblyReturns) {
    const tevcl_bench::GeneratedListing listing = tevcl_bench::GenerateListing(10000);
    void* image = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(tevcl::AssembleTAM0Asm(listing.text.c_str(), &image, &size, 0, 0, nullptr), 0u);
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    FILE* out = fdopen(pipe.write, "w");
    ASSERT_NE(out, nullptr);
    {
        tevcl_host::ListingWriter writer(out, true);
        gWriter = &writer;
        gPipe = &pipe;
        ASSERT_EQ(tevcl::DisassembleBinary(image, Piece), 0u);
        // Most of the listing had reached the reader before the call returned.
        EXPECT_GT(gReceivedDuringTheCall, gPrinted.size() / 2);
        EXPECT_TRUE(writer.Finish());
        EXPECT_TRUE(writer.Written());
    }
    gReceived += pipe.Drain();
    std::fclose(out);
    std::free(image);
    std::string expected;
    for (size_t i = 0; i < gPrinted.size(); ++i) {
        if (gPrinted[i] == '\r' && i + 1 < gPrinted.size() && gPrinted[i + 1] == '\n') continue;
        expected += gPrinted[i];
    }
    EXPECT_EQ(gReceived, expected);
}

TEST(ListingWriter, LineEndsSplitOverPieces) {
    Pipe pipe;
    FILE* out = fdopen(pipe.write, "w");
    ASSERT_NE(out, nullptr);
    {
        tevcl_host::ListingWriter writer(out, true);
        for (const char* piece : {"a\r", "\nb\r\n", "\r", "c\r", "\r\n", "", "d\r"}) writer.Write(piece);
        ASSERT_TRUE(writer.Finish());
    }
    EXPECT_EQ(pipe.Drain(), "a\nb\n\rc\r\nd\r");
    std::fclose(out);
    Pipe keep;
    FILE* raw = fdopen(keep.write, "w");
    {
        tevcl_host::ListingWriter writer(raw, false);
        writer.Write("x\r\ny\r");
        ASSERT_TRUE(writer.Finish());
    }
    EXPECT_EQ(keep.Drain(), "x\r\ny\r");
    std::fclose(raw);
}

} // namespace
