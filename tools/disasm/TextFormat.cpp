/*
 * Formats printf-style text in a single pass over the format string, appending to a bounded sink
 * that stores what fits and counts everything. Literal runs are copied whole; common integer,
 * character and string conversions are rendered on the spot, and the rest are cut out and handed
 * one at a time to snprintf. Both paths draw from the same argument list, so each conversion has
 * to take exactly its own arguments, in order, before the next one is parsed.
 */
#include "tools/disasm/TextFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tevcl::disasm {

namespace {

// Process-wide and unsynchronised; it affects all formatting calls until it is reset.
bool gLibcOnly = false;

// Writes into out[0 .. cap), counting every character; cap is size - 1.
struct Sink {
    char* out;
    size_t cap;
    // Keeps growing past cap, because the final value is the untruncated length that callers get
    // back.
    size_t length = 0;
    void Put(const char* text, size_t n) {
        // The test comes before the subtraction because cap - length would wrap once length
        // exceeds cap. With cap 7, length 5 and n 4, two characters are stored and length becomes
        // 9.
        if (length < cap) std::memcpy(out + length, text, n < cap - length ? n : cap - length);
        length += n;
    }
    void Pad(char c, size_t n) {
        if (length < cap) std::memset(out + length, c, n < cap - length ? n : cap - length);
        length += n;
    }
};

// A field of `n` characters in a width, left- or right-aligned.
void Field(Sink& sink, const char* text, size_t n, size_t width, bool left) {
    // Text longer than the width is written whole; a width only ever adds blanks.
    if (!left && width > n) sink.Pad(' ', width - n);
    sink.Put(text, n);
    if (left && width > n) sink.Pad(' ', width - n);
}

// Digits of v in base 10 or 16, written backwards from end; returns the first digit.
char* Digits(unsigned long long v, unsigned base, bool upper, char* end) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    if (base == 10) {
        // A do loop, so that zero still yields one digit.
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        return p;
    }
    do {
        *--p = set[v & 15];
        v >>= 4;
    } while (v != 0);
    return p;
}

} // namespace

void SetLibcFormattingForTests(bool on) { gLibcOnly = on; }

int FormatTo(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = FormatText(out, size, format, args);
    va_end(args);
    return n;
}

