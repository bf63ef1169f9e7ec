// tevcl: the command-line host over libtevcl.so.
//
// The exported functions serve version, compile, link and the image calls. Assembly and
// disassembly run the library's drivers in this process, since the exports withhold what a
// person at a terminal needs: the drivers' diagnostics with their lines, the input's file
// name in sp2 reports, and failure lines kept apart from the listing.
//
// Exit codes: 0 success, 1 the library refused the input, 2 usage error, 3 file I/O error.
#include <strings.h>
#include <tevcl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ImageBytes.h"
#include "ListingWriter.h"
#include "src/cl/lib/AssemblyDriver.h"
#include "src/cl/lib/DisassemblyDriver.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/ILFrontEnd.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/Options.h"
#include "src/cl/lib/Sp2Driver.h"

namespace {

// The command functions return these values and main passes them on as the process's exit code.
// Since kOk is 0, callers can write "if (int rc = ...) return rc;" to hand a failure upwards.
enum Exit { kOk = 0, kRefused = 1, kUsage = 2, kIo = 3 };

// Options, as bits of the commands they apply to.
enum Flag : unsigned {
    // The values are single bits because a command's accepted options are stored as their union in
    // CommandSpec::flags.
    kOutput = 1,
    kTarget = 2,
    kKind = 4,
    kLang = 8,
    kDefine = 16,
    kForce = 32,
    kCrlf = 64,
};

// Describes one option. The flag serves twice: ParseCommandLine tests it against the command's
// flags to see whether the option applies, and ApplyOption switches on it to store the value.
struct OptionSpec {
    char shortName; // 0: long form only
    const char* longName;
    bool takesValue;
    Flag flag;
};

// A new option needs a row here, a bit in Flag, a case in ApplyOption, and its flag and help text
// in the commands that accept it.
constexpr OptionSpec kOptions[] = {
    {'o', "output", true, kOutput}, {'t', "target", true, kTarget}, {'k', "kind", true, kKind},
    {'l', "lang", true, kLang},     {'D', "define", true, kDefine}, {'f', "force", false, kForce},
    {0, "crlf", false, kCrlf},
};

enum class Command { Compile, Asm, Disasm, Link };

// Describes one command. The flags decide what the parser accepts, while synopsis and options are
// plain help text, so the two must be changed together.
struct CommandSpec {
    const char* name;
    Command command;
    unsigned flags;
    const char* synopsis;
    const char* summary;
    const char* options;
    const char* notes; // may be null
};

// main finds a command here by its exact name. The options texts end in a newline because
// PrintCommandHelp appends the -h line directly after them.
constexpr CommandSpec kCommands[] = {
    {"compile", Command::Compile, kOutput | kTarget | kDefine | kForce,
     "tevcl compile [-t TARGET] [-D NAME=VALUE]... -o FILE INPUT", "Compiles IL text into an image.",
     "  -o, --output FILE      the image ('-': standard output)\n"
     "  -t, --target TARGET    target chip: a number 0..7 or a chip name (default 0)\n"
     "  -D, --define NAME=VALUE\n"
     "                         store an option before the call (at most ten)\n"
     "  -f, --force            write the image to standard output even when it is a terminal\n",
     nullptr},
    {"asm", Command::Asm, kOutput | kTarget | kKind | kLang | kForce,
     "tevcl asm [-l listing|sp2] [-k KIND] [-t TARGET] -o FILE INPUT",
     "Assembles listing text (what 'tevcl disasm' prints) or an sp2 program into an image.",
     "  -o, --output FILE      the image ('-': standard output)\n"
     "  -l, --lang LANG        listing or sp2 (default: sp2 for a .sp2 input, else listing)\n"
     "  -k, --kind KIND        pixel, vertex or compute (default: the listing's ShaderType line,\n"
     "                         else pixel)\n"
     "  -t, --target TARGET    target chip: a number 0..7 or a chip name (default: the chip of the\n"
     "                         listing's TargetChip line, else 0)\n"
     "  -f, --force            write the image to standard output even when it is a terminal\n",
     "An option that contradicts the listing's header is refused. An sp2 program names its\n"
     "chip and shader type itself: -k and -t do not apply to it. sp2 include names are opened\n"
     "as written, relative to the working directory.\n"},
    {"disasm", Command::Disasm, kOutput | kLang | kCrlf, "tevcl disasm [-l listing|sp2] [--crlf] [-o FILE] INPUT",
     "Prints the listing of every machine-code encoding of an image, or the image as sp2 source.",
     "  -o, --output FILE      the listing (default: standard output)\n"
     "  -l, --lang LANG        listing or sp2 (default listing)\n"
     "      --crlf             keep the library's line ends (CRLF after the first lines) on\n"
     "                         standard output; a file given with -o always gets them\n",
     "An image without a machine-code encoding prints nothing; a note on standard error says so.\n"},
    {"link", Command::Link, kOutput | kForce, "tevcl link -o FILE INPUT...", "Links images into one image.",
     "  -o, --output FILE      the image ('-': standard output)\n"
     "  -f, --force            write the image to standard output even when it is a terminal\n",
     nullptr},
};

constexpr const char* kExitCodes =
    "exit codes: 0 success, 1 the library refused the input, 2 usage error, 3 file I/O error\n";

void PrintTargets(FILE* out) {
    std::fputs("targets:\n", out);
    for (uint32_t t = 0; t < 8; ++t) {
        const tevcl::ChipRow& row = tevcl::ChipForTarget(t);
        // The option names are shown without their prefix, by moving the pointer past the nine
        // characters of "YEM_ARCH_". This requires the rows' option strings to start with that
        // prefix, as ParseTarget and TargetName also assume.
        std::fprintf(out, "  %u  %s (chip letter %c)\n", t, row.option + std::strlen("YEM_ARCH_"), row.letter);
    }
}

// The command list is fixed text and not built from kCommands, so a new command needs a line here
// as well.
void PrintMainHelp() {
    std::fputs(
        "usage: tevcl <command> [options] <input>...\n"
        "\n"
        "commands:\n"
        "  compile   compile IL text into an image\n"
        "  asm       assemble listing text or an sp2 program into an image\n"
        "  disasm    print the listing of an image\n"
        "  link      link images into one image\n"
        "\n"
        "'tevcl <command> --help' shows the options of a command.\n"
        "  -h, --help       show this text\n"
        "      --version    show the library version\n"
        "\n"
        "An input of '-' is standard input; '--' ends the options.\n",
        stdout);
    std::fputs(kExitCodes, stdout);
}

void PrintCommandHelp(const CommandSpec& c) {
    std::printf("usage: %s\n\n%s\n\noptions:\n%s  -h, --help             show this text\n", c.synopsis, c.summary,
                c.options);
    if (c.notes != nullptr) std::printf("\n%s", c.notes);
    // The target table is printed for commands that accept -t, which are compile and asm.
    if ((c.flags & kTarget) != 0) {
        std::fputs("\n", stdout);
        PrintTargets(stdout);
    }
    std::fputs("\nAn input of '-' is standard input; '--' ends the options.\n", stdout);
    std::fputs(kExitCodes, stdout);
}

// Prints the message and returns the exit code, so that a caller can report and leave in one
// statement.
int Usage(const std::string& message) {
    std::fprintf(stderr, "tevcl: %s\ntry 'tevcl --help'\n", message.c_str());
    return kUsage;
}

// The parsed command line. The have... members tell a value the user gave from a default of the
// same value. Assemble needs the difference, because the listing's header may replace a default
// but must not silently override an option.
struct Args {
    const CommandSpec* spec = nullptr;
    std::string output;
    bool haveOutput = false;
    uint32_t target = 0;
    bool haveTarget = false;
    uint32_t kind = TEVCL_KIND_PIXEL;
    bool haveKind = false;
    uint32_t language = TEVCL_LANGUAGE_LISTING;
    bool haveLanguage = false;
    bool force = false;
    bool crlf = false;
    // Pairs are kept in the order given, repeated names included, and StoreDefines passes them on
    // in that order.
    std::vector<std::pair<std::string, std::string>> defines;
    std::vector<std::string> inputs;
};

// ---- names of targets and kinds ----

std::string TargetName(uint32_t target) {
    const tevcl::ChipRow& row = tevcl::ChipForTarget(target);
    return std::to_string(target) + " (" + (row.option + std::strlen("YEM_ARCH_")) + ", chip " + row.letter + ")";
}

// Accepts a single digit from 0 to 7 or a chip name in any letter case. "8" and "07" are not
// numbers here and fail unless a chip has that name. On failure *out is left as it was.
bool ParseTarget(const std::string& text, uint32_t* out) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '7') {
        *out = static_cast<uint32_t>(text[0] - '0');
        return true;
    }
    for (uint32_t t = 0; t < 8; ++t) {
        if (strcasecmp(text.c_str(), tevcl::ChipForTarget(t).option + std::strlen("YEM_ARCH_")) == 0) {
            *out = t; // the first target of a chip that two numbers share
            return true;
        }
    }
    return false;
}

