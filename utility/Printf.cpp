// Formatted printing and scanning.
#include "utility/Printf.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "utility/Memory.h"
#include "utility/PascalStrings.h"

namespace
{

// Indexed by a digit value from 0 to 15, which is why ValidBase stops at base 16.
const char kUpperDigits[] = "0123456789ABCDEF";
const char kLowerDigits[] = "0123456789abcdef";

// Widths and precisions read from a format stop growing here.
constexpr int32_t kMaxFormatWidth = 1 << 20;

inline bool ValidBase(int32_t base)
{
    // -10 is the one negative base let through: it stands for signed decimal, while 10 is unsigned
    // decimal.
    return base == -10 || (base >= 2 && base <= 16);
}

// One number field: an optional '-', padding and the digits of magnitude, then
// a NUL. Returns a pointer to the NUL.
char* FormatNumber(uint64_t magnitude, bool negative, int32_t base, char pad, int32_t width, int32_t precision,
                   bool upperCase, char* destination)
{
    if (!ValidBase(base)) {
        *destination = '\0';
        return destination;
    }
    // Base -10 becomes radix 10 here; the sign itself arrives separately in negative.
    const unsigned radix = base < 0 ? unsigned(-base) : unsigned(base);
    const char* table = upperCase ? kUpperDigits : kLowerDigits;

    // The digits, least significant first.
    char digits[kNumberToStringMaxField];
    int32_t count = 0;
    // The body runs before the test, so a magnitude of 0 still yields the digit "0". Base 2 of a
    // full 64-bit value needs 64 digits, exactly the size of the array.
    do {
        digits[count++] = table[magnitude % radix];
        magnitude /= radix;
    } while (magnitude != 0 && count < kNumberToStringMaxField);

    // A negative precision also lands here and makes the width negative, so the padding loop below
    // adds nothing.
    if (precision != 0) {
        width = precision;
        pad = '0';
    }
    // Clipping bounds the field: one sign, 64 digits or pads and the NUL make 66 bytes, the
    // kNumberToStringMaxField + 2 that callers must provide.
    if (width > kNumberToStringMaxField)
        width = kNumberToStringMaxField;

    char* out = destination;
    // The sign goes out before the padding and is not part of count, so -42 with pad '0' and width
    // 5 gives '-', three zeros and "42".
    if (negative)
        *out++ = '-';
    if (pad != 0)
        for (int32_t i = count; i < width; ++i)
            *out++ = pad;
    // The digits were collected in reverse, so reading them back from the end puts the most
    // significant one first.
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
    return out;
}

// Output into a buffer of known room (SIZE_MAX when the caller vouches for it).
struct Sink {
    char* p;
    // Set to the buffer size minus one, so p still points at a writable byte for the NUL when room
    // reaches 0.
    size_t room; // bytes left before the one kept for the NUL
    // Counts bytes really stored; unlike the result of snprintf, it does not include text that was
    // cut off.
    size_t length = 0;

