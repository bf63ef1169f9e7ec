// tevcl: command-line host over libtevcl.so.
//
//   tevcl compile [-t N] [-D NAME=VALUE]... [-o FILE] INPUT
//   tevcl asm     [-l listing|sp2] [-k pixel|vertex|compute] [-t N] [-D ...] [-o FILE] INPUT
//   tevcl disasm  [-l listing|sp2] [-o FILE] INPUT
//   tevcl link    [-o FILE] INPUT...
//
// Exit codes: 0 success, 1 the library refused the input, 2 usage error, 3 file I/O error.
#include <tevcl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ImageBytes.h"

namespace {

enum Exit { kOk = 0, kRefused = 1, kUsage = 2, kIo = 3 };

constexpr const char* kUsageText =
    "usage: tevcl <command> [options] <input>...\n"
    "\n"
    "commands:\n"
    "  compile   compile IL text into an image\n"
    "  asm       assemble listing text or an sp2 program into an image\n"
    "  disasm    print the listing of an image\n"
    "  link      link images into one image\n"
    "\n"
    "options:\n"
    "  -o FILE              output file ('-' for standard output; default: standard\n"
    "                       output for text, required for images)\n"
    "  -t, --target N       target chip number 0..7 (default 0)\n"
    "  -k, --kind KIND      program kind for asm: pixel, vertex or compute (default pixel)\n"
    "  -l, --lang LANG      language for asm and disasm: listing or sp2 (default listing)\n"
    "  -D NAME=VALUE        store an option before the call (repeatable)\n"
    "  --help               show this text\n"
    "  --version            show the library version\n"
    "\n"
    "An input of '-' is read from standard input.\n";

struct Args {
    std::string command;
    std::string output;
    bool haveOutput = false;
    uint32_t target = 0;
    uint32_t kind = TEVCL_KIND_PIXEL;
    uint32_t language = TEVCL_LANGUAGE_LISTING;
    std::vector<std::pair<std::string, std::string>> defines;
    std::vector<std::string> inputs;
};

int Usage(const char* message) {
    std::fprintf(stderr, "tevcl: %s\n%s", message, kUsageText);
    return kUsage;
}

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    if (f != stdin) std::fclose(f);
    return ok;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    if (f == stdout)
        ok = std::fflush(f) == 0 && ok;
    else
        ok = std::fclose(f) == 0 && ok;
    return ok;
}

int Refused(const std::string& input) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), tevclGetErrorString());
    return kRefused;
}

int IoError(const std::string& path, const char* what) {
    std::fprintf(stderr, "tevcl: cannot %s '%s': %s\n", what, path.c_str(), std::strerror(errno));
    return kIo;
}

int LoadImage(const std::string& path, std::vector<unsigned char>& bytes) {
    if (!ReadFile(path, bytes)) return IoError(path, "read");
    if (!tevcl_host::ImageFitsBytes(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "%s: not a complete image\n", path.c_str());
        return kRefused;
    }
    return kOk;
}

std::vector<std::string>* gListing = nullptr;
void CollectLine(const char* line) { gListing->emplace_back(line); }

int StoreDefines(const Args& args) {
    if (args.defines.empty()) return kOk;
    void* proc = nullptr;
    if (tevclExtGetProc(&proc, TEVCL_EXT_CONFIG, "tevclConfig") != TEVCL_OK) return Refused("tevcl");
    auto config = reinterpret_cast<tevclConfigFn>(proc);
    for (const auto& [name, value] : args.defines)
        if (config(name.c_str(), value.c_str()) != TEVCL_OK) return Refused("-D " + name);
    return kOk;
}

int WriteImage(const Args& args, void* image) {
    uint32_t size = 0;
    if (tevclImageGetSize(&size, image) != TEVCL_OK) {
        tevclFreeImage(image);
        return Refused(args.output);
    }
    const bool ok = WriteFile(args.output, image, size);
    tevclFreeImage(image);
    return ok ? kOk : IoError(args.output, "write");
}

int Compile(const Args& args) {
    std::vector<unsigned char> text;
    if (!ReadFile(args.inputs[0], text)) return IoError(args.inputs[0], "read");
    text.push_back(0);
    if (int rc = StoreDefines(args)) return rc;
    void* image = nullptr;
    const tevclResult r =
        tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, reinterpret_cast<const char*>(text.data()), args.target);
    if (r != TEVCL_OK && r != TEVCL_WARNING) return Refused(args.inputs[0]);
    return WriteImage(args, image);
}