// The numbers here are the program types of an image's encodings, with 0 for pixel and 1 for
// vertex. The ShaderType line of a listing counts the other way round, so the two must not be
// mixed.
const char* ProgramTypeName(uint32_t type) {
    static const char* const kNames[] = {"pixel", "vertex", "geometry", "fetch", "compute"};
    return type < 5 ? kNames[type] : "unknown";
}

// Any value other than pixel and compute reads as vertex, which is enough for the three kinds that
// ApplyOption can store.
const char* KindName(uint32_t kind) {
    return kind == TEVCL_KIND_PIXEL ? "pixel" : kind == TEVCL_KIND_COMPUTE ? "compute" : "vertex";
}

// ---- files ----

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
    // The bytes are appended to out, so the caller passes an empty vector. Standard input is read
    // to its end and left open.
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    // fread returns 0 at the end of the file and on an error alike, so ferror tells them apart. It
    // has to be asked before the stream is closed.
    const bool ok = !std::ferror(f);
    if (f != stdin) std::fclose(f);
    return ok;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // Buffered bytes may fail to reach the file until the flush or close, so their results count
    // too. Each stands on the left of && so that it runs even when fwrite has already failed;
    // otherwise the file would stay open.
    if (f == stdout)
        ok = std::fflush(f) == 0 && ok;
    else
        ok = std::fclose(f) == 0 && ok;
    return ok;
}

