// Standard output and error: buffered writes to descriptors 1 and 2 and the
// printf subset the server's messages need.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// One output stream. Bytes gather in buffer and leave through flush_file; length counts those
// still waiting, from 0 to BUFSIZ.
struct BoxFile {
    int fd;
    int mode; // _IOFBF, _IOLBF or _IONBF
    size_t length;
    char buffer[BUFSIZ];
};

namespace {

// stdout starts fully buffered, so its text waits for a full buffer, fflush, setvbuf or exit.
// stderr is written at the end of each call.
BoxFile files[3] = {{0, _IOFBF, 0, {}}, {1, _IOFBF, 0, {}}, {2, _IONBF, 0, {}}};

// Repeats write() until all n bytes are out, since one call may take only a part. Returns 0, or -1
// on an error.
int write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (put < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too; otherwise the loop could spin without progress.
        if (put <= 0)
            return -1;
        p += put;
        n -= size_t(put);
    }
    return 0;
}

int flush_file(BoxFile *f)
{
    int status = f->length > 0 ? write_all(f->fd, f->buffer, f->length) : 0;
    // Emptied even after a failed write: the bytes are dropped, but the stream has room again for
    // later calls.
    f->length = 0;
    return status;
}

// Puts bytes into the stream's buffer, writing it out when full; a line end
// in a line-buffered stream, or any byte in an unbuffered one, writes it out
// at the end of the call (end_call).
int put_bytes(BoxFile *f, const char *p, size_t n)
{
    while (n > 0) {
        // A full buffer is written only when more bytes arrive. With 1000 bytes held and 100
        // coming, 24 fill it, it is flushed, and the other 76 start it anew.
        if (f->length == sizeof f->buffer && flush_file(f) != 0)
            return -1;
        size_t room = sizeof f->buffer - f->length;
        size_t take = n < room ? n : room;
        memcpy(f->buffer + f->length, p, take);
        f->length += take;
        p += take;
        n -= take;
    }
    return 0;
}

// Every output function calls this once after its last put_bytes, so a short message to an
// unbuffered stream goes out in one write and not in pieces.
int end_call(BoxFile *f, bool wrote_line_end)
{
    if (f->mode == _IONBF || (f->mode == _IOLBF && wrote_line_end))
        return flush_file(f);
    return 0;
}

// Where the formatter's output goes: a stream or a bounded text.
struct Sink {
    // Not null for a stream; null selects text and capacity.
    BoxFile *file;
    char *text;
    size_t capacity; // text: room including the terminating NUL
    size_t count;    // characters produced (also those that did not fit)
    // Stays set once a write fails; formatting goes on, and to_file reports -1 at the end.
    bool failed;
    bool line_end;
};

// The single way out for formatted bytes. It takes a length and needs no terminator.
void emit(Sink *s, const char *p, size_t n)
{
    if (s->file != nullptr) {
        if (put_bytes(s->file, p, n) != 0)
            s->failed = true;
        if (memchr(p, '\n', n) != nullptr)
            s->line_end = true;
    } else if (s->capacity > 0) {
        // Stores only what fits while keeping the last byte for the NUL: with capacity 4, "hello"
        // stores "hel" and count still becomes 5.
        for (size_t i = 0; i < n; ++i) {
            if (s->count + i + 1 < s->capacity)
                s->text[s->count + i] = p[i];
        }
    }
    s->count += n;
}

// A count of zero or less emits nothing.
void emit_repeat(Sink *s, char c, int n)
{
    for (int i = 0; i < n; ++i)
        emit(s, &c, 1);
}

// The parsed flags, width and precision of one conversion; a precision of -1 means that none was
// given.
struct Conversion {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = 0;
    int precision = -1;
};

