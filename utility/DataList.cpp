/*
 * Converts between C variables and a packed run of bytes, steered by a format string in which each
 * character stands for one field. The variadic functions only wrap the va_list ones, which walk
 * the format once, fetch arguments in step with it and move a cursor through the bytes. Packing
 * takes values or source pointers and relies on the caller for room. Unpacking takes destination
 * pointers and checks the remaining source before it reads a field. Both return the byte count, or
 * -1 on failure, and fields handled before a failure stay written.
 */
#include "utility/DataList.h"

#include "utility/Keyboard.h"

#include <cstring>

namespace {

// The shifted-digit codes: 2 to 9 bytes.
int ShiftedDigitSize(char code)
{
    // The position in this string plus 2 is the size: '@' at index 0 gives 2, '(' at index 7 gives
    // 9. strchr also finds the terminating NUL, hence the separate test of code below.
    const char* codes = "@#$%^&*(";
    const char* at = std::strchr(codes, code);
    return (code && at) ? static_cast<int>(at - codes) + 2 : 0;
}

// Packing uses this for the digits 1 to 9 and 'n', unpacking for the shifted digits and 'N'. The
// two ranges must not overlap, because the source is read from its end while the target fills from
// its start.
void CopyReversed(uint8_t* to, const uint8_t* from, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        to[i] = from[n - 1 - i];
}

}  // namespace

int32_t PackData(void* destination, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t result = PackDataList(destination, format, args);
    va_end(args);
    return result;
}

// No size comes with the destination, so the caller must have room for the whole result. An
// unknown code returns -1; a null or empty format returns 0. Once this returns, the caller may do
// nothing with args except va_end.
int32_t PackDataList(void* destination, const char* format, va_list args)
{
    auto* out = static_cast<uint8_t*>(destination);
    uint8_t* p = out;
    for (const char* f = format; f && *f; ++f) {
        char code = *f;
        if (int n = ShiftedDigitSize(code)) {
            std::memcpy(p, va_arg(args, const void*), static_cast<size_t>(n));
            p += n;
            continue;
        }
        if (code >= '1' && code <= '9') {
            uint32_t n = static_cast<uint32_t>(code - '0');
            CopyReversed(p, va_arg(args, const uint8_t*), n);
            p += n;
            continue;
        }
        switch (code) {
        case 'N': {
            // The count comes before the pointer in the argument list. It is fetched in a
            // statement of its own because C++ does not fix the order in which the arguments of
            // one call are evaluated.
            uint32_t n = va_arg(args, uint32_t);
            std::memcpy(p, va_arg(args, const void*), n);
            p += n;
            break;
        }
        case 'n': {
            uint32_t n = va_arg(args, uint32_t);
            CopyReversed(p, va_arg(args, const uint8_t*), n);
            p += n;
            break;
        }
        // Integers narrower than int are promoted when passed through an ellipsis, so bytes and
        // halfwords must be fetched as int and cut down afterwards.
        case 'b':
            *p++ = static_cast<uint8_t>(va_arg(args, int));
            break;
        case 'h': {
            unsigned v = static_cast<unsigned>(va_arg(args, int));
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v);
            break;
        }
        case 'H': {
            unsigned v = static_cast<unsigned>(va_arg(args, int));
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
            break;
        }
        // Most significant byte first. For 0x00010203, 'w' writes 00 01 02 03, while 't' leaves
        // out the top byte and writes 01 02 03.
        case 't':
        case 'w': {
            uint32_t v = va_arg(args, uint32_t);
            if (code == 'w')
                *p++ = static_cast<uint8_t>(v >> 24);
            *p++ = static_cast<uint8_t>(v >> 16);
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v);
            break;
        }
        case 'T':
        case 'W': {
            uint32_t v = va_arg(args, uint32_t);
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v >> 16);
            if (code == 'W')
                *p++ = static_cast<uint8_t>(v >> 24);
            break;
        }
        case 'l': {
            uint32_t n = va_arg(args, uint32_t);
            const uint8_t* text = va_arg(args, const uint8_t*);
            for (uint32_t i = 0; i < n; ++i)
                *p++ = kMacToLatin1Table[text[i]];
            break;
        }
        case 'p': {
            const uint8_t* pstr = va_arg(args, const uint8_t*);
            // The extra byte is the length byte itself, so an empty string still takes one byte
            // and the longest takes 256.
            std::memcpy(p, pstr, static_cast<size_t>(pstr[0]) + 1);
            p += pstr[0] + 1;
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            // The NUL is counted and written too; unpacking 's' finds the end of the field by it.
            size_t n = std::strlen(s) + 1;
            std::memcpy(p, s, n);
            p += n;
            break;
        }
        default:
            return -1;
        }
    }
    return static_cast<int32_t>(p - out);
}

int32_t UnpackData(uint32_t sourceLength, const void* source, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t result = UnpackDataList(sourceLength, source, format, args);
    va_end(args);
    return result;
}