// The reason is taken from errno as it stands when this is called, so call it straight after the
// failed operation.
int IoError(const std::string& path, const char* what) {
    std::fprintf(stderr, "tevcl: cannot %s '%s': %s\n", what, path.c_str(), std::strerror(errno));
    return kIo;
}

// The name an input goes by in messages.
std::string DisplayName(const std::string& input) { return input == "-" ? "<stdin>" : input; }

int Refused(const std::string& input, const std::string& reason) {
    std::fprintf(stderr, "%s: error: %s\n", DisplayName(input).c_str(), reason.c_str());
    return kRefused;
}

// Disassemble and Link both load images through here, so no image reaches the library before its
// claimed size is checked. An empty file is turned down by the minimum length before any byte is
// read.
int LoadImage(const std::string& path, std::vector<unsigned char>& bytes) {
    if (!ReadFile(path, bytes)) return IoError(path, "read");
    if (!tevcl_host::ImageFitsBytes(bytes.data(), bytes.size())) return Refused(path, "not a complete image");
    return kOk;
}

int WriteImage(const Args& args, const void* image, uint32_t size) {
    return WriteFile(args.output, image, size) ? kOk : IoError(args.output, "write");
}

// ---- messages of the drivers, in the FILE:LINE: form ----

std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Calls fn with each line of the text, without its line end.
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    // A final '\n' does not produce an extra empty line: for "a\n" start becomes 2, the size, and
    // the loop ends. Empty lines in the middle are passed on, and a last line without '\n' is
    // passed on too.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        fn(text.substr(start, end - start));
        start = end + 1;
    }
}

// One message of the listing assembler or the IL translator on standard error. The two
// forms that carry a line number get it in front; anything else is passed on after the
// input's name.
void PrintDriverMessage(const std::string& input, const std::string& text, bool* reported) {
    const std::string name = DisplayName(input);
    ForEachLine(text, [&](std::string_view piece) {
        const std::string line = TrimEnd(std::string(piece));
        // Lines that are blank after trimming are dropped, so that no message consists of just the
        // file name.
        if (line.empty()) return;
        int number = 0;
        // sscanf already returns 1 once the number is read, even if "): " does not follow. %n
        // stores the length matched when the whole pattern fits, so used > 0 proves the full form.
        // For "Error: TAM0Asm(12): bad" number is 12 and used is 20, which prints as "FILE:12:
        // error: bad".
        int used = 0;
        if (std::sscanf(line.c_str(), "Error: TAM0Asm(%d): %n", &number, &used) == 1 && used > 0) {
            std::fprintf(stderr, "%s:%d: error: %s\n", name.c_str(), number, line.c_str() + used);
            *reported = true;
        } else if (std::sscanf(line.c_str(), "Error: IL Text Translator(line=%d): %n", &number, &used) == 1 &&
                   used > 0) {
            std::fprintf(stderr, "%s:%d: error: %s\n", name.c_str(), number, line.c_str() + used);
            *reported = true;
        } else if (line.rfind("Error: ", 0) == 0) {
            // 7 is the length of "Error: ", which is replaced by the tool's own wording.
            std::fprintf(stderr, "%s: error: %s\n", name.c_str(), line.c_str() + 7);
            *reported = true;
        } else {
            // Other lines are passed on without setting reported, so the caller still prints a
            // reason if the run fails.
            std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
        }
    });
}

// What the drivers print while one input is handled.
struct DriverLog {
    std::string input;
    bool reported = false;        // a message said what went wrong
    std::vector<std::string> sp2; // the sp2 assembler's lines, sorted out when it returns
    bool sp2Mode = false;
};
// The message callback receives nothing but the text, so the input's name, the mode and the
// collected lines have to be reachable globally. Set this up before the driver is called.
DriverLog gLog;

void LogDriverMessage(const char* text) {
    if (text == nullptr) return;
    // In sp2 mode the text is copied and kept, because warnings, notes and the fatal diagnostic
    // arrive through the same callback and are sorted out after the driver returns.
    if (gLog.sp2Mode) {
        gLog.sp2.emplace_back(text);
        return;
    }
    PrintDriverMessage(gLog.input, text, &gLog.reported);
}

// The sp2 assembler's warnings ("sp2asm warning: ..." of the packer, "*W,CODE: ..." of the
// language); its register notes are left out, and the fatal diagnostic is printed from its
// parts instead.
void PrintSp2Warnings(const std::string& input) {
    // A collected piece may hold several lines, so the prefix is tested line by line. Lines with
    // neither prefix print nothing.
    for (const std::string& text : gLog.sp2) {
        ForEachLine(text, [&](std::string_view piece) {
            const std::string line = TrimEnd(std::string(piece));
            // 16 is the length of this prefix. For the "*W," form below, 3 characters are cut,
            // which leaves "CODE: ..." in the output.
            if (line.rfind("sp2asm warning: ", 0) == 0) {
                std::fprintf(stderr, "%s: warning: %s\n", DisplayName(input).c_str(), line.c_str() + 16);
            } else if (line.rfind("*W,", 0) == 0) {
                std::fprintf(stderr, "%s: warning: %s\n", DisplayName(input).c_str(), line.c_str() + 3);
            }
        });
    }
    gLog.sp2.clear();
}