int Assemble(const Args& args) {
    std::vector<unsigned char> text;
    if (!ReadFile(args.inputs[0], text)) return IoError(args.inputs[0], "read");
    text.push_back(0);
    if (int rc = StoreDefines(args)) return rc;
    void* proc = nullptr;
    if (tevclExtGetProc(&proc, TEVCL_EXT_ASSEMBLE, "tevclAssemble") != TEVCL_OK) return Refused(args.inputs[0]);
    void* object = nullptr;
    const tevclResult r = reinterpret_cast<tevclAssembleFn>(proc)(
        &object, args.language, args.kind, reinterpret_cast<const char*>(text.data()), args.target);
    if (r != TEVCL_OK) return Refused(args.inputs[0]);
    return WriteImage(args, object);
}

int Disassemble(const Args& args) {
    std::vector<unsigned char> bytes;
    if (int rc = LoadImage(args.inputs[0], bytes)) return rc;
    std::vector<std::string> lines;
    gListing = &lines;
    void* proc = nullptr;
    if (tevclExtGetProc(&proc, TEVCL_EXT_ASSEMBLE, "tevclDisassemble") != TEVCL_OK) return Refused(args.inputs[0]);
    const void* image = bytes.data();
    const tevclResult r = reinterpret_cast<tevclDisassembleFn>(proc)(&image, args.language, CollectLine);
    std::string text;
    for (const std::string& line : lines) text += line;
    const std::string out = args.haveOutput ? args.output : "-";
    if (!WriteFile(out, text.data(), text.size())) return IoError(out, "write");
    return r == TEVCL_OK ? kOk : Refused(args.inputs[0]);
}

int Link(const Args& args) {
    std::vector<std::vector<unsigned char>> files(args.inputs.size());
    std::vector<const void*> objects;
    for (size_t i = 0; i < args.inputs.size(); ++i) {
        if (int rc = LoadImage(args.inputs[i], files[i])) return rc;
        objects.push_back(files[i].data());
    }
    void* image = nullptr;
    if (tevclLink(&image, objects.data(), static_cast<uint32_t>(objects.size())) != TEVCL_OK)
        return Refused(args.inputs.size() == 1 ? args.inputs[0] : std::string("link"));
    return WriteImage(args, image);
}

bool ParseNumber(const char* text, uint32_t max, uint32_t* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v > max) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsageText, stdout);
            return kOk;
        }
        if (a == "--version") {
            uint32_t major = 0, minor = 0, impl = 0;
            if (tevclGetVersion(&major, &minor, &impl) != TEVCL_OK) return Refused("tevcl");
            std::printf("tevcl %u.%u.%u\n", major, minor, impl);
            return kOk;
        }
        if (a == "-o") {
            const char* v = value();
            if (v == nullptr) return Usage("-o needs a file name");
            args.output = v;
            args.haveOutput = true;
        } else if (a == "-t" || a == "--target") {
            const char* v = value();
            if (v == nullptr || !ParseNumber(v, 7, &args.target)) return Usage("-t needs a target number 0..7");
        } else if (a == "-k" || a == "--kind") {
            const char* v = value();
            const std::string k = v != nullptr ? v : "";
            if (k == "pixel")
                args.kind = TEVCL_KIND_PIXEL;
            else if (k == "compute")
                args.kind = TEVCL_KIND_COMPUTE;
            else if (k == "vertex")
                args.kind = TEVCL_KIND_VERTEX;
            else
                return Usage("-k needs pixel, vertex or compute");
        } else if (a == "-l" || a == "--lang") {
            const char* v = value();
            const std::string l = v != nullptr ? v : "";
            if (l == "listing")
                args.language = TEVCL_LANGUAGE_LISTING;
            else if (l == "sp2")
                args.language = TEVCL_LANGUAGE_SP2;
            else
                return Usage("-l needs listing or sp2");
        } else if (a == "-D") {
            const char* v = value();
            const char* eq = v != nullptr ? std::strchr(v, '=') : nullptr;
            if (eq == nullptr || eq == v) return Usage("-D needs NAME=VALUE");
            args.defines.emplace_back(std::string(v, eq), std::string(eq + 1));
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option '" + a + "'").c_str());
        } else if (args.command.empty()) {
            args.command = a;
        } else {
            args.inputs.push_back(a);
        }
    }
    if (args.command.empty()) return Usage("no command given");
    const bool binaryOut = args.command != "disasm";
    if (binaryOut && !args.haveOutput) return Usage("an image output needs -o FILE (or -o -)");
    if (args.command == "link") {
        if (args.inputs.empty()) return Usage("link needs at least one input");
        return Link(args);
    }
    if (args.inputs.size() != 1) return Usage("exactly one input is needed");
    if (args.command == "compile") return Compile(args);
    if (args.command == "asm") return Assemble(args);
    if (args.command == "disasm") return Disassemble(args);
    return Usage(("unknown command '" + args.command + "'").c_str());
}