    void put(char c)
    {
        // A full buffer drops the byte silently and formatting goes on, so later arguments are
        // still taken in order.
        if (room == 0)
            return;
        *p++ = c;
        --room;
        ++length;
    }
    void put(const char* text, size_t n)
    {
        // With n of 0 the pointer is never read, which lets PutPadded be called with null text.
        for (size_t i = 0; i < n; ++i)
            put(text[i]);
    }
    void repeat(char c, int64_t n)
    {
        // A zero or negative n writes nothing. Testing room as well ends the loop early when a
        // large width meets a small buffer.
        for (int64_t i = 0; i < n && room > 0; ++i)
            put(c);
    }
};

// Reads decimal digits into *value (saturating).
const char* ReadDigits(const char* f, int32_t* value)
{
    int32_t v = 0;
    while (*f >= '0' && *f <= '9') {
        // Testing before multiplying keeps v below 2^20 * 10, well inside int32_t. "99999999"
        // grows to 9999999, then stops, and the result is clipped to 1048576. The remaining digits
        // are still skipped so that they are not taken for conversion bytes.
        if (v < kMaxFormatWidth)
            v = v * 10 + (*f - '0');
        ++f;
    }
    *value = v < kMaxFormatWidth ? v : kMaxFormatWidth;
    return f;
}

// Length of a C string, reading at most limit bytes.
size_t BoundedLength(const char* s, size_t limit)
{
    // The search never goes beyond limit, so the text needs no NUL when it is at least limit bytes
    // long.
    const void* nul = memchr(s, 0, limit);
    return nul ? size_t(static_cast<const char*>(nul) - s) : limit;
}

// Shared by the c, s and P conversions. The text is never shortened to the width: a width is a
// minimum.
void PutPadded(Sink& out, const char* text, size_t length, int32_t width, bool left)
{
    // Signed 64-bit arithmetic lets the fill go negative when the text is longer than the width,
    // and repeat then writes nothing. Width 5 with "abc" gives 2 blanks.
    const int64_t fill = int64_t(width) - int64_t(length);
    if (!left)
        out.repeat(' ', fill);
    out.put(text, length);
    if (left)
        out.repeat(' ', fill);
}

// Common engine of ExpandFormat and SPrintF. The outer loop copies plain bytes; after a '%' the
// inner loop gathers flags until a conversion byte sets done. room excludes the byte for the NUL,
// so a caller with a sized buffer passes its size minus one.
size_t Expand(char* destination, size_t room, const char* format, va_list args)
{
    Sink out{destination, room};
    const char* f = format;
    for (;;) {
        char c = *f++;
        if (c == '\0')
            break;
        if (c != '%') {
            out.put(c);
            continue;
        }

        // These settings start afresh for each conversion. A pad of 0 means no padding for
        // numbers, and a precision of 0 is the same as none: "%.0s" prints the whole string.
        char pad = 0;
        int32_t width = 0;
        bool left = false;
        int32_t precision = 0;
        bool isLong = false;
        // Flags, width and precision are accepted in whatever order they come, and a later width
        // or precision replaces an earlier one.
        for (bool done = false; !done;) {
            c = *f++;
            switch (c) {
            case '\0':
                // The conversion runs into the end of the format: the output ends.
                *out.p = '\0';
                // The function must return here: f is already past the terminating NUL, and going
                // back to the outer loop would read beyond the format.
                return out.length;
            case '%':
                break;
            case 'l':
            case 'L':
                isLong = true;
                break;
            case '-':
                left = true;
                break;
            case '0':
                pad = '0';
                // This case sees a zero that starts a width; the zero in "%10d" is consumed by
                // ReadDigits in the next case instead.
                if (*f < '0' || *f > '9') {
                    // No width digits: the conversion is dropped with the next byte.
                    if (*f == '\0') {
                        *out.p = '\0';
                        return out.length;
                    }
                    // Steps over the byte after the zero, so "%0d" prints nothing, takes no
                    // argument and does not leave a stray "d" in the output.
                    ++f;
                    done = true;
                    break;
                }
                f = ReadDigits(f, &width);
                break;
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                // A '0' pad chosen earlier survives a second width: "%05l3d" pads with zeros to
                // width 3.
                if (pad != '0')
                    pad = ' ';
                // c, the first digit, has already been consumed, so reading restarts one byte
                // back.
                f = ReadDigits(f - 1, &width);
                break;
            case '.':
                if (*f == '*') {
                    ++f;
                    // Taken from the list at once, so the precision argument must come before the
                    // value it applies to.
                    precision = va_arg(args, int);
                } else {
                    while (*f == ' ' || *f == '\t' || *f == '\n')
                        ++f;
                    const bool negative = *f == '-';
                    if (negative)
                        ++f;
                    f = ReadDigits(f, &precision);
                    if (negative)
                        precision = -precision;
                }
                break;
            case 'd':
            case 'D':
            case 'u':
            case 'U':
            case 'o':
            case 'O':
            case 'x':
            case 'X': {
                // D, U and O act like their lower-case forms; of these letters, case matters for x
                // and X alone, where it selects the digit table.
                const bool isSigned = c == 'd' || c == 'D';
                int32_t base = 16;
                if (isSigned)
                    base = -10;
                else if (c == 'u' || c == 'U')
                    base = 10;
                else if (c == 'o' || c == 'O')
                    base = 8;
                uint64_t magnitude;
                bool negative = false;
                if (isSigned) {
                    // The type read must match what the caller passed, since va_arg cannot check
                    // it. Widening to 64 bits afterwards keeps the sign.
                    const int64_t value = isLong ? int64_t(va_arg(args, long)) : int64_t(va_arg(args, int));
                    negative = value < 0;
                    // Subtracting in unsigned arithmetic also gives the right magnitude for the
                    // most negative value, whose signed negation would overflow.
                    magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
                } else {
                    magnitude = isLong ? uint64_t(va_arg(args, unsigned long)) : uint64_t(va_arg(args, unsigned));
                }
                char field[kNumberToStringMaxField + 2];
                char* end = FormatNumber(magnitude, negative, base, pad, width, precision, c == 'X', field);
                // The end pointer returned by FormatNumber gives the length, so the field's own
                // NUL is not copied.
                out.put(field, size_t(end - field));
                done = true;
                break;
            }
            case 'c': {
                // A char passed through variable arguments is promoted to int, so it must be read
                // as one.
                const char ch = static_cast<char>(va_arg(args, int));
                PutPadded(out, &ch, 1, width, left);
                done = true;
                break;
            }
            case 's':
            case 'P': {
                const char* text = nullptr;
                size_t length = 0;
                // With s, a positive precision bounds the search for the NUL, so an unterminated
                // array can be printed with "%.8s" if it holds 8 bytes. With P, the length comes
                // from the first byte and is cut below.
                if (c == 's') {
                    text = va_arg(args, const char*);
                    if (text)
                        length = precision > 0 ? BoundedLength(text, size_t(precision)) : strlen(text);
                } else {
                    const unsigned char* pstr = va_arg(args, const unsigned char*);
                    if (pstr) {
                        text = reinterpret_cast<const char*>(pstr + 1);
                        length = pstr[0];
                    }
                }
                if (precision > 0 && length > size_t(precision))
                    length = size_t(precision);
                // Just the text is dropped, not the width: "%5s" with a null pointer still prints
                // five blanks.
                if (precision < 0 || !text)
                    length = 0;
                PutPadded(out, text, length, width, left);
                done = true;
                break;
            }
            default:
                // Not a conversion: nothing is printed and no argument is taken.
                done = true;
                break;
            }
        }
    }
    *out.p = '\0';
    return out.length;
}

// Atomic, so that one thread may install a lookup while another is in GetTextFormatted.
std::atomic<TextResourceLookupProc> gTextResourceLookup{nullptr};

} // namespace