int FormatText(char* out, size_t size, const char* format, va_list args) {
    if (gLibcOnly) return std::vsnprintf(out, size, format, args);
    Sink sink{out, size != 0 ? size - 1 : 0};
    // One conversion the fast path does not cover, formatted by snprintf from its own
    // conversion text; va_arg takes the argument of the conversion's type.
    auto libcConversion = [&](const char* spec, size_t specLength, bool starWidth, bool starPrecision,
                              const char* lengthMod, char conversion) {
        char format1[32];
        if (specLength >= sizeof format1) return;
        // The conversion sits in the middle of the caller's format, so it needs its own terminated
        // copy before snprintf can read it.
        std::memcpy(format1, spec, specLength);
        format1[specLength] = '\0';
        // Star arguments precede the value in the argument list, width first, then precision, so
        // they are fetched before the switch below.
        int star[2] = {0, 0};
        int stars = 0;
        if (starWidth) star[stars++] = va_arg(args, int);
        if (starPrecision) star[stars++] = va_arg(args, int);
        char text[512];
        int n = 0;
        // Generic, so the value reaches snprintf with the exact type va_arg produced; the star
        // count selects the matching argument list.
        auto put = [&](auto value) {
            if (stars == 0) n = std::snprintf(text, sizeof text, format1, value);
            if (stars == 1) n = std::snprintf(text, sizeof text, format1, star[0], value);
            if (stars == 2) n = std::snprintf(text, sizeof text, format1, star[0], star[1], value);
        };
        // Lengths h and hh are absent here because such arguments are promoted to int when passed;
        // the copied conversion text still carries the h, so snprintf does the narrowing.
        const bool wide = lengthMod[0] == 'l' || lengthMod[0] == 'z' || lengthMod[0] == 'j' || lengthMod[0] == 't';
        const bool longLong = lengthMod[0] == 'l' && lengthMod[1] == 'l';
        switch (conversion) {
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (lengthMod[0] == 'L') {
                    put(va_arg(args, long double));
                } else {
                    put(va_arg(args, double));
                }
                break;
            case 'p': put(va_arg(args, void*)); break;
            case 's': put(va_arg(args, const char*)); break;
            case 'c': put(va_arg(args, int)); break;
            case 'd':
            case 'i':
                if (longLong) {
                    put(va_arg(args, long long));
                } else if (wide) {
                    put(va_arg(args, long));
                } else {
                    put(va_arg(args, int));
                }
                break;
            default: // o, u, x, X
                if (longLong) {
                    put(va_arg(args, unsigned long long));
                } else if (wide) {
                    put(va_arg(args, unsigned long));
                } else {
                    put(va_arg(args, unsigned));
                }
                break;
        }
        // snprintf returns the length it wanted, which may exceed the buffer, so the count is held
        // to the 511 characters text can contain.
        if (n > 0) sink.Put(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
    };
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            const char* run = f;
            while (f[1] != '\0' && f[1] != '%') ++f;
            // The scan stops on the last literal character, not after it, hence the + 1; the
            // loop's own increment then steps to the next character.
            sink.Put(run, static_cast<size_t>(f - run) + 1);
            continue;
        }
        const char* spec = f++;
        bool left = false;
        bool zero = false;
        bool otherFlags = false;
        // Leading zeros are consumed here as a flag before the width is read, so %08x gives zero
        // set and width 8.
        for (;; ++f) {
            if (*f == '-') {
                left = true;
            } else if (*f == '0') {
                zero = true;
            } else if (*f == '+' || *f == ' ' || *f == '#') {
                otherFlags = true;
            } else {
                break;
            }
        }
        size_t width = 0;
        bool starWidth = false;
        if (*f == '*') {
            starWidth = true;
            ++f;
        }
        while (*f >= '0' && *f <= '9') width = width * 10 + static_cast<size_t>(*f++ - '0');
        bool precision = false;
        bool starPrecision = false;
        // The precision's digits are skipped, not stored: any precision sends the conversion to
        // snprintf, which reads them again from the copied text.
        if (*f == '.') {
            precision = true;
            ++f;
            if (*f == '*') {
                starPrecision = true;
                ++f;
            }
            while (*f >= '0' && *f <= '9') ++f;
        }
        char lengthMod[3] = {0, 0, 0};
        for (int k = 0; k < 2 && (*f == 'l' || *f == 'h' || *f == 'L' || *f == 'z' || *f == 'j' || *f == 't'); ++k)
            lengthMod[k] = *f++;
        const char conversion = *f;
        // A format that ends inside a conversion stops here, with nothing printed for it.
        if (conversion == '\0') break;
        const bool longsOnly =
            lengthMod[0] == '\0' || (lengthMod[0] == 'l' && (lengthMod[1] == '\0' || lengthMod[1] == 'l'));
        const bool plain = !otherFlags && !starWidth && !precision && longsOnly;
        // A 64-bit value needs at most 20 decimal digits, which leaves room in front for a minus
        // sign.
        char buffer[32];
        char* const end = buffer + sizeof buffer;
        if (conversion == '%' && !left && !zero && !otherFlags && width == 0 && !precision && lengthMod[0] == '\0') {
            sink.Put("%", 1);
        } else if (conversion == 'c' && plain && !zero && lengthMod[0] == '\0') {
            const char c = static_cast<char>(va_arg(args, int));
            Field(sink, &c, 1, width, left);
        } else if (conversion == 's' && plain && !zero && lengthMod[0] == '\0') {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            Field(sink, text, std::strlen(text), width, left);
        } else if ((conversion == 'd' || conversion == 'i') && plain) {
            const long long v = lengthMod[0] == '\0'   ? va_arg(args, int)
                                : lengthMod[1] == '\0' ? va_arg(args, long)
                                                       : va_arg(args, long long);
            const bool negative = v < 0;
            // Negating in unsigned arithmetic keeps the most negative value defined, where -v
            // would overflow.
            const unsigned long long magnitude =
                negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            char* digits = Digits(magnitude, 10, false, end);
            const size_t n = static_cast<size_t>(end - digits) + (negative ? 1 : 0);
            // The sign has to come before the zeros: %05d with -42 has n = 3, so it writes "-",
            // two zeros and "42", giving -0042.
            if (zero && !left) {
                if (negative) sink.Put("-", 1);
                if (width > n) sink.Pad('0', width - n);
                sink.Put(digits, static_cast<size_t>(end - digits));
            } else {
                if (negative) *--digits = '-';
                Field(sink, digits, n, width, left);
            }
        } else if ((conversion == 'u' || conversion == 'x' || conversion == 'X') && plain) {
            const unsigned long long v = lengthMod[0] == '\0'   ? va_arg(args, unsigned)
                                         : lengthMod[1] == '\0' ? va_arg(args, unsigned long)
                                                                : va_arg(args, unsigned long long);
            char* digits = Digits(v, conversion == 'u' ? 10 : 16, conversion == 'X', end);
            const size_t n = static_cast<size_t>(end - digits);
            if (zero && !left && width > n) sink.Pad('0', width - n);
            // Width 0 is passed once zeros have done the padding, so blanks are not added as well:
            // %08x with 0x1f gives six zeros, then 1f.
            Field(sink, digits, n, zero && !left ? 0 : width, left);
        } else {
            // The lambda holds args by reference, so what it fetches is also consumed for the
            // conversions that follow.
            libcConversion(spec, static_cast<size_t>(f - spec) + 1, starWidth, starPrecision, lengthMod, conversion);
        }
    }
    // With size 8, a text of 7 characters is terminated at out[7], and one of 9 is cut to 7 and
    // terminated at the same place.
    if (size != 0) out[sink.length < size ? sink.length : size - 1] = '\0';
    return static_cast<int>(sink.length);
}

} // namespace tevcl::disasm