int Sp2Failure(const std::string& input) {
    const tevcl::sp2::Sp2Diagnostic& d = tevcl::LastSp2Diagnostic();
    // An empty code means that no diagnostic was recorded, so the driver's last message has to
    // serve as the reason.
    if (d.code.empty()) return Refused(input, TrimEnd(tevcl::LastDriverMessage()));
    // A positioned diagnostic is printed with its own file name and line instead of the input's
    // name.
    if (d.positioned) {
        std::fprintf(stderr, "%s:%d: error: %s: %s\n", d.file.c_str(), d.line, d.code.c_str(), d.message.c_str());
    } else {
        std::fprintf(stderr, "%s: error: %s: %s\n", DisplayName(input).c_str(), d.code.c_str(), d.message.c_str());
    }
    return kRefused;
}

// ---- the listing's header ----

struct ListingHeader {
    // -1 and 0 stand for a line that was not found, and ApplyListingHeader then leaves the
    // matching option alone.
    int shaderType = -1; // core type: 0 vertex, 1 pixel, 2 geometry, 3 compute
    char chip = 0;
};

// The last "ShaderType = N" and "TargetChip = c" lines, as the assembler reads them.
ListingHeader ReadListingHeader(std::string_view text) {
    // Later lines overwrite the values of earlier ones, which is how the last line comes to win.
    ListingHeader h;
    ForEachLine(text, [&](std::string_view line) {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // Tests for "word =" at the start of the line. On a match, line is moved to the value;
        // when the word or '=' is missing, line stays as it was, so the next keyword can still be
        // tried on it. A line with nothing after '=' does not count as a match.
        auto keyword = [&](std::string_view word) {
            // The length is compared first because the view is not terminated: strncasecmp could
            // otherwise read past the end of the text.
            if (line.size() < word.size() || strncasecmp(line.data(), word.data(), word.size()) != 0) return false;
            std::string_view rest = line.substr(word.size());
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
            if (rest.empty() || rest.front() != '=') return false;
            rest.remove_prefix(1);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
            line = rest;
            return !line.empty();
        };
        if (keyword("shadertype")) {
            // Digits are taken while the value is below 1000, so at most four are read and the int
            // cannot overflow: "12345" gives 1234, which names no known type. Without any digit
            // the earlier value is kept.
            int value = 0;
            size_t i = 0;
            while (i < line.size() && line[i] >= '0' && line[i] <= '9' && value < 1000)
                value = value * 10 + (line[i++] - '0');
            if (i > 0) h.shaderType = value;
        } else if (keyword("targetchip")) {
            h.chip = line.front();
        }
    });
    return h;
}

// Takes -k and -t from the header where they were not given; a given one that contradicts
// the header is a usage error naming both.
int ApplyListingHeader(Args& args, std::string_view text) {
    const ListingHeader h = ReadListingHeader(text);
    const std::string name = DisplayName(args.inputs[0]);
    // Shader types other than 0, 1 and 3 leave this at -1, and the -k value or the default stays
    // in force.
    int kind = -1;
    if (h.shaderType == 1) kind = TEVCL_KIND_PIXEL;
    if (h.shaderType == 3) kind = TEVCL_KIND_COMPUTE;
    if (h.shaderType == 0) kind = TEVCL_KIND_VERTEX;
    if (kind >= 0) {
        // Compared just when -k was given; a default that differs from the header is replaced
        // below.
        if (args.haveKind && args.kind != static_cast<uint32_t>(kind)) {
            return Usage("-k " + std::string(KindName(args.kind)) + " contradicts the ShaderType = " +
                         std::to_string(h.shaderType) + " (" + KindName(static_cast<uint32_t>(kind)) + ") of " + name);
        }
        args.kind = static_cast<uint32_t>(kind);
    }
    if (h.chip != 0) {
        // Takes the lowest target number with that chip letter. A letter that matches no target is
        // ignored.
        int first = -1;
        for (uint32_t t = 0; t < 8 && first < 0; ++t)
            if (tevcl::ChipForTarget(t).letter == h.chip) first = static_cast<int>(t);
        if (first >= 0) {
            // The letters are compared, not the target numbers, since two numbers can share a
            // chip. A given -t with the right letter therefore stays as it is and is not replaced
            // by the first match.
            if (args.haveTarget && tevcl::ChipForTarget(args.target).letter != h.chip) {
                return Usage("-t " + TargetName(args.target) + " contradicts the TargetChip = " + h.chip + " of " +
                             name);
            }
            if (!args.haveTarget) args.target = static_cast<uint32_t>(first);
        }
    }
    return kOk;
}

// ---- commands ----

