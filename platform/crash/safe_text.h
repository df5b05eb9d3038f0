// Text formatting and file output that are safe inside a signal handler (no locks, no allocation).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace crash {

// Formats into out (always terminated when cap > 0) and returns the length written. Knows only
// %s, %d, %u, %x, %X, %p and %%, with an optional "l", "ll" or "z" length (read as 64-bit) and an
// optional zero-padded width ("%08X"). %p writes the pointer as upper-case hexadecimal of the full
// pointer width, zero-padded, without a "0x" prefix. A null %s writes "(null)". Output beyond cap is
// cut. Async-signal-safe.
size_t FormatText(char* out, size_t cap, const char* format, ...) __attribute__((format(printf, 3, 4)));
size_t FormatTextV(char* out, size_t cap, const char* format, va_list args);

// Copies at most cap - 1 bytes of src and terminates; a null src copies "". Returns the length.
size_t CopyText(char* out, size_t cap, const char* src);

// Writes all bytes to the descriptor, retrying short writes and interruptions. False on error.
bool WriteAll(int fd, const char* data, size_t size);

// A short description of an errno value that needs no locale (and so no lock); never null.
const char* ErrorText(int error);

// Collects formatted text in a fixed buffer and writes it to a descriptor whenever the buffer fills. Any write
// failure is remembered and reported by ok(). Async-signal-safe.
class FdWriter {
public:
    explicit FdWriter(int fd) : fd_(fd) {}
    ~FdWriter() { Flush(); }
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

    void Put(const char* text);
    void PutBytes(const char* data, size_t size);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes what is buffered; false when any write so far failed.
    bool Flush();
    bool ok() const { return ok_; }
    // The errno value of the first failed write (0 while none failed).
    int error() const { return error_; }

private:
    int fd_;
    bool ok_ = true;
    int error_ = 0;
    size_t used_ = 0;
    char buffer_[2048];
};

}  // namespace crash
