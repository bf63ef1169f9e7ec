/*
 * Converts between a compiled shader's info block and the list of register/value pairs that
 * describes it. Going out, the shader kind selects a builder that reads words from the block,
 * packs them into register layouts and, for some registers, writes the adjusted word back into the
 * block. Coming in, a new block is allocated and, for pixel and compute shaders, refilled from
 * such pairs. The two directions share bit layouts and register numbers, so a change to a pair on
 * one side needs the matching change on the other.
 */
#include "src/cl/lib/ProgramInfo.h"

namespace tevcl {

namespace {

namespace p = sc::pixel_siw;
namespace v = sc::vertex_siw;
namespace c = sc::compute_siw;

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

void Add(std::vector<WordPair>& pairs, uint32_t reg, uint32_t value) { pairs.push_back(WordPair{reg, value}); }

void PixelPairs(sc::ShaderInfo& info, const TargetLimits& limits, std::vector<WordPair>& out) {
    Add(out, 0xA210, 0);
    Add(out, 0xA211, info.Word(p::EndCf));
    Add(out, 0xA212, info.Word(p::EndAlu));
    Add(out, 0xA213, info.Word(p::EndFetch));
    // Clears bits 24 and 26, sets bits 25 and 28 to 30, and keeps the rest: 0x05000012 becomes
    // 0x72000012. The block is updated before the pair is added, so both hold the same word.
    info.SetWord(p::PgmResources, (info.Word(p::PgmResources) & 0xFAFFFFFFu) | 0x72000000u);
    Add(out, 0xA214, info.Word(p::PgmResources));
    Add(out, 0xA215, info.Word(p::PgmExportsPs));
    Add(out, 0xA233, info.Word(p::CfOffset));
    info.SetWord(p::SpiPsInControl0, info.Word(p::SpiPsInControl0) & 0xC0007DFFu);
    Add(out, 0xA1B3, info.Word(p::SpiPsInControl0));
    Add(out, 0xA1B4, info.Word(p::SpiPsInControl1));
    Add(out, 0xA1B6, info.Word(p::SpiInputZ));
    const uint32_t count = info.Word(p::InputCount);
    // Zero inputs are reported as 1, while the loop below still uses the real count and so leaves
    // the input slots at 0.
    Add(out, kPsInputCount, count == 0 ? 1 : count);
    Add(out, kPsInputSparse, 0);
    for (uint32_t i = 0; i < 32; ++i) {
        uint32_t value = 0;
        if (i < count) {
            // Packs the usage from byte 0, the index from byte 1 and three flag bits from bit 26
            // upwards: 0x04000205 has usage 5, index 2 and flags 1, and gives 0x100 | 0x25 | 0x400
            // = 0x525.
            const uint32_t first = info.Word(p::Inputs + i * p::InputRecordWords);
            value = 0x100u | (((first & 0xFFu) | (((first >> 8) & 0xFFu) << 4)) & 0xFFu) | (((first >> 26) & 7u) << 10);
        }
        // The last slot does not describe an input: it carries the low half of word 14 twice, so
        // 0x12 gives 0x00120012.
        if (i == 31) {
            const uint32_t w = info.Word(14);
            value = (w << 16) | (w & 0xFFFFu);
        }
        Add(out, 0xA191 + i, value);
    }
    const uint32_t mask = info.Word(p::CbShaderMask);
    Add(out, 0xA08F, mask);
    info.SetWord(p::DbShaderControl, info.Word(p::DbShaderControl) | 0x200u);
    Add(out, 0xA203, info.Word(p::DbShaderControl));
    // Reduces the mask to one bit for each nibble that is not zero: 0x0F0F has nibbles 0 and 2 in
    // use and gives 5.
    uint32_t targets = 0;
    for (uint32_t k = 0; k < 8; ++k)
        if ((mask >> (4 * k)) & 0xFu) targets |= 1u << k;
    Add(out, 0xA1E8, targets);
    // With the default limit of 124 registers this is 116, or 0x40000074. FillShaderInfoFromPairs
    // reads the low byte back as the register count and the top four bits as the clause
    // temporaries.
    Add(out, 0x2301, ((limits.field[TargetLimits::Gprs] - 8) & 0xFFu) | 0x40000000u);
    Add(out, 0x2302, 0);
    Add(out, 0x2300, 8);
}

void VertexPairs(sc::ShaderInfo& info, std::vector<WordPair>& out) {
    Add(out, 0xA216, 0);
    Add(out, 0xA217, info.Word(v::EndCf));
    Add(out, 0xA218, info.Word(v::EndAlu));
    Add(out, 0xA219, info.Word(v::EndFetch));
    info.SetWord(v::PgmResources, (info.Word(v::PgmResources) & 0xFAFFFFFFu) | 0x72000000u);
    Add(out, 0xA21A, info.Word(v::PgmResources));
    Add(out, 0xA234, info.Word(v::CfOffset));
    const uint32_t inputs = info.Word(v::InputCount);
    const uint32_t outputs = info.Word(v::OutputCount);
    Add(out, kPsInputCount, inputs == 0 ? 1 : inputs);
    Add(out, kVsOutputCount, outputs);
    Add(out, kVsOutputSparse, 0);
    Add(out, kPsInputSparse, 0);
    Add(out, 0xA1B1,
        (((info.Word(v::ExportCountPlusOne) - 1) & 0x1Fu) << 1) | (info.Word(v::OutSemanticMode) == 1 ? 1u : 0u));
    Add(out, 0xA207, info.Word(v::PaClVsOutCntl));
    for (uint32_t k = 0; k < 10; ++k) {
        uint32_t value = 0;
        // Four outputs share a word, one byte each, and missing outputs leave their byte 0. The
        // index is stored from 1 in the block and from 0 in the pair: low byte 5 with index 3
        // gives 0x25.
        for (uint32_t b = 0; b < 4; ++b) {
            const uint32_t j = 4 * k + b;
            if (j >= outputs || j >= v::OutputCapacity) continue;
            const uint32_t byte = (v::Outputs + j * v::OutputRecordWords) * 4;
            const int32_t index = static_cast<int8_t>(info.Byte(byte + 1));
            const uint32_t entry = ((static_cast<uint32_t>(index - 1) << 4) | info.Byte(byte)) & 0xFFu;
            value |= entry << (8 * b);
        }
        Add(out, 0xA185 + k, value);
    }
    // Entry i is IL input i. One without a register (the block's initial
    // 255) is an input the program does not read: it reads as 0 and keeps
    // its mask bit, so a loader fills no register for it.
    uint32_t mask = 0xFFFFFFFFu;
    // With two inputs in registers 1 and 2, the first two values are 0 and 1 and the mask ends as
    // 0xFFFFFFFC.
    for (uint32_t i = 0; i < 32; ++i) {
        uint32_t value = 0;
        const int32_t reg = static_cast<int8_t>(info.Byte((v::Inputs + i * v::InputRecordWords) * 4 + 2));
        if (i < inputs && reg >= 0) {
            value = static_cast<uint32_t>(reg - 1);
            mask &= ~(1u << i);
        }
        Add(out, 0xA0E0 + i, value);
    }
    Add(out, 0xA238, mask);
}

bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

void ComputePairs(sc::ShaderInfo& info, const TargetLimits& limits, std::vector<WordPair>& out) {
    Add(out, 0xA220, 0);
    Add(out, 0xA221, info.Word(c::EndCf));
    Add(out, 0xA222, info.Word(c::EndAlu));
    Add(out, 0xA223, info.Word(c::EndFetch));
    info.SetWord(c::PgmResources, (info.Word(c::PgmResources) & 0xB8FFFFFFu) | 0x30000000u);
    // Read after the update above, since both the 0xA224 pair and the register count further down
    // use the adjusted word.
    const uint32_t resources = info.Word(c::PgmResources);
    Add(out, 0xA224, resources);
    Add(out, 0xA236, info.Word(c::CfOffset));
    // Bit 15 tells only whether the setup mode is 0. The kCsSetupMode pair added later carries the
    // exact mode, and because FillShaderInfoFromPairs applies pairs in order, it must stay after
    // this one.
    Add(out, 0xA290, 0x24003u | (info.Word(c::CsSetupMode) == 0 ? 0x8000u : 0u));
    const uint32_t waves = info.Word(c::NumWavefrontPerSIMD);
    Add(out, 0xA1B2, ((waves - 1) & 0x1Fu) << 24);
    const uint32_t user = info.Word(c::NumSharedGprUser);
    const uint32_t total = info.Word(c::NumSharedGprTotal);
    Add(out, 0x2363, (total & 0xFFu) | 0x4000u);
    Add(out, 0x2301, 0x40000000u);
    // Either takes what the shared registers and a reserve of 8 leave of the limit, or multiplies
    // registers by waves. Only the low byte is used, so the high bits of the resources word have
    // no effect: a low byte of 10 with 4 waves gives 40.
    const uint32_t g = (user == total && info.Word(c::IsMaxNumWavePerSIMD) == 0)
                           ? limits.field[TargetLimits::Gprs] - total - 8
                           : resources * waves;
    Add(out, 0x2302, (g & 0xFFu) << 16);
    // Without a wave count there is no divisor; the thread field is then 0.
    const uint32_t l = IsPowerOfTwo(waves) ? limits.field[TargetLimits::ComputeDispatchLimit] : 64;
    // Rounds the limit down to a whole multiple of the wave count: limit 244 with 16 waves gives
    // 15 * 16 = 240, while 3 waves, not a power of two, use 64 and give 63.
    const uint32_t threads = waves == 0 ? 0 : (l / waves) * waves;
    Add(out, 0x2303, (threads << 24) | 0x10101u);
    Add(out, 0x2300, 8);
    Add(out, kCsMaxScratchRegs, info.Word(c::MaxScratchRegsNeeded));
    Add(out, kCsNumSharedGprUser, user);
    Add(out, kCsNumSharedGprTotal, total);
    Add(out, kCsSetupMode, info.Word(c::CsSetupMode));
    Add(out, kNumThreadPerGroup, info.Word(c::NumThreadPerGroup));
    Add(out, kTotalNumThreadGroup, info.Word(c::TotalNumThreadGroup));
    Add(out, kNumWavefrontPerSimd, waves);
    Add(out, kIsMaxNumWavePerSimd, info.Word(c::IsMaxNumWavePerSIMD));
}

} // namespace

// Rebuilds the list from scratch, so earlier contents are lost even when an unsupported kind
// returns false. The block is not const because the builders for the three kinds may adjust its
// words.
bool CreateProgramInfo(sc::ShaderInfo& info, const TargetLimits& limits, std::vector<WordPair>& pairs) {
    pairs.clear();
    switch (info.kind()) {
        case sc::ShaderInfoKind::Pixel: PixelPairs(info, limits, pairs); return true;
        case sc::ShaderInfoKind::Vertex: VertexPairs(info, pairs); return true;
        case sc::ShaderInfoKind::Compute: ComputePairs(info, limits, pairs); return true;
        default: return false;
    }
}

// The count is a yes/no number, 1 when any scratch registers are needed; the amount itself goes to
// value. Vertex shaders report 0 for both, and either pointer may be null.
bool GetScratchUsage(const sc::ShaderInfo& info, uint32_t* count, uint32_t* value) {
    uint32_t v = 0;
    if (info.kind() == sc::ShaderInfoKind::Pixel) v = info.Word(p::MaxScratchRegsNeeded);
    if (info.kind() == sc::ShaderInfoKind::Compute) v = info.Word(c::MaxScratchRegsNeeded);
    if (value != nullptr) *value = v;
    if (count != nullptr) *count = v != 0 ? 1 : 0;
    return true;
}

// Applies the pairs in list order, so a repeated register ends with its last value. Registers
// without a case are skipped, and a vertex block is left untouched.
void FillShaderInfoFromPairs(sc::ShaderInfo& info, const WordPair* pairs, uint32_t pairCount) {
    if (pairs == nullptr) return;
    const bool pixel = info.kind() == sc::ShaderInfoKind::Pixel;
    const bool compute = info.kind() == sc::ShaderInfoKind::Compute;
    for (uint32_t n = 0; n < pairCount; ++n) {
        const uint32_t reg = pairs[n].first;
        const uint32_t value = pairs[n].second;
        if (pixel) {
            if (reg == kPsInputCount) {
                // A count from the image never exceeds the records the block holds.
                info.SetWord(p::InputCount, Min(value, p::InputCapacity));
            } else if (reg >= 0xA211 && reg <= 0xA215) {
                // Relies on the five block words from EndCf onwards lying in the same order as
                // registers 0xA211 to 0xA215.
                info.SetWord(p::EndCf + (reg - 0xA211), value);
            } else if (reg == 0xA233) {
                info.SetWord(p::CfOffset, value);
            } else if (reg == 0xA203) {
                info.SetWord(p::DbShaderControl, value);
            } else if (reg == 0xA1B3) {
                info.SetWord(p::SpiPsInControl0, value);
            } else if (reg == 0xA1B4) {
                info.SetWord(p::SpiPsInControl1, value);
            } else if (reg == 0xA1B6) {
                info.SetWord(p::SpiInputZ, value);
            } else if (reg == 0xA1E8) {
                info.SetWord(p::CbShaderControl, value);
            } else if (reg == 0xA08F) {
                info.SetWord(p::CbShaderMask, value);
            } else if (reg == 0x2301) {
                info.SetWord(sc::siw::GprCount, value & 0xFFu);
                info.SetWord(sc::siw::ClauseTempCount, value >> 28);
            } else if (reg >= 0xA191 && reg < 0xA191 + 32) {
                // The slot number is restored from the register itself: 0x525 at 0xA193 is slot 2
                // and gives 0x04020205 in the low 30 bits.
                const uint32_t i = reg - 0xA191;
                const uint32_t word = p::Inputs + i * p::InputRecordWords;
                // The pair holds the usage code and index in four bits each, bit 8 always set,
                // and the interpolation flags in bits 10-12; the default value and the
                // per-sample flag are not carried, so they read back as 0.
                uint32_t first = info.Word(word) & ~0x3FFFFFFFu;
                first |= value & 15u;
                first |= ((value >> 4) & 15u) << 8;
                first |= i << 16;
                first |= ((value >> 10) & 7u) << 26;
                info.SetWord(word, first);
            }
        } else if (compute) {
            switch (reg) {
                case kCsMaxScratchRegs: info.SetWord(c::MaxScratchRegsNeeded, value); break;
                case kCsNumSharedGprUser: info.SetWord(c::NumSharedGprUser, value); break;
                case kCsNumSharedGprTotal: info.SetWord(c::NumSharedGprTotal, value); break;
                case kCsSetupMode: info.SetWord(c::CsSetupMode, value); break;
                case kNumThreadPerGroup: info.SetWord(c::NumThreadPerGroup, value); break;
                case kTotalNumThreadGroup: info.SetWord(c::TotalNumThreadGroup, value); break;
                case kNumWavefrontPerSimd: info.SetWord(c::NumWavefrontPerSIMD, value); break;
                case kIsMaxNumWavePerSimd: info.SetWord(c::IsMaxNumWavePerSIMD, value); break;
                case 0xA221: info.SetWord(c::EndCf, value); break;
                case 0xA222: info.SetWord(c::EndAlu, value); break;
                case 0xA223: info.SetWord(c::EndFetch, value); break;
                case 0xA224: info.SetWord(c::PgmResources, value); break;
                case 0xA236: info.SetWord(c::CfOffset, value); break;
                // Any mode other than 0 reads back as 1 here, until a later kCsSetupMode pair
                // supplies the exact value.
                case 0xA290: info.SetWord(c::CsSetupMode, (value & 0x8000u) == 0 ? 1u : 0u); break;
                case 0x2301: info.SetWord(sc::siw::ClauseTempCount, value >> 28); break;
                case 0x2302: info.SetWord(sc::siw::GprCount, (value >> 16) & 0xFFu); break;
                default: break;
            }
        }
    }
}

// Returns null for a program type other than pixel, vertex or compute; otherwise the caller owns
// the new block.
std::unique_ptr<sc::ShaderInfo> AllocShaderInfo(uint32_t records, ImageProgramType type, uint32_t codeSize,
                                                bool withPairs, const WordPair* pairs, uint32_t pairCount) {
    sc::ShaderInfoKind kind;
    switch (type) {
        case ImageProgramType::Pixel: kind = sc::ShaderInfoKind::Pixel; break;
        case ImageProgramType::Vertex: kind = sc::ShaderInfoKind::Vertex; break;
        case ImageProgramType::Compute: kind = sc::ShaderInfoKind::Compute; break;
        default: return nullptr;
    }
    auto info = std::make_unique<sc::ShaderInfo>(kind);
    info->AllocConstLists(records);
    if (kind == sc::ShaderInfoKind::Vertex) {
        // Puts the input number in bits 8 to 15 and ones in the upper half, so input 3 starts as
        // 0xFFFF0300. VertexPairs takes the 255 in byte 2 as no register assigned.
        for (uint32_t i = 0; i < v::InputCapacity; ++i)
            info->SetWord(v::Inputs + i * v::InputRecordWords, (i << 8) | 0xFFFF0000u);
    }
    // Vertex blocks get neither pairs nor a code length here. For the other kinds the length is
    // set even when the pair list is null.
    if (withPairs && kind != sc::ShaderInfoKind::Vertex) {
        FillShaderInfoFromPairs(*info, pairs, pairCount);
        info->SetWord(sc::siw::CodeLen, codeSize);
    }
    return info;
}

} // namespace tevcl
