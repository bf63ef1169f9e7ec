// Writes listing text to a stream as the library hands it over, so that the tool's memory
// does not grow with the listing. The library's pieces end their lines with "\r\n" after
// the first header lines; with platform line ends on, each "\r\n" (also one split over two
// pieces) becomes "\n".
#pragma once

#include <cstdio>
#include <cstring>

namespace tevcl_host {

class ListingWriter {
public:
    // Takes over the stream's buffering (before anything is written to it): a fixed
    // buffer, flushed whenever it fills, so that the text leaves while the library still
    // prints and memory stays the same for any length of listing. One writer at a time.
    ListingWriter(FILE* out, bool platformLineEnds) : out_(out), convert_(platformLineEnds) {
        std::setvbuf(out_, buffer_, _IOFBF, sizeof buffer_);
    }
    ListingWriter(const ListingWriter&) = delete;
    ListingWriter& operator=(const ListingWriter&) = delete;

    void Write(const char* piece) {
        const size_t n = std::strlen(piece);
        if (n != 0) written_ = true;
        if (!convert_) {
            Put(piece, n);
            return;
        }
        size_t from = 0;
        for (size_t i = 0; i < n; ++i) {
            if (pendingCr_) {
                pendingCr_ = false;
                if (piece[i] != '\n') Put("\r", 1);
            }
            if (piece[i] == '\r') {
                Put(piece + from, i - from);
                from = i + 1;
                pendingCr_ = true;
            }
        }
        Put(piece + from, n - from);
    }

    // Writes a carriage return still held back and flushes; false when any write failed.
    bool Finish() {
        if (pendingCr_) Put("\r", 1);
        pendingCr_ = false;
        if (std::fflush(out_) != 0) ok_ = false;
        return ok_ && !std::ferror(out_);
    }

    // Whether any text arrived.
    bool Written() const { return written_; }

private:
    void Put(const char* text, size_t n) {
        if (n != 0 && std::fwrite(text, 1, n, out_) != n) ok_ = false;
    }

    FILE* out_;
    bool convert_;
    // Static: the stream may outlive the writer (standard output is flushed at exit).
    static inline char buffer_[1 << 16];
    bool pendingCr_ = false;
    bool written_ = false;
    bool ok_ = true;
};

} // namespace tevcl_host
