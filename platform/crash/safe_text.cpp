// Signal-safe text formatting and descriptor output used by the crash reporter.
#include "platform/crash/safe_text.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace crash {
namespace {

// Appends to a bounded buffer; keeps counting nothing past the end so the caller sees a cut text.
struct Sink {
    // The caller owns this buffer. At least one byte of cap stays free for the terminator that
    // FormatTextV adds at the end.
    char* out;
    size_t cap;
    size_t len = 0;

    // With cap 6 this stores at positions 0 to 4 and silently drops the rest. A cap of 0 stores
    // nothing.
    void Put(char c) {
        if (cap > 0 && len + 1 < cap)
            out[len++] = c;
    }
    void PutText(const char* s) {
        for (; *s; ++s)
            Put(*s);
    }
};

// Digits come out lowest first, so they are gathered in reversed and emitted backwards. The sign
// counts toward width and goes before the zeros: -42 with width 5 gives "-0042". The do loop runs
// once even for 0, which therefore prints "0".
void PutNumber(Sink& sink, uint64_t value, unsigned base, bool upper, int width, bool negative) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest case here is a 64-bit value in base 10, which takes 20 digits.
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = digits[value % base];
        value /= base;
    } while (value != 0 && count < 24);
    if (negative)
        sink.Put('-');
    for (int pad = count + (negative ? 1 : 0); pad < width; ++pad)
        sink.Put('0');
    while (count > 0)
        sink.Put(reversed[--count]);
}

}  // namespace

size_t FormatTextV(char* out, size_t cap, const char* format, va_list args) {
    Sink sink{out, cap};
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p != '%') {
            sink.Put(*p);
            continue;
        }
        ++p;
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        if (width > 64)
            width = 64;
        bool wide = false;
        // The flag picks the va_arg type below. Reading the wrong size would garble this argument
        // and those after it.
        while (*p == 'l' || *p == 'z') {
            wide = true;
            ++p;
        }
        switch (*p) {
            case 'd': {
                int64_t v = wide ? va_arg(args, int64_t) : va_arg(args, int);
                // Negate in unsigned arithmetic so the most negative value does not overflow.
                uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                PutNumber(sink, magnitude, 10, false, width, v < 0);
                break;
            }
            case 'u':
                PutNumber(sink, wide ? va_arg(args, uint64_t) : va_arg(args, unsigned), 10, false, width, false);
                break;
            case 'x':
            case 'X':
                PutNumber(sink, wide ? va_arg(args, uint64_t) : va_arg(args, unsigned), 16, *p == 'X', width, false);
                break;
            case 'p':
                PutNumber(sink, reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16, true,
                          static_cast<int>(sizeof(void*) * 2), false);
                break;
            case 's': {
                const char* s = va_arg(args, const char*);
                sink.PutText(s ? s : "(null)");
                break;
            }
            case '%':
                sink.Put('%');
                break;
            case '\0':
                --p;  // a lone '%' at the end: stop at the terminator on the next step
                break;
            // An unknown letter is echoed with its '%' and consumes no argument.
            default:
                sink.Put('%');
                sink.Put(*p);
                break;
        }
    }
    if (cap > 0)
        out[sink.len] = '\0';
    return sink.len;
}

size_t FormatText(char* out, size_t cap, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t len = FormatTextV(out, cap, format, args);
    va_end(args);
    return len;
}

size_t CopyText(char* out, size_t cap, const char* src) {
    if (cap == 0)
        return 0;
    size_t len = 0;
    if (src) {
        while (src[len] && len + 1 < cap) {
            out[len] = src[len];
            ++len;
        }
    }
    out[len] = '\0';
    return len;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // A short write moves data forward and shrinks size, so the next round sends only the
        // rest.
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Retrying a write that takes nothing could loop for ever. Such a write need not set
        // errno, which Flush allows for.
        if (n == 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

const char* ErrorText(int error) {
    // strerror may take the locale lock; the description table of the C library does not.
    const char* text = strerrordesc_np(error);
    return text ? text : "Unknown error";
}

// A full buffer is flushed only when more bytes arrive. With 2000 bytes held, adding 100 copies
// 48, flushes, then copies the other 52. If that flush fails, the remaining bytes are dropped.
void FdWriter::PutBytes(const char* data, size_t size) {
    while (size > 0) {
        if (used_ == sizeof(buffer_) && !Flush())
            return;
        size_t room = sizeof(buffer_) - used_;
        size_t take = size < room ? size : room;
        std::memcpy(buffer_ + used_, data, take);
        used_ += take;
        data += take;
        size -= take;
    }
}

void FdWriter::Put(const char* text) {
    if (text)
        PutBytes(text, std::strlen(text));
}

void FdWriter::Printf(const char* format, ...) {
    // One call yields at most 1023 bytes, and longer text is cut. The buffer is on the stack
    // because a signal handler must not allocate.
    char line[1024];
    va_list args;
    va_start(args, format);
    size_t len = FormatTextV(line, sizeof(line), format, args);
    va_end(args);
    PutBytes(line, len);
}

bool FdWriter::Flush() {
    if (used_ > 0) {
        // After the first failure nothing more is written, so error_ keeps the first cause.
        if (ok_ && !WriteAll(fd_, buffer_, used_)) {
            ok_ = false;
            error_ = errno != 0 ? errno : EIO;
        }
        // Reset even after a failure, so the same bytes are not tried again by a later Flush or
        // the destructor.
        used_ = 0;
    }
    return ok_;
}

}  // namespace crash
