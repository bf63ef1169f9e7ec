// printf-style formatting for the disassembler's output, done in place: the listing is
// printed a field at a time, and the C library's general formatting would cost more than
// all of the decoding.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace tevcl::disasm {

// As vsnprintf: writes at most size - 1 characters and a terminator (nothing when size is
// 0) and returns the length of the whole text. The conversions d, i, u, x, X, c, s and %%
// with the flags '-' and '0', a decimal width and the lengths l and ll are formatted here;
// any other conversion is formatted alone by snprintf.
int FormatText(char* out, size_t size, const char* format, va_list args);

// As snprintf, through FormatText.
int FormatTo(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Tests only: every format goes to vsnprintf (the formatting the listing had before).
void SetLibcFormattingForTests(bool on);

} // namespace tevcl::disasm