char* NumberToString(int32_t value, int32_t base, char pad, int32_t width, int32_t precision, Boolean upperCase,
                     char* destination)
{
    if (!destination)
        return nullptr;
    // In the other bases the value's 32 bits are read as unsigned: -1 in base 16 prints as
    // FFFFFFFF, not as sixteen digits. In base -10 the magnitude is formed in 64 bits, so
    // INT32_MIN gives 2147483648.
    const bool negative = base == -10 && value < 0;
    const uint64_t magnitude =
        base == -10 ? (negative ? 0 - uint64_t(int64_t(value)) : uint64_t(value)) : uint64_t(uint32_t(value));
    return FormatNumber(magnitude, negative, base, pad, width, precision, upperCase != 0, destination);
}

void ExpandFormat(char* destination, const char* format, va_list args)
{
    if (!destination || !format)
        return;
    Expand(destination, SIZE_MAX, format, args);
}

size_t ExpandFormat(char* destination, size_t destinationSize, const char* format, va_list args)
{
    // A size of 0 must be turned away before the subtraction below, which would wrap to SIZE_MAX
    // and remove the limit.
    if (!destination || destinationSize == 0)
        return 0;
    if (!format) {
        *destination = '\0';
        return 0;
    }
    return Expand(destination, destinationSize - 1, format, args);
}

int32_t SPrintF(char* destination, const char* format, ...)
{
    if (!destination || !format)
        return -1;
    va_list args;
    va_start(args, format);
    const size_t length = Expand(destination, SIZE_MAX, format, args);
    va_end(args);
    return int32_t(length);
}

int32_t SPrintF(char* destination, size_t destinationSize, const char* format, ...)
{
    if (!destination || !format || destinationSize == 0)
        return -1;
    va_list args;
    va_start(args, format);
    // The result is the length after cutting, so a return of destinationSize - 1 can mean either
    // an exact fit or lost text.
    const size_t length = Expand(destination, destinationSize - 1, format, args);
    va_end(args);
    return int32_t(length);
}

