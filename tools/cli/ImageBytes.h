// Host-side check for image bytes read from a file or handed over by a fuzzer.
//
// The library's image calls take no length: they trust an image to be as long as its
// headers claim. A host that holds n bytes checks here that the header tables and the
// size the library computes from them lie within those n bytes before it hands the
// bytes to any other call.
#pragma once

#include <tevcl.h>

#include <cstddef>
#include <cstdint>

namespace tevcl_host {

inline uint32_t ReadLE16(const unsigned char* p) { return p[0] | p[1] << 8; }
inline uint32_t ReadLE32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// True when the n bytes at `bytes` can be passed to the library as an image: either the
// library refuses the header outright, or everything it claims lies inside the bytes.
inline bool ImageFitsBytes(const unsigned char* bytes, size_t n) {
    if (n < 52) return false;
    const uint64_t phoff = ReadLE32(bytes + 28), phent = ReadLE16(bytes + 42), phnum = ReadLE16(bytes + 44);
    const uint64_t shoff = ReadLE32(bytes + 32), shent = ReadLE16(bytes + 46), shnum = ReadLE16(bytes + 48);
    const uint64_t shstrndx = ReadLE16(bytes + 50);
    if (phoff + phent * phnum > n || shoff + shent * shnum > n) return false;
    if (shstrndx < shnum && shoff + shent * shstrndx + 24 > n) return false;
    uint32_t claimed = 0;
    if (tevclImageGetSize(&claimed, bytes) != TEVCL_OK) return true; // refused by the library itself
    return claimed <= n;
}

} // namespace tevcl_host