// Lays out one field in the order spaces, prefix, zeros, body, spaces. The prefix is a sign or a
// base mark and must stay in front of the zeros: %06d of -42 has a pad of 3 and gives -00042.
void emit_padded(Sink *s, const Conversion &conv, const char *prefix, const char *body, int body_length, bool numeric)
{
    int prefix_length = int(strlen(prefix));
    int zeros = 0;
    // For numbers the precision is a minimum digit count: %.5d of 42 adds three zeros.
    if (numeric && conv.precision > body_length)
        zeros = conv.precision - body_length;
    int total = prefix_length + zeros + body_length;
    int pad = conv.width > total ? conv.width - total : 0;
    // A minus flag or a precision switches the zero flag off, so %08.3d of 5 gives five spaces and
    // 005.
    bool zero_pad = numeric && conv.zero && !conv.left && conv.precision < 0;
    if (!conv.left && !zero_pad)
        emit_repeat(s, ' ', pad);
    emit(s, prefix, size_t(prefix_length));
    if (zero_pad)
        emit_repeat(s, '0', pad);
    emit_repeat(s, '0', zeros);
    emit(s, body, size_t(body_length));
    if (conv.left)
        emit_repeat(s, ' ', pad);
}

// Turns a magnitude into digits for base 8, 10 or 16 and hands them to emit_padded. The sign comes
// apart from the value, in negative, and matters only when is_signed is set.
void emit_number(Sink *s, const Conversion &conv, unsigned long long value, bool negative, unsigned base, bool upper,
                 bool is_signed)
{
    // Large enough for 64 bits in any of the bases: octal needs the most, 22 digits.
    char digits[24];
    int n = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first, here and in the other branch.
    if (base == 10) {
        // 32-bit steps where the value allows: the box has no 64-bit divide.
        while (value > 0xffffffffull) {
            digits[n++] = set[value % 10];
            value /= 10;
        }
        // The value now fits in 32 bits. Even the largest 64-bit value gets here after ten wide
        // divisions.
        unsigned long v = (unsigned long)value;
        while (v != 0) {
            digits[n++] = set[v % 10];
            v /= 10;
        }
    } else {
        // Bases 8 and 16 take 3 or 4 bits a digit, so a mask and a shift replace the division.
        const unsigned shift = base == 16 ? 4 : 3;
        while (value != 0) {
            digits[n++] = set[value & (base - 1)];
            value >>= shift;
        }
    }
    // The loops give no digit for zero, so one is added, unless an explicit precision of 0 asks
    // for an empty body.
    if (n == 0 && conv.precision != 0)
        digits[n++] = '0';
    char body[24];
    // Turns the digits round, highest first.
    for (int i = 0; i < n; ++i)
        body[i] = digits[n - 1 - i];
    const char *prefix = "";
    if (is_signed) {
        if (negative)
            prefix = "-";
        else if (conv.plus)
            prefix = "+";
        else if (conv.space)
            prefix = " ";
    } else if (conv.alt && base == 16 && n > 0 && !(n == 1 && body[0] == '0')) {
        // Zero gets no mark: %#x of 0 prints 0, while 255 prints 0xff.
        prefix = upper ? "0X" : "0x";
    } else if (conv.alt && base == 8 && body[0] != '0') {
        prefix = "0";
    }
    emit_padded(s, conv, prefix, body, n, true);
}

