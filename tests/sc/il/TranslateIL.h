// Test support: IL text through the text translator, its token stream in bytes.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sc/il/ILTextTranslator.h"

namespace tevcl::il::test_support {

// The bytes the translator writes for the text, and its result (1 success).
inline int TranslateILBytes(const std::string& text, std::vector<uint8_t>* out) {
    ILTextCallbacks cb;
    cb.user = out;
    cb.allocate = [](void*, size_t n) { return std::malloc(n); };
    cb.release = [](void*, void* p) { std::free(p); };
    cb.print = [](void*, const char*) { return 0; };
    cb.write = [](void* user, const void* data, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(user);
        v->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
        return 0;
    };
    ILTextSource source{text.c_str(), text.size()};
    return TranslateILText(&source, &cb);
}

} // namespace tevcl::il::test_support
