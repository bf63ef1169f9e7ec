// The listing assembler and the disassembler on generated listings, in this process and
// as the command-line tool runs them (whole processes, with their peak memory).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/Bench.h"
#include "bench/ListingGenerator.h"
#include "src/cl/lib/AssemblyDriver.h"
#include "src/cl/lib/DisassemblyDriver.h"
#include "src/cl/lib/ErrorState.h"

namespace tevcl_bench {

namespace {

// One generated listing per size, with its image and the files the tool runs read.
struct Workload {
    GeneratedListing listing;
    // Kept until the process ends, since every Disassemble run for this size reads it.
    void* image = nullptr;
    uint32_t imageSize = 0;
    std::string listingPath, imagePath;
};

// Builds a size's workload on first request and returns the same one later. The library may call a
// benchmark function several times to settle its iteration count, and this keeps generation out of
// the timed loops and from being repeated. References stay valid because inserting into a std::map
// does not move its elements.
const Workload& Get(int64_t size) {
    static std::map<int64_t, Workload> cache;
    auto it = cache.find(size);
    if (it != cache.end()) return it->second;
    Workload& w = cache[size];
    w.listing = GenerateListing(static_cast<uint64_t>(size));
    // A listing that fails here leaves nothing to measure, so the whole program ends with the
    // driver's message.
    if (tevcl::AssembleTAM0Asm(w.listing.text.c_str(), &w.image, &w.imageSize, 0, 0, nullptr) != 0) {
        std::fprintf(stderr, "bench: the %lld-instruction listing does not assemble: %s\n",
                     static_cast<long long>(size), tevcl::LastDriverMessage());
        std::exit(1);
    }
    // The size is part of both names, so workloads of different sizes do not overwrite each
    // other's files.
    w.listingPath = WorkDir() + "/listing-" + std::to_string(size) + ".lst";
    w.imagePath = WorkDir() + "/image-" + std::to_string(size) + ".img";
    FILE* f = std::fopen(w.listingPath.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(w.listing.text.data(), 1, w.listing.text.size(), f);
        std::fclose(f);
    }
    f = std::fopen(w.imagePath.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(w.image, 1, w.imageSize, f);
        std::fclose(f);
    }
    return w;
}

// The disassembler takes a plain function for its output, which can carry no state of its own, so
// the count lives in a global.
uint64_t gListingBytes = 0;
void CountPiece(const char* piece) { gListingBytes += std::strlen(piece); }

void Assemble(benchmark::State& state) {
    const Workload& w = Get(state.range(0));
    for (auto _ : state) {
        void* image = nullptr;
        uint32_t size = 0;
        if (tevcl::AssembleTAM0Asm(w.listing.text.c_str(), &image, &size, 0, 0, nullptr) != 0) {
            state.SkipWithError(tevcl::LastDriverMessage());
            break;
        }
        // Each iteration gets a new image; without this, memory would grow with the iteration
        // count.
        std::free(image);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Disassemble(benchmark::State& state) {
    const Workload& w = Get(state.range(0));
    for (auto _ : state) {
        // Starting again at zero makes the listing_bytes counter the length of one listing, not
        // the sum over all iterations.
        gListingBytes = 0;
        if (tevcl::DisassembleBinary(w.image, CountPiece) != 0) {
            state.SkipWithError("the disassembly failed");
            break;
        }
        // Makes the compiler treat the count as used, so the work behind it is not dropped.
        benchmark::DoNotOptimize(gListingBytes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["listing_bytes"] = static_cast<double>(gListingBytes);
}

// The tool as a user runs it: the whole process, its time and its peak memory.
void ToolAssemble(benchmark::State& state) {
    const Workload& w = Get(state.range(0));
    const std::string out = WorkDir() + "/tool.img";
    long peak = 0;
    for (auto _ : state) {
        // Every iteration starts a new process and writes over the same output file.
        const ToolRun run = RunTool({"asm", w.listingPath, "-o", out});
        if (run.status != 0) {
            state.SkipWithError("tevcl asm failed");
            break;
        }
        // The highest peak of all iterations is reported, not the last or the mean.
        if (run.peakKiB > peak) peak = run.peakKiB;
    }
    // With UseRealTime set in Register, the library turns this into a rate by the clock, which the
    // summary takes over for the tool's rows.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

void ToolDisassemble(benchmark::State& state) {
    const Workload& w = Get(state.range(0));
    long peak = 0;
    for (auto _ : state) {
        const ToolRun run = RunTool({"disasm", w.imagePath});
        if (run.status != 0) {
            state.SkipWithError("tevcl disasm failed");
            break;
        }
        if (run.peakKiB > peak) peak = run.peakKiB;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peak_KiB"] = static_cast<double>(peak);
    // The summary needs this beside peak_KiB to split the peak into two images and a remainder.
    state.counters["image_bytes"] = static_cast<double>(w.imageSize);
}

// Called from main once the options are read. The part of a name before the slash is the summary's
// key, and its "tool_" prefix selects clock time there, so a renamed workload needs the matching
// change in the reporter.
void Register() {
    for (int64_t size : Sizes()) {
        benchmark::RegisterBenchmark("asm", Assemble)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("disasm", Disassemble)->Arg(size)->Unit(benchmark::kMillisecond);
        // The work happens in a child process, whose CPU time does not count as this one's. By the
        // default CPU clock the runs would look almost free and be repeated far too often.
        benchmark::RegisterBenchmark("tool_asm", ToolAssemble)->Arg(size)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("tool_disasm", ToolDisassemble)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}
// Defines a static bool whose initializer adds Register to the list, so linking this source in is
// enough.
TEVCL_BENCH_REGISTER(Register);

} // namespace

} // namespace tevcl_bench