int StoreDefines(const Args& args) {
    if (args.defines.empty()) return kOk;
    void* proc = nullptr;
    // The function for storing options is an extension and is looked up at run time. With no -D
    // the lookup is not made at all.
    if (tevclExtGetProc(&proc, TEVCL_EXT_CONFIG, "tevclConfig") != TEVCL_OK)
        return Refused("tevcl", "the library has no tevclConfig");
    auto config = reinterpret_cast<tevclConfigFn>(proc);
    // Stops at the first option that cannot be stored; the ones before it have been handed over
    // already.
    for (const auto& [name, value] : args.defines) {
        const tevclResult r = config(name.c_str(), value.c_str());
        if (r == TEVCL_NOT_SUPPORTED) return Refused("-D " + name, "at most ten -D options can be stored");
        if (r != TEVCL_OK) return Refused("-D " + name, "the option could not be stored");
    }
    return kOk;
}

// The library's text for a failure, or a reason of the tool's own where the text is only
// the result code's.
std::string ReasonFor(const char* text, const std::string& fallback) {
    // A null or empty text and the library's general phrases say nothing about the cause, so the
    // caller's fallback replaces them. Any other text is returned unchanged.
    const std::string t = text != nullptr ? text : "";
    if (t.empty() || t == "No Error" || t == "No error" || t == "Operational error") return fallback;
    return t;
}

int Compile(const Args& args) {
    std::vector<unsigned char> text;
    if (!ReadFile(args.inputs[0], text)) return IoError(args.inputs[0], "read");
    // The IL text is translated here first, so that its errors name their lines.
    gLog.input = args.inputs[0];
    // The sink is installed for this translation alone and taken out again right after it.
    // tevclCompile translates the text a second time, and a sink still in place could print the
    // same messages twice.
    tevcl::SetFrontEndMessageSink(LogDriverMessage);
    // tevclCompile takes the text as a C string without a length, so it must be terminated. The
    // translator gets the length without the added zero.
    text.push_back(0);
    // Only the verdict is kept: the stream goes before the compile, which makes its own.
    const int translated = [&] {
        // Local to the lambda, so its memory is released before the compile starts.
        std::vector<uint8_t> stream;
        return tevcl::TranslateILTextToILAsm(reinterpret_cast<const char*>(text.data()), text.size() - 1, &stream);
    }();
    tevcl::SetFrontEndMessageSink(nullptr);
    // If an error line was printed already, the exit code is enough; otherwise a general reason is
    // given so that the tool does not fail silently.
    if (translated == 0) return gLog.reported ? kRefused : Refused(args.inputs[0], "the IL text does not translate");
    // The options must be in the library before tevclCompile runs. They are stored after the
    // translation, so a text with errors stops before this step.
    if (int rc = StoreDefines(args)) return rc;
    void* image = nullptr;
    const tevclResult r =
        tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, reinterpret_cast<const char*>(text.data()), args.target);
    // A warning still comes with an image, so it is reported below and the image is written as
    // usual.
    if (r != TEVCL_OK && r != TEVCL_WARNING)
        return Refused(args.inputs[0], ReasonFor(tevclGetErrorString(), "the compile failed"));
    if (r == TEVCL_WARNING)
        std::fprintf(stderr, "%s: warning: %s\n", DisplayName(args.inputs[0]).c_str(), tevclGetErrorString());
    uint32_t size = 0;
    if (tevclImageGetSize(&size, image) != TEVCL_OK) {
        tevclFreeImage(image);
        return Refused(args.inputs[0], "the library handed back no readable image");
    }
    // The image belongs to the library: it is written first and then released with tevclFreeImage,
    // whether or not the write worked.
    const int rc = WriteImage(args, image, size);
    tevclFreeImage(image);
    return rc;
}

