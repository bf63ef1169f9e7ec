// A deterministic generator of listing text for the benchmark and its tests: a pixel
// program for chip p made of ALU clauses (groups of one to five operations with literals,
// constants, constant-cache reads and PV/PS reads), texture and vertex fetch clauses, and
// exports at the end. The same count always gives the same text.
#pragma once

#include <cstdint>
#include <string>

namespace tevcl_bench {

struct GeneratedListing {
    std::string text;
    uint64_t instructions = 0; // ALU operations + fetch instructions + CF instructions
};

// A listing of exactly `instructions` instructions (at least 8).
GeneratedListing GenerateListing(uint64_t instructions);

} // namespace tevcl_bench
