// tevcl-kernelgen: writes one generated IL kernel.
//   tevcl-kernelgen FORM N [-o FILE]     FORM is straight, ifelse or loop
// Exit codes: 0 success, 2 usage error, 3 file I/O error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/kernelgen/KernelGen.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: tevcl-kernelgen straight|ifelse|loop N [-o FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tevcl::kernelgen;
    if (argc != 3 && argc != 5) return Usage();
    Form form;
    if (!ParseForm(argv[1], &form)) return Usage();
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[2], &end, 10);
    // Text without digits, or with anything after them, is refused. The upper bound is checked
    // before the cast: where unsigned long has 64 bits, 4294967300 would otherwise become 4.
    // Values 0 to 3 pass here and are refused by Generate.
    if (end == argv[2] || *end != '\0' || n > kMaxInstructions) return Usage();
    const char* out = nullptr;
    if (argc == 5) {
        if (std::strcmp(argv[3], "-o") != 0) return Usage();
        out = argv[4];
    }
    Kernel kernel;
    if (!Generate(form, static_cast<uint32_t>(n), &kernel)) {
        std::fprintf(stderr, "tevcl-kernelgen: N must lie between %u and %u\n", kMinInstructions, kMaxInstructions);
        return 2;
    }
    // The kernel is complete before the file is opened, so a refused N does not truncate an
    // existing file.
    FILE* f = out == nullptr ? stdout : std::fopen(out, "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "tevcl-kernelgen: cannot open %s\n", out);
        return 3;
    }
    const bool written = std::fwrite(kernel.text.data(), 1, kernel.text.size(), f) == kernel.text.size();
    // Buffered bytes may fail to reach the file only at the flush or close, so this result counts
    // as well.
    const bool closed = out == nullptr ? std::fflush(f) == 0 : std::fclose(f) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "tevcl-kernelgen: cannot write %s\n", out == nullptr ? "standard output" : out);
        return 3;
    }
    return 0;
}