int Assemble(Args& args) {
    const std::string& input = args.inputs[0];
    std::vector<unsigned char> text;
    if (!ReadFile(input, text)) return IoError(input, "read");
    // The ending is considered just when -l is absent. It must be lower case and follow at least
    // one character, and standard input, named "-", stays a listing.
    if (!args.haveLanguage && input.size() > 4 && input.compare(input.size() - 4, 4, ".sp2") == 0)
        args.language = TEVCL_LANGUAGE_SP2;
    if (args.language == TEVCL_LANGUAGE_SP2) {
        // Refused rather than ignored, so that the user does not believe the option took effect.
        if (args.haveKind) return Usage("-k does not apply to an sp2 program: it names its shader type itself");
        if (args.haveTarget) return Usage("-t does not apply to an sp2 program: it names its chip itself");
    } else if (int rc = ApplyListingHeader(args, {reinterpret_cast<const char*>(text.data()), text.size()})) {
        return rc;
    }
    // Checked after the header was applied, when kind and target are final. A listing with
    // ShaderType = 3 and neither a TargetChip line nor -t still has target 0 and ends here.
    if (args.language == TEVCL_LANGUAGE_LISTING && args.kind == TEVCL_KIND_COMPUTE && args.target <= 3)
        return Refused(input, "compute programs need a target of 4 or above, not " + TargetName(args.target));
    // The driver takes the text without a length. The zero is added after the header was read, so
    // it was not part of that view.
    text.push_back(0);

    // Clears the lines and the reported flag of any earlier run before the callback is used.
    gLog = DriverLog{};
    gLog.input = input;
    gLog.sp2Mode = args.language == TEVCL_LANGUAGE_SP2;
    tevcl::Sp2DriverRules rules;
    // The person at the terminal runs their own files: include names as written.
    rules.includesAsWritten = true;
    // Gives sp2 diagnostics the same name for the input that the tool's other messages use.
    rules.sourceName = DisplayName(input);
    // The rules must be in place before AssembleByLanguage runs.
    tevcl::SetSp2DriverRules(rules);
    void* image = nullptr;
    uint32_t size = 0;
    const uint32_t result =
        tevcl::AssembleByLanguage(args.target, LogDriverMessage, &image, &size,
                                  reinterpret_cast<const char*>(text.data()), args.language, args.kind);
    // Printed on success and on failure alike, and ahead of the fatal diagnostic.
    if (gLog.sp2Mode) PrintSp2Warnings(input);
    // A result of 0 without an image also counts as a failure. std::free accepts null, so one
    // cleanup covers both cases.
    if (result != 0 || image == nullptr) {
        std::free(image);
        if (gLog.sp2Mode) return Sp2Failure(input);
        // The listing assembler has printed its errors with their lines by now; a second, general
        // line is added just when it reported nothing.
        if (gLog.reported) return kRefused;
        return Refused(input, TrimEnd(ReasonFor(tevcl::LastDriverMessage(), "the assembly failed")));
    }
    const int rc = WriteImage(args, image, size);
    // This image comes straight from the driver and is released with std::free, unlike the images
    // of tevclCompile and tevclLink, which go back through tevclFreeImage.
    std::free(image);
    return rc;
}

// The disassembler's output callback carries no context, so the writer is reached through this
// pointer. It is valid just while Disassemble runs the driver.
tevcl_host::ListingWriter* gListing = nullptr;
void ListingPiece(const char* piece) { gListing->Write(piece); }

std::string gFailureInput;
// Receives failure text separately, so that it goes to standard error and does not mix with the
// listing. Null and blank texts print nothing.
void FailureLine(const char* text) {
    std::string t = text != nullptr ? TrimEnd(text) : "";
    if (!t.empty()) std::fprintf(stderr, "%s: error: %s\n", DisplayName(gFailureInput).c_str(), t.c_str());
}

int Disassemble(const Args& args) {
    const std::string& input = args.inputs[0];
    std::vector<unsigned char> bytes;
    // The input is checked before the output is opened, because opening with "wb" empties an
    // existing file. An unreadable image thus leaves the old output untouched.
    if (int rc = LoadImage(input, bytes)) return rc;
    const std::string outPath = args.haveOutput ? args.output : "-";
    FILE* out = outPath == "-" ? stdout : std::fopen(outPath.c_str(), "wb");
    if (out == nullptr) return IoError(outPath, "write");
    // Line ends are converted for standard output without --crlf, which includes an explicit "-o
    // -". A named file keeps the library's bytes.
    tevcl_host::ListingWriter writer(out, outPath == "-" && !args.crlf);
    gListing = &writer;
    gFailureInput = input;
    tevcl::Sp2DriverRules rules;
    rules.disassemblyFailures = FailureLine;
    tevcl::SetSp2DriverRules(rules);
    const uint32_t result = tevcl::DisassembleByLanguage(bytes.data(), args.language, ListingPiece);
    // Finish must run before the stream is closed: it writes a carriage return the writer may
    // still hold and flushes the buffer.
    const bool written = writer.Finish();
    gListing = nullptr;
    const bool closed = out == stdout || std::fclose(out) == 0;
    // Output errors are looked at before the library's result, so a run that fails in both ways
    // exits with 3 and not 1.
    if (!written || !closed) return IoError(outPath, "write");
    if (result != 0) {
        // The sp2 disassembler has printed its failure line already.
        if (args.language == TEVCL_LANGUAGE_SP2) return kRefused;
        return Refused(
            input, ReasonFor(tevcl::LastDriverMessage(), "the disassembly stopped at the error shown in the listing"));
    }
    // Success without any text is not an error: the note goes to standard error and the exit code
    // stays 0.
    if (!writer.Written())
        std::fprintf(stderr, "%s: the image holds no machine-code encoding to disassemble\n",
                     DisplayName(input).c_str());
    return kOk;
}