// Walks the format text once, sending plain runs and finished conversions to the sink. Each
// conversion reads flags, width, precision and length in that order. The argument types must match
// the format, for va_arg cannot check them.
void format(Sink *s, const char *f, va_list ap)
{
    while (*f != '\0') {
        if (*f != '%') {
            const char *run = f;
            while (*f != '\0' && *f != '%')
                ++f;
            emit(s, run, size_t(f - run));
            continue;
        }
        ++f;
        Conversion conv;
        // Flags may come in any order and repeat. A leading 0 is taken here, so %05d is the zero
        // flag with width 5.
        for (;; ++f) {
            if (*f == '-')
                conv.left = true;
            else if (*f == '0')
                conv.zero = true;
            else if (*f == '+')
                conv.plus = true;
            else if (*f == ' ')
                conv.space = true;
            else if (*f == '#')
                conv.alt = true;
            else
                break;
        }
        if (*f == '*') {
            conv.width = va_arg(ap, int);
            // A negative width from the arguments means left alignment: -8 acts like %-8d.
            if (conv.width < 0) {
                conv.left = true;
                conv.width = -conv.width;
            }
            ++f;
        } else {
            while (*f >= '0' && *f <= '9')
                conv.width = conv.width * 10 + (*f++ - '0');
        }
        if (*f == '.') {
            ++f;
            // A dot without digits means precision 0.
            conv.precision = 0;
            if (*f == '*') {
                // A negative value is kept and later counts as no precision.
                conv.precision = va_arg(ap, int);
                ++f;
            } else {
                while (*f >= '0' && *f <= '9')
                    conv.precision = conv.precision * 10 + (*f++ - '0');
            }
        }
        int longs = 0; // 0 int, 1 long, 2 long long; h and hh read an int
        bool half = false, byte = false;
        for (;; ++f) {
            if (*f == 'l')
                ++longs;
            else if (*f == 'z' || *f == 't')
                longs = sizeof(size_t) == sizeof(long long) ? 2 : 1;
            else if (*f == 'j')
                longs = 2;
            else if (*f == 'h') {
                // The first h sets half; a second one finds it set and also sets byte.
                byte = half;
                half = true;
            } else
                break;
        }
        const char c = *f;
        // The text ended inside a conversion: nothing is shown for it and formatting stops.
        if (c == '\0')
            break;
        ++f;
        switch (c) {
        case 'd':
        case 'i': {
            // The argument is read at the width the length letters name; a wrong width would shift
            // the arguments after it.
            long long v = longs >= 2 ? va_arg(ap, long long) : longs == 1 ? va_arg(ap, long) : va_arg(ap, int);
            // Narrowed after reading, since short and char arguments arrive as int: %hhd of 300
            // prints 44.
            if (byte)
                v = (signed char)v;
            else if (half)
                v = (short)v;
            // Negated as unsigned, because the lowest long long has no positive counterpart.
            unsigned long long magnitude = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
            emit_number(s, conv, magnitude, v < 0, 10, false, true);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            unsigned long long v = longs >= 2   ? va_arg(ap, unsigned long long)
                                   : longs == 1 ? va_arg(ap, unsigned long)
                                                : va_arg(ap, unsigned int);
            if (byte)
                v = (unsigned char)v;
            else if (half)
                v = (unsigned short)v;
            unsigned base = c == 'u' ? 10 : c == 'o' ? 8 : 16;
            emit_number(s, conv, v, false, base, c == 'X', false);
            break;
        }
        case 'p': {
            Conversion p = conv;
            // Pointers print as lower-case hexadecimal with 0x, and a null pointer as 0.
            p.alt = true;
            emit_number(s, p, (unsigned long long)(uintptr_t)va_arg(ap, void *), false, 16, false, false);
            break;
        }
        case 'c': {
            char ch = char(va_arg(ap, int));
            Conversion t = conv;
            t.precision = -1;
            // The length is given as 1, so even a NUL character is put out.
            emit_padded(s, t, "", &ch, 1, false);
            break;
        }
        case 's': {
            const char *text = va_arg(ap, const char *);
            if (text == nullptr)
                text = "(null)";
            size_t n = 0;
            while (text[n] != '\0' && (conv.precision < 0 || n < size_t(conv.precision)))
                ++n;
            Conversion t = conv;
            t.precision = -1;
            emit_padded(s, t, "", text, int(n), false);
            break;
        }
        case '%':
            emit(s, "%", 1);
            break;
        default:
            // Not a conversion we know: shown as written.
            emit(s, "%", 1);
            emit(s, &c, 1);
            break;
        }
    }
}

// Formats to a stream. Returns the number of characters, or -1 if any write on the way or at the
// end failed.
int to_file(BoxFile *f, const char *format_text, va_list ap)
{
    Sink s = {f, nullptr, 0, 0, false, false};
    format(&s, format_text, ap);
    if (end_call(f, s.line_end) != 0)
        s.failed = true;
    return s.failed ? -1 : int(s.count);
}

} // namespace

FILE *stdin = &files[0];
FILE *stdout = &files[1];
FILE *stderr = &files[2];

