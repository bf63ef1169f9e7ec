// The IL text translator: turns the assembly-like IL text of a kernel into the IL
// binary token stream. One translation runs at a time: the context, the scanner and
// the parser state are process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevcl::il {

// The caller's services. The library's compile front end passes the same structure.
struct ILTextCallbacks {
    uint32_t reserved = 0;                                 // the driver passes 0
    void* user = nullptr;                                  // first argument of every callback
    void* (*allocate)(void* user, size_t bytes) = nullptr; // null on failure
    void (*release)(void* user, void* block) = nullptr;
    int (*print)(void* user, const char* text) = nullptr; // plain text, never a format
    int (*write)(void* user, const void* data, size_t bytes) = nullptr;
};

// The text and its length; the text ends at `length` or at its first zero byte.
struct ILTextSource {
    const char* text = nullptr;
    size_t length = 0;
};

// 1 when the text translated without error, 0 otherwise. The tokens written so far
// reach write(user, data, bytes) in both cases (not when no context could be made).
int TranslateILText(const ILTextSource* source, const ILTextCallbacks* callbacks);

// The translation context: the token buffer.
class ILTextTranslator {
public:
    static constexpr uint32_t kInitialCapacity = 4096;

    explicit ILTextTranslator(const ILTextCallbacks* callbacks) : callbacks_(callbacks) {}

    bool Init();    // the first token buffer
    void Release(); // the token buffer

    // Appends one token; false (and the context marked failed) when the buffer cannot grow.
    // Inline: the parser writes several tokens per statement, and nearly all fit.
    bool EmitToken(uint32_t token) {
        if (failed_ || uint64_t{position_} + 4 > capacity_) return EmitTokenGrowing(token);
        uint8_t* p = data_ + position_;
        p[0] = static_cast<uint8_t>(token);
        p[1] = static_cast<uint8_t>(token >> 8);
        p[2] = static_cast<uint8_t>(token >> 16);
        p[3] = static_cast<uint8_t>(token >> 24);
        position_ += 4;
        if (position_ > length_) length_ = position_;
        return true;
    }
    // Appends an IL_OP_COMMENT instruction holding the text and its zero byte.
    bool EmitComment(const char* text, size_t length);

    const uint8_t* data() const { return data_; }
    uint32_t length() const { return length_; }
    uint32_t capacity() const { return capacity_; }
    bool failed() const { return failed_; }
    const ILTextCallbacks* callbacks() const { return callbacks_; }

    uint32_t status = 0;

private:
    bool Reserve(uint64_t extra);
    bool EmitTokenGrowing(uint32_t token);

    uint8_t* data_ = nullptr;
    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
    uint32_t position_ = 0;
    uint32_t initialCapacity_ = kInitialCapacity;
    bool failed_ = false;
    const ILTextCallbacks* callbacks_;
};

// Formats through the current context's print callback (bounded to twice the
// format's length plus one); print's result, or -1 without a context or callback.
int ReportILTextError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Register-name table. `al` (the loop register) answers kILLoopRegisterName.
inline constexpr uint32_t kILLoopRegisterName = 0xFFu;
bool LookupILRegisterType(const char* name, size_t length, uint32_t* type);
// The leading letters of `text` (at most 19, lower-cased) looked up; false when the
// name is unknown. With the declared-I/O flag, v becomes type 33 and o type 34.
bool ParseILRegisterName(const char* text, size_t length, uint32_t* type, size_t* letters);

// Write mask text (mask and tail, at most 4 characters) into write modes; false after
// reporting an invalid mask.
bool ParseILWriteMask(uint32_t* mask, const char* text, size_t length);
uint32_t ParseILSwizzleChar(char c);
uint32_t ParseILSwizzle(const char* text, size_t length);

// Test support: the process-wide scanner and parser state back to its initial values.
void ResetILTextTranslatorState();
// Whether the declared-I/O flag is set (v and o name the declared register types).
bool ILTextDeclaredIO();

} // namespace tevcl::il