// Why tevclLink refused images that each passed the length check: the encodings say.
std::string LinkReason(const Args& args, const std::vector<std::vector<unsigned char>>& files) {
    // One encoding met so far. The input's index is kept so that a clash can name both files.
    struct Seen {
        uint32_t machine, programType;
        size_t input;
    };
    std::vector<Seen> seen;
    int firstType = -1;
    size_t firstTypeInput = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        tevcl::EncodingList list;
        // The list is released on this path too, since a failed unpacking may have filled part of
        // it.
        if (!tevcl::UnpackBinary(list, files[i].data())) {
            tevcl::FreeEncodingList(list);
            return DisplayName(args.inputs[i]) + " is not a readable image";
        }
        std::string reason;
        // The first reason found ends the search, both here and in the loop over the files.
        for (size_t k = 0; k < list.size() && reason.empty(); ++k) {
            const tevcl::ImageEncoding& e = list[k];
            // Two inputs clash when they share machine and program type, but just for these
            // machine numbers. Other encodings may repeat without giving a reason here.
            const bool machineCode = e.machine <= 4 || e.machine == 9 || e.machine == 11 || e.machine == 12;
            for (const Seen& s : seen) {
                if (machineCode && s.machine == e.machine && s.programType == e.programType) {
                    reason = DisplayName(args.inputs[s.input]) + " and " + DisplayName(args.inputs[i]) +
                             " hold the same machine-code encoding (machine " + std::to_string(e.machine) + ")";
                }
            }
            // Types are compared with the first encoding of the first image that has one. If input
            // 1 holds type 0 and input 2 type 4, the message names pixel and compute.
            if (reason.empty() && firstType >= 0 && static_cast<uint32_t>(firstType) != e.programType) {
                reason = DisplayName(args.inputs[firstTypeInput]) + " and " + DisplayName(args.inputs[i]) +
                         " hold programs of different types (" + ProgramTypeName(static_cast<uint32_t>(firstType)) +
                         " and " + ProgramTypeName(e.programType) + ")";
            }
            if (firstType < 0) {
                firstType = static_cast<int>(e.programType);
                firstTypeInput = i;
            }
            seen.push_back({e.machine, e.programType, i});
        }
        // The reason is a string of its own, so the list can be released before it is returned.
        tevcl::FreeEncodingList(list);
        if (!reason.empty()) return reason;
    }
    return "the images could not be linked";
}

int Link(const Args& args) {
    // Sized in full before loading. objects keeps raw pointers to the files' bytes, so the buffers
    // have to stay in place until tevclLink and LinkReason are done.
    std::vector<std::vector<unsigned char>> files(args.inputs.size());
    std::vector<const void*> objects;
    for (size_t i = 0; i < args.inputs.size(); ++i) {
        if (int rc = LoadImage(args.inputs[i], files[i])) return rc;
        objects.push_back(files[i].data());
    }
    void* image = nullptr;
    // When the library's text is too general, LinkReason unpacks the same images again to find the
    // cause.
    if (tevclLink(&image, objects.data(), static_cast<uint32_t>(objects.size())) != TEVCL_OK) {
        std::fprintf(stderr, "tevcl: link: error: %s\n",
                     ReasonFor(tevclGetErrorString(), LinkReason(args, files)).c_str());
        return kRefused;
    }
    uint32_t size = 0;
    // Starts as refused, so an image whose size cannot be read ends with exit code 1 without a
    // further assignment.
    int rc = kRefused;
    if (tevclImageGetSize(&size, image) == TEVCL_OK) {
        rc = WriteImage(args, image, size);
    } else {
        std::fprintf(stderr, "tevcl: link: error: the library handed back no readable image\n");
    }
    tevclFreeImage(image);
    return rc;
}

// ---- the command line ----

const OptionSpec* FindLong(std::string_view name) {
    // Long names must match in full; abbreviations are not accepted.
    for (const OptionSpec& o : kOptions)
        if (name == o.longName) return &o;
    return nullptr;
}

const OptionSpec* FindShort(char c) {
    for (const OptionSpec& o : kOptions)
        if (o.shortName != 0 && o.shortName == c) return &o;
    return nullptr;
}

// Messages use the short form where there is one, so a mistake made with --output is reported as
// -o.
std::string OptionName(const OptionSpec& o) {
    return o.shortName != 0 ? std::string("-") + o.shortName : std::string("--") + o.longName;
}

int ApplyOption(Args& args, const OptionSpec& o, const std::string& value) {
    const std::string name = OptionName(o);
    switch (o.flag) {
        case kOutput:
            // Two outputs are refused, while for -t, -k and -l the last value given wins.
            if (args.haveOutput) return Usage("-o given twice");
            if (value.empty()) return Usage("-o needs a file name");
            args.output = value;
            args.haveOutput = true;
            break;
        case kTarget:
            if (!ParseTarget(value, &args.target))
                return Usage("-t needs a target number 0..7 or a chip name, not '" + value + "'");
            args.haveTarget = true;
            break;
        case kKind:
            if (value == "pixel") {
                args.kind = TEVCL_KIND_PIXEL;
            } else if (value == "compute") {
                args.kind = TEVCL_KIND_COMPUTE;
            } else if (value == "vertex") {
                args.kind = TEVCL_KIND_VERTEX;
            } else {
                return Usage("-k needs pixel, vertex or compute, not '" + value + "'");
            }
            args.haveKind = true;
            break;
        case kLang:
            if (value == "listing") {
                args.language = TEVCL_LANGUAGE_LISTING;
            } else if (value == "sp2") {
                args.language = TEVCL_LANGUAGE_SP2;
            } else {
                return Usage("-l needs listing or sp2, not '" + value + "'");
            }
            args.haveLanguage = true;
            break;
        case kDefine: {
            // Splits at the first '=', so "A=b=c" stores "b=c" under A. "A=" is accepted with an
            // empty value, but "=x" is refused because the name is missing.
            const size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) return Usage("-D needs NAME=VALUE, not '" + value + "'");
            args.defines.emplace_back(value.substr(0, eq), value.substr(eq + 1));
            // Counts distinct names rather than pairs, so giving the same name again does not use
            // up another of the library's slots.
            std::set<std::string> names;
            for (const auto& d : args.defines) names.insert(d.first);
            if (names.size() > static_cast<size_t>(tevcl::kOptionTableSlots))
                return Usage("at most ten -D options (the library stores ten names)");
            break;
        }
        case kForce: args.force = true; break;
        case kCrlf: args.crlf = true; break;
    }
    return kOk;
}

