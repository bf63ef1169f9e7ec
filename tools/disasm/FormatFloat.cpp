// Float literals of the listing, rendered with a fixed number of significant
// digits. The digits come from the C library's exponent form; only the digit
// characters and the exponent are taken from it, so the locale's decimal point
// never reaches the listing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/disasm/Disassembler.h"

namespace tevcl {

const char* FormatFloatDigits(uint32_t bits, int digits, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return "";
    float f;
    std::memcpy(&f, &bits, sizeof f);
    const double value = f;
    std::string out;
    if (std::isinf(value)) {
        out = value < 0 ? "-1.#INF" : "1.#INF";
    } else if (std::isnan(value)) {
        // The default NaN that invalid operations produce reads as indefinite.
        out = bits == 0xFFC00000u ? "1.#IND" : "1.#QNAN";
    } else {
        if (digits < 1) digits = 1;
        if (digits > 40) digits = 40;
        char text[96];
        std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
        std::string mantissa;
        const char* p = text;
        const bool negative = *p == '-';
        if (negative) ++p;
        for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p)
            if (*p >= '0' && *p <= '9') mantissa.push_back(*p);
        int exponent10 = (*p != '\0') ? std::atoi(p + 1) : 0;
        mantissa.resize(static_cast<size_t>(digits), '0');
        // value = 0.d1d2...dN x 10^e
        const int e = exponent10 + 1;
        if (negative) out.push_back('-');
        if (1 - digits <= e && e <= digits) {
            bool point = false;
            if (e < 1) {
                out += "0.";
                out.append(static_cast<size_t>(-e), '0');
                out += mantissa;
                point = true;
            } else {
                out += mantissa.substr(0, static_cast<size_t>(e));
                if (e < digits) {
                    out.push_back('.');
                    out += mantissa.substr(static_cast<size_t>(e));
                    point = true;
                }
            }
            if (point) {
                size_t dot = out.find('.');
                size_t end = out.size();
                while (end > dot + 2 && out[end - 1] == '0') --end;
                out.resize(end);
            }
        } else {
            out.push_back(mantissa[0]);
            out.push_back('.');
            out += mantissa.substr(1);
            out.push_back('e');
            const int x = e - 1;
            if (x < 0) out.push_back('-');
            out += std::to_string(x < 0 ? -x : x);
        }
    }
    std::snprintf(buffer, size, "%s", out.c_str());
    return buffer;
}

} // namespace tevcl