int32_t PStringPrintF(unsigned char* pstr, const char* format, ...)
{
    if (!pstr)
        return -1;
    // Cleared first, so a null format leaves an empty string behind.
    pstr[0] = 0;
    if (!format)
        return -1;
    va_list args;
    va_start(args, format);
    // 254 bytes including the terminator, which lands at most on byte 254.
    const int printed = vsnprintf(reinterpret_cast<char*>(pstr + 1), 254, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, or a negative value on error. A
    // 300-character result is therefore stored as 253.
    const int32_t length = printed < 0 ? 0 : (printed > 253 ? 253 : printed);
    pstr[0] = static_cast<unsigned char>(length);
    return length;
}

namespace
{

// The printf format of a string-list string: empty when the list or string is missing.
void IndexedFormat(int16_t listID, int16_t index, char (&format)[256])
{
    // An empty format makes the callers produce empty text and a count of 0 rather than an error.
    if (GetIndCString(listID, index, format) != noErr)
        format[0] = '\0';
}

int32_t Clip255(int printed)
{
    return printed < 0 ? 0 : (printed > 255 ? 255 : printed);
}

} // namespace

int32_t GetIndStringFormatted(int16_t listID, int16_t index, unsigned char* pstr, ...)
{
    if (!pstr)
        return -1;
    char format[256];
    IndexedFormat(listID, index, format);
    // Formatted aside because 255 characters plus a NUL would need 257 bytes from pstr, one more
    // than a 256-byte Pascal string has. The copy below leaves the NUL out.
    char text[256];
    va_list args;
    va_start(args, pstr);
    const int32_t length = Clip255(vsnprintf(text, sizeof text, format, args));
    va_end(args);
    memcpy(pstr + 1, text, size_t(length));
    pstr[0] = static_cast<unsigned char>(length);
    return length;
}

int32_t GetIndCStringFormatted(int16_t listID, int16_t index, char* cstr, ...)
{
    if (!cstr)
        return -1;
    char format[256];
    IndexedFormat(listID, index, format);
    va_list args;
    va_start(args, cstr);
    const int32_t length = Clip255(vsnprintf(cstr, 256, format, args));
    va_end(args);
    return length;
}

int32_t PStringScanF(const unsigned char* pstr, const char* format, ...)
{
    if (!pstr || !format)
        return EOF;
    // vsscanf needs a NUL, which a Pascal string lacks. 256 bytes hold the longest text, 255, plus
    // that NUL.
    char text[256];
    memcpy(text, pstr + 1, pstr[0]);
    text[pstr[0]] = '\0';
    va_list args;
    va_start(args, format);
    const int result = vsscanf(text, format, args);
    va_end(args);
    return result;
}

TextResourceLookupProc SetTextResourceLookup(TextResourceLookupProc lookup)
{
    return gTextResourceLookup.exchange(lookup);
}

OSStatus GetTextFormatted(int16_t resourceID, Size extraBytes, Handle* outHandle, ...)
{
    if (!outHandle || extraBytes < 0)
        return paramErr;
    // Loaded once, so the null test and the call use the same pointer even if the lookup is
    // replaced meanwhile.
    const TextResourceLookupProc lookup = gTextResourceLookup.load();
    Handle resource = lookup ? lookup(resourceID) : nullptr;
    if (!resource)
        return resNotFound;

    const Size resourceSize = GetHandleSize(resource);
    // Compared by subtraction, which cannot overflow because extraBytes is known to be
    // non-negative; adding first could. The resource handle belongs to this function from here on,
    // so each exit disposes of it.
    if (resourceSize < 0 || resourceSize > INT32_MAX - extraBytes) {
        DisposeHandle(resource);
        return memFullErr;
    }
    Handle h = nullptr;
    const OSStatus err = NewHandleTemp(resourceSize + extraBytes, &h);
    if (err != noErr) {
        DisposeHandle(resource);
        return err;
    }
    // Locked because vsnprintf writes through the dereferenced handle, and the block must stay in
    // place meanwhile.
    const SignedByte state = HGetStateAndLock(h);

    // The format ends at its NUL, or at the end of the resource when it has none.
    const char* text = resourceSize > 0 ? *resource : "";
    // The copy supplies the NUL that vsnprintf needs and the resource may lack.
    const std::string format(text, BoundedLength(text, size_t(resourceSize)));
    // The size bounds the output including its NUL: a 20-byte resource with 12 extra bytes leaves
    // space for 31 characters. A handle of size 0 has no byte even for the NUL, so formatting is
    // skipped.
    const Size size = GetHandleSize(h);
    if (size > 0) {
        va_list args;
        va_start(args, outHandle);
        vsnprintf(*h, size_t(size), format.c_str(), args);
        va_end(args);
    }

    DisposeHandle(resource);
    // Puts back the state saved before locking, so the caller does not receive a handle left
    // locked by this function.
    HSetState(h, state);
    *outHandle = h;
    return noErr;
}