// Fills args from the words after the command. args.spec must be set already, because it decides
// which options apply. Returns kOk, a usage error, or -1 when help was printed and nothing should
// run.
int ParseCommandLine(int argc, char** argv, Args& args) {
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // A single "-" is an input and not an option. Inputs and options may come in any order
        // until "--", after which even words with a leading '-' are inputs.
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
            args.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            // Help ends the parsing at once, so later words are not checked, but a mistake before
            // it is still reported first.
            PrintCommandHelp(*args.spec);
            return -1;
        }
        const OptionSpec* o = nullptr;
        std::string value;
        bool inlineValue = false;
        if (a.rfind("--", 0) == 0) {
            const size_t eq = a.find('=');
            // The name is the part between "--" and '='. For "--output=x" the '=' is at 8, so the
            // 6 characters from position 2 give "output".
            o = FindLong(std::string_view(a).substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
            if (o != nullptr && eq != std::string::npos) {
                if (!o->takesValue) return Usage("option '" + a.substr(0, eq) + "' takes no value");
                value = a.substr(eq + 1);
                inlineValue = true;
            }
        } else {
            // a[1] exists, since a lone "-" was taken as an input above. The rest of the word is
            // the value, so "-ofile" means the file "file" and "-o=x" the file "=x".
            o = FindShort(a[1]);
            if (o != nullptr && a.size() > 2) {
                if (!o->takesValue) o = nullptr; // short flags are not bundled
                value = a.substr(2);
                inlineValue = true;
            }
        }
        if (o == nullptr) return Usage("unknown option '" + a + "'");
        if ((args.spec->flags & o->flag) == 0)
            return Usage("option '" + OptionName(*o) + "' does not apply to '" + args.spec->name + "'");
        if (o->takesValue && !inlineValue) {
            if (i + 1 >= argc) return Usage("option '" + OptionName(*o) + "' needs a value");
            // The next word is taken whatever it looks like, which is what makes "-o -" work.
            // Stepping i keeps it from being read again as an input.
            value = argv[++i];
        }
        if (int rc = ApplyOption(args, *o, value)) return rc;
    }
    return kOk;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        PrintMainHelp();
        return kOk;
    }
    if (first == "--version") {
        uint32_t major = 0, minor = 0, impl = 0;
        if (tevclGetVersion(&major, &minor, &impl) != TEVCL_OK) return Refused("tevcl", tevclGetErrorString());
        std::printf("tevcl %u.%u.%u\n", major, minor, impl);
        return kOk;
    }
    Args args;
    for (const CommandSpec& c : kCommands)
        if (first == c.name) args.spec = &c;
    if (args.spec == nullptr) {
        if (!first.empty() && first[0] == '-') return Usage("unknown option '" + first + "' (a command comes first)");
        return Usage("unknown command '" + first + "'");
    }
    // The negative result for help is turned into exit code 0, and a positive one is a usage error
    // that was printed already.
    const int parsed = ParseCommandLine(argc, argv, args);
    if (parsed < 0) return kOk; // help was printed
    if (parsed != kOk) return parsed;

    const std::string command = args.spec->name;
    int stdinUses = 0;
    // The first read would take standard input to its end and leave nothing for a second "-".
    for (const std::string& in : args.inputs) stdinUses += in == "-" ? 1 : 0;
    if (stdinUses > 1) return Usage("standard input ('-') can be read only once");
    if (args.spec->command == Command::Link) {
        if (args.inputs.empty()) return Usage("link needs at least one input");
    } else if (args.inputs.size() != 1) {
        return Usage(command + " needs exactly one input, " + std::to_string(args.inputs.size()) + " given");
    }
    // Commands that produce an image need an explicit output, even for standard output; disasm
    // prints text and may default to it.
    if (args.spec->command != Command::Disasm) {
        if (!args.haveOutput) return Usage(command + " needs -o FILE for the image (-o - for standard output)");
        // The terminal test applies just to "-o -", and it comes before any input is read, so the
        // refusal costs no work.
        if (args.output == "-" && !args.force && isatty(STDOUT_FILENO))
            return Usage("not writing a binary image to a terminal (-f writes it anyway)");
    }
    switch (args.spec->command) {
        case Command::Compile: return Compile(args);
        case Command::Asm: return Assemble(args);
        case Command::Disasm: return Disassemble(args);
        case Command::Link: return Link(args);
    }
    return kUsage;
}