extern "C" {

int vfprintf(FILE *stream, const char *format_text, va_list ap)
{
    return to_file(stream, format_text, ap);
}

int fprintf(FILE *stream, const char *format_text, ...)
{
    va_list ap;
    va_start(ap, format_text);
    int n = to_file(stream, format_text, ap);
    va_end(ap);
    return n;
}

int vprintf(const char *format_text, va_list ap)
{
    return to_file(stdout, format_text, ap);
}

int printf(const char *format_text, ...)
{
    va_list ap;
    va_start(ap, format_text);
    int n = to_file(stdout, format_text, ap);
    va_end(ap);
    return n;
}

// Formats into out and returns the full length before cutting, so a result of size or more tells
// the caller that text was cut. A size of 0 writes nothing, and out may then be null.
int vsnprintf(char *out, size_t size, const char *format_text, va_list ap)
{
    Sink s = {nullptr, out, size, 0, false, false};
    format(&s, format_text, ap);
    // Ends the text after its last character, or in the last byte if it was cut: size 4 and count
    // 5 put the NUL at index 3.
    if (size > 0)
        out[s.count < size ? s.count : size - 1] = '\0';
    return int(s.count);
}

int snprintf(char *out, size_t size, const char *format_text, ...)
{
    va_list ap;
    va_start(ap, format_text);
    int n = vsnprintf(out, size, format_text, ap);
    va_end(ap);
    return n;
}

int sprintf(char *out, const char *format_text, ...)
{
    va_list ap;
    va_start(ap, format_text);
    // The bound is only nominal: the caller must provide room for the whole text and its NUL.
    int n = vsnprintf(out, size_t(0x7fffffff), format_text, ap);
    va_end(ap);
    return n;
}

// Reports all items or none: after a failed write it returns 0, even if some bytes had already
// gone out.
size_t fwrite(const void *data, size_t size, size_t count, FILE *stream)
{
    size_t n = size * count;
    if (n == 0)
        return 0;
    const char *p = static_cast<const char *>(data);
    if (put_bytes(stream, p, n) != 0)
        return 0;
    if (end_call(stream, memchr(p, '\n', n) != nullptr) != 0)
        return 0;
    return count;
}

int fputs(const char *s, FILE *stream)
{
    size_t n = strlen(s);
    if (n == 0)
        return 0;
    return fwrite(s, 1, n, stream) == n ? 0 : EOF;
}

int puts(const char *s)
{
    size_t n = strlen(s);
    // The text and its line end are both buffered before end_call, so a line-buffered stdout
    // writes a short line in one piece.
    if (put_bytes(stdout, s, n) != 0 || put_bytes(stdout, "\n", 1) != 0)
        return EOF;
    return end_call(stdout, true) == 0 ? 0 : EOF;
}

int fputc(int c, FILE *stream)
{
    char ch = char(c);
    // Returned as unsigned char, so the byte 0xff gives 255 and not EOF.
    return fwrite(&ch, 1, 1, stream) == 1 ? (unsigned char)ch : EOF;
}

int putc(int c, FILE *stream)
{
    return fputc(c, stream);
}
int putchar(int c)
{
    return fputc(c, stdout);
}

int fflush(FILE *stream)
{
    // Null means both output streams. Each is flushed even if the other fails.
    if (stream == nullptr) {
        int a = flush_file(stdout);
        int b = flush_file(stderr);
        return a == 0 && b == 0 ? 0 : EOF;
    }
    return flush_file(stream) == 0 ? 0 : EOF;
}

// Changes only the mode; the stream keeps its own buffer, and the caller's buffer and size are
// ignored.
int setvbuf(FILE *stream, char *, int mode, size_t)
{
    if (mode != _IOFBF && mode != _IOLBF && mode != _IONBF)
        return -1;
    // Bytes gathered under the old mode go out before the new one applies.
    flush_file(stream);
    stream->mode = mode;
    return 0;
}

int fileno(FILE *stream)
{
    return stream->fd;
}

} // extern "C"