int32_t UnpackDataList(uint32_t sourceLength, const void* source, const char* format, va_list args)
{
    auto* in = static_cast<const uint8_t*>(source);
    uint32_t pos = 0;
    // Cannot wrap below zero: the cases compare their size with this before they advance pos, so
    // pos stays at or below sourceLength.
    auto remaining = [&]() { return sourceLength - pos; };
    for (const char* f = format; f && *f; ++f) {
        char code = *f;
        if (int n = ShiftedDigitSize(code)) {
            uint8_t* to = va_arg(args, uint8_t*);
            if (remaining() < static_cast<uint32_t>(n))
                return -1;
            CopyReversed(to, in + pos, static_cast<uint32_t>(n));
            pos += static_cast<uint32_t>(n);
            continue;
        }
        if (code >= '1' && code <= '9') {
            uint32_t n = static_cast<uint32_t>(code - '0');
            uint8_t* to = va_arg(args, uint8_t*);
            if (remaining() < n)
                return -1;
            std::memcpy(to, in + pos, n);
            pos += n;
            continue;
        }
        switch (code) {
        case 'N':
        case 'n':
        case 'l': {
            uint32_t n = va_arg(args, uint32_t);
            uint8_t* to = va_arg(args, uint8_t*);
            if (remaining() < n)
                return -1;
            if (code == 'N')
                CopyReversed(to, in + pos, n);
            else if (code == 'n')
                std::memcpy(to, in + pos, n);
            else
                for (uint32_t i = 0; i < n; ++i)
                    to[i] = kLatin1ToMacTable[in[pos + i]];
            pos += n;
            break;
        }
        case 'b': {
            uint8_t* to = va_arg(args, uint8_t*);
            if (remaining() < 1)
                return -1;
            *to = in[pos++];
            break;
        }
        case 'h':
        case 'H': {
            uint16_t* to = va_arg(args, uint16_t*);
            if (remaining() < 2)
                return -1;
            *to = code == 'h' ? static_cast<uint16_t>(in[pos] << 8 | in[pos + 1])
                              : static_cast<uint16_t>(in[pos + 1] << 8 | in[pos]);
            pos += 2;
            break;
        }
        case 't':
        case 'T':
        case 'w':
        case 'W': {
            uint32_t* to = va_arg(args, uint32_t*);
            uint32_t n = (code == 't' || code == 'T') ? 3 : 4;
            if (remaining() < n)
                return -1;
            // For the bytes 01 02 03, 't' shifts its way to 0x010203 and 'T' places them as
            // 0x030201. Three-byte values leave the top byte zero; there is no sign extension.
            uint32_t v = 0;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t byte = in[pos + i];
                if (code == 't' || code == 'w')
                    v = v << 8 | byte;
                else
                    v |= byte << (8 * i);
            }
            *to = v;
            pos += n;
            break;
        }
        case 'p': {
            uint32_t capacity = va_arg(args, uint32_t);
            uint8_t* to = va_arg(args, uint8_t*);
            if (remaining() < 1)
                return -1;
            uint32_t length = in[pos];
            // The 1 is the length byte, known to be present from the test above, so the
            // subtraction cannot wrap.
            if (length > remaining() - 1)
                return -1;
            if (capacity > 0) {
                // One byte of the buffer goes to the length. With a capacity of 4 and a stored
                // length of 10, three characters are kept and to[0] becomes 3.
                uint32_t kept = length < capacity - 1 ? length : capacity - 1;
                to[0] = static_cast<uint8_t>(kept);
                std::memcpy(to + 1, in + pos + 1, kept);
            }
            // Advances by the stored length, not the kept one, so a shortened string does not
            // throw off the next field.
            pos += 1 + length;
            break;
        }
        case 's': {
            uint32_t capacity = va_arg(args, uint32_t);
            char* to = va_arg(args, char*);
            if (remaining() < 1)
                return -1;
            const void* nul = std::memchr(in + pos, 0, remaining());
            if (!nul)
                return -1;
            // Length of the stored string including its NUL.
            uint32_t n = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (in + pos)) + 1;
            if (capacity > 0) {
                // Never more than the buffer holds, and always a terminated string.
                uint32_t kept = n <= capacity ? n : capacity;
                std::memcpy(to, in + pos, kept);
                // Matters when the text was cut: "hello" takes 6 bytes, a capacity of 4 copies
                // "hell", and this turns it into "hel".
                to[kept - 1] = 0;
            }
            pos += n;
            break;
        }
        case 'S': {
            uint32_t field = va_arg(args, uint32_t);
            uint32_t capacity = va_arg(args, uint32_t);
            char* to = va_arg(args, char*);
            if (remaining() < field)
                return -1;
            if (capacity > 0) {
                uint32_t n = 0;
                // Text ends at the first NUL, the field's end or the last free place in the
                // buffer. A field of 8 and a capacity of 5 give at most 4 characters.
                while (n < field && n < capacity - 1 && in[pos + n])
                    ++n;
                std::memcpy(to, in + pos, n);
                to[n] = 0;
            }
            // The field has a fixed width, so all of it is consumed even when the text in it is
            // shorter.
            pos += field;
            break;
        }
        default:
            return -1;
        }
    }
    return static_cast<int32_t>(pos);
}
