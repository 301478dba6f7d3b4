/*
 * Encodes, decodes, classifies and splits URL text given as a pointer and a length, and converts
 * between file URLs and FSSpecs. The parsing functions copy nothing: the parts they return point
 * into the caller's text and last only as long as it does. GetURLScheme finds the scheme and the
 * rest, TokenizeURL splits that rest, and the file-name function builds on TokenizeURL. Many
 * functions take a length of 0 to mean NUL-terminated text, but others take it literally, so check
 * for a Measure call before passing 0. The FSSpec functions rely on the same encoder and decoder
 * and swap "/" with ":".
 */
#include "engine/URLFunctions.h"

#include "utility/IntegerText.h"
#include "utility/Paths.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Packs the first character into the top byte. The array type admits only literals of four
// characters, so a shorter code carries its blank, as in "ftp ".
constexpr OSType FourCC(const char (&code)[5])
{
    return OSType(uint8_t(code[0])) << 24 | OSType(uint8_t(code[1])) << 16 | OSType(uint8_t(code[2])) << 8 |
           OSType(uint8_t(code[3]));
}

struct SchemeRow {
    const char* text;
    OSType type;
};

// Each text includes its colon, so "http:" cannot match the start of "https:" and the order of the
// rows does not matter.
const SchemeRow kSchemes[] = {
    {"file:", FourCC("file")},     {"ftp:", FourCC("ftp ")},     {"gopher:", FourCC("goph")},  {"http:", FourCC("http")},   {"https:", FourCC("shtt")},
    {"imap:", FourCC("imap")},     {"macfile:", FourCC("macf")}, {"mailbox:", FourCC("mbox")}, {"mailto:", FourCC("mail")}, {"message:", FourCC("mess")},
    {"multi:", FourCC("mitm")},    {"news:", FourCC("news")},    {"nntp:", FourCC("nntp")},    {"prospero:", FourCC("pros")}, {"snew:", FourCC("snew")},
    {"telnet:", FourCC("teln")},   {"wais:", FourCC("wais")},
};

const char kHex[] = "0123456789ABCDEF";

// A length of 0 means "count up to the NUL"; null text then gives 0. A non-zero length is believed
// as it is, even with null text.
uint32_t Measure(const char* text, uint32_t length) { return length ? length : (text ? static_cast<uint32_t>(std::strlen(text)) : 0); }

// Folds ASCII letters only, so the comparison does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool BeginsWith(const char* text, uint32_t length, const char* prefix)
{
    uint32_t n = static_cast<uint32_t>(std::strlen(prefix));
    if (!text || length < n)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (Lower(text[i]) != Lower(prefix[i]))
            return false;
    return true;
}

// Set used by URLEncode. "/", "?", "&", "=" and "+" pass unchanged, while "%" is escaped, so
// encoding a text twice escapes it twice. The first test also catches 0, which strchr would find
// as the end of its list.
bool InEscapeSet(uint8_t b) { return b <= 32 || b >= 127 || std::strchr("\"#%:<>@[\\]^`{|}~", b); }

// Set used by EncodeURL, listing what may stay. It is stricter on "?", "&" and "=", which are
// escaped here, but keeps "@". The b && test is needed because strchr finds the terminator when
// asked for 0.
bool Acceptable(uint8_t b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || (b && std::strchr("*+-./@_", b));
}

// Any other character counts as 0, so the decoders report an escape that is cut off but not one
// with other characters in it.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Searches the range from begin up to but not including end; null when c does not occur.
const char* Find(const char* begin, const char* end, char c)
{
    const void* p = std::memchr(begin, c, static_cast<size_t>(end - begin));
    return p ? static_cast<const char*>(p) : nullptr;
}

const char* FindLast(const char* begin, const char* end, char c)
{
    for (const char* p = end; p > begin; --p)
        if (p[-1] == c)
            return p - 1;
    return nullptr;
}

// Lets callers pass null for parts they do not want. A null start marks an absent part and forces
// its length to 0, whatever end is.
void SetPart(URLPart* part, const char* start, const char* end)
{
    if (part)
        *part = URLPart{start, start ? static_cast<uint32_t>(end - start) : 0};
}

}  // namespace

// Each escaped byte grows from one to three, hence the 2 added: "a b" needs 3 + 2 = 5. The length
// is taken literally, and no terminator is counted.
uint32_t URLEncodedSize(const void* bytes, uint32_t length)
{
    auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t size = length;
    for (uint32_t i = 0; p && i < length; ++i)
        if (InEscapeSet(p[i]))
            size += 2;
    return size;
}

// Writes without a limit and without a terminator; outBuffer must hold at least URLEncodedSize
// bytes.
uint32_t URLEncode(const void* bytes, uint32_t length, void* outBuffer)
{
    auto* p = static_cast<const uint8_t*>(bytes);
    auto* out = static_cast<char*>(outBuffer);
    uint32_t n = 0;
    for (uint32_t i = 0; p && i < length; ++i) {
        if (InEscapeSet(p[i])) {
            out[n++] = '%';
            out[n++] = kHex[p[i] >> 4];
            out[n++] = kHex[p[i] & 15];
        } else {
            out[n++] = static_cast<char>(p[i]);
        }
    }
    return n;
}

// The caller frees the buffer with free. It is NUL-terminated for convenience, and that extra byte
// is not part of *outLength. *outBuffer is written only on success.
OSStatus URLEncodeCopy(const void* bytes, uint32_t length, char** outBuffer, uint32_t* outLength)
{
    if (!outBuffer)
        return paramErr;
    char* buffer = static_cast<char*>(std::malloc(URLEncodedSize(bytes, length) + 1));
    if (!buffer)
        return memFullErr;
    uint32_t n = URLEncode(bytes, length, buffer);
    buffer[n] = 0;
    *outBuffer = buffer;
    if (outLength)
        *outLength = n;
    return noErr;
}

int32_t URLDecodedSize(const void* text, uint32_t length)
{
    auto* p = static_cast<const char*>(text);
    int64_t size = length;
    for (uint32_t i = 0; p && i < length; ++i) {
        if (p[i] == '%') {
            // An escape needs the "%" and two more characters. In "a%4" the "%" is at 1 and only 2
            // characters are left, so the result is -1.
            if (length - i < 3)
                return -1;
            size -= 2;
        }
    }
    return static_cast<int32_t>(size);
}

// Leaves "+" as it is, unlike DecodeURL, which turns it into a blank.
int32_t URLDecode(const void* text, uint32_t length, void* outBuffer)
{
    auto* p = static_cast<const char*>(text);
    auto* out = static_cast<char*>(outBuffer);
    int32_t n = 0;
    for (uint32_t i = 0; p && i < length; ++i) {
        if (p[i] == '%') {
            if (length - i < 3)
                return -1;
            out[n++] = static_cast<char>(HexValue(p[i + 1]) << 4 | HexValue(p[i + 2]));
            // Together with the loop's own step this passes all three characters of the escape.
            i += 2;
        } else {
            out[n++] = p[i];
        }
    }
    return n;
}

// The text is measured first, so a cut-off escape is reported before anything is allocated. On
// success the caller owns the buffer and releases it with free.
OSStatus URLDecodeCopy(const void* text, uint32_t length, char** outBuffer, uint32_t* outLength)
{
    if (!outBuffer)
        return paramErr;
    int32_t size = URLDecodedSize(text, length);
    if (size < 0)
        return -8739;  // a cut-off escape
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!buffer)
        return memFullErr;
    int32_t n = URLDecode(text, length, buffer);
    buffer[n] = 0;
    *outBuffer = buffer;
    if (outLength)
        *outLength = static_cast<uint32_t>(n);
    return noErr;
}

// Counts for the EncodeURL set and without a terminator; a buffer for EncodeURL must be at least
// one byte larger than this.
uint32_t GetEncodedURLLength(const char* text, uint32_t length)
{
    length = Measure(text, length);
    uint32_t size = length;
    for (uint32_t i = 0; i < length; ++i)
        if (!Acceptable(static_cast<uint8_t>(text[i])))
            size += 2;
    return size;
}

// Returns outBuffer, or null when the result does not fit, in which case the buffer may already
// hold part of it. The terminator is written only when outLength is null, so a caller who takes
// the length gets unterminated text.
char* EncodeURL(const char* text, uint32_t length, uint32_t capacity, char* outBuffer, uint32_t* outLength)
{
    if (!text || !outBuffer)
        return nullptr;
    length = Measure(text, length);
    uint32_t n = 0;
    for (uint32_t i = 0; i < length && n < capacity; ++i) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        if (Acceptable(b)) {
            outBuffer[n++] = static_cast<char>(b);
        } else {
            if (capacity - n < 3)
                return nullptr;
            outBuffer[n++] = '%';
            outBuffer[n++] = kHex[b >> 4];
            outBuffer[n++] = kHex[b & 15];
        }
    }
    // Demands a spare byte even when no terminator is written. "a b" encodes to 5 bytes, so a
    // capacity of 5 fails and 6 succeeds. The test also catches a loop that stopped because the
    // buffer was full.
    if (n >= capacity)
        return nullptr;
    if (outLength)
        *outLength = n;
    else
        outBuffer[n] = 0;
    return outBuffer;
}

// Takes length literally, so 0 decodes nothing. Output that reaches capacity is cut there without
// an error, and no terminator is added, so the caller needs outLength to know where the text ends.
char* DecodeURL(const char* text, uint32_t length, uint32_t capacity, char* outBuffer, uint32_t* outLength)
{
    if (!text || !outBuffer)
        return nullptr;
    uint32_t n = 0;
    for (uint32_t i = 0; i < length && n < capacity; ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text; reading on would pass its end.
            if (length - i <= 2)
                return nullptr;
            outBuffer[n++] = static_cast<char>(HexValue(text[i + 1]) << 4 | HexValue(text[i + 2]));
            i += 2;
        } else {
            outBuffer[n++] = c == '+' ? ' ' : c;
        }
    }
    if (outLength)
        *outLength = n;
    return outBuffer;
}

bool IsMailURL(const char* text, uint32_t length) { return BeginsWith(text, Measure(text, length), "mailto:"); }
bool IsFTPURL(const char* text, uint32_t length) { return BeginsWith(text, Measure(text, length), "ftp:"); }
bool IsFileURL(const char* text, uint32_t length) { return BeginsWith(text, Measure(text, length), "file:"); }
bool IsSecureHTTPURL(const char* text, uint32_t length) { return BeginsWith(text, Measure(text, length), "https:"); }

// Secure URLs count as well; IsSecureHTTPURL tells the two apart.
bool IsHTTPURL(const char* text, uint32_t length)
{
    length = Measure(text, length);
    return BeginsWith(text, length, "http:") || BeginsWith(text, length, "https:");
}

bool IsNewsURL(const char* text, uint32_t length)
{
    length = Measure(text, length);
    return BeginsWith(text, length, "news:") || BeginsWith(text, length, "nntp:") || BeginsWith(text, length, "snew:");
}

// The length is not measured here, so 0 always gives kURLSchemeUnknown. IsKnownFormatURL inherits
// this.
OSType GetURLSchemeType(const char* text, uint32_t length)
{
    for (const SchemeRow& row : kSchemes)
        if (BeginsWith(text, length, row.text))
            return row.type;
    return kURLSchemeUnknown;
}

// For text without a scheme: judges by how the host name begins.
OSType GuessURLSchemeType(const char* text, uint32_t length)
{
    length = Measure(text, length);
    if (BeginsWith(text, length, "ftp."))
        return kURLSchemeFTP;
    if (BeginsWith(text, length, "www."))
        return kURLSchemeHTTP;
    return kURLSchemeUnknown;
}

// The returned text is a static table entry, not to be freed, and includes the colon: "http:" with
// length 5. GetURLScheme, by contrast, reports the scheme without its colon.
const char* GetURLSchemeFromType(OSType type, uint32_t* outLength)
{
    for (const SchemeRow& row : kSchemes)
        if (row.type == type) {
            if (outLength)
                *outLength = static_cast<uint32_t>(std::strlen(row.text));
            return row.text;
        }
    if (outLength)
        *outLength = 0;
    return nullptr;
}

// -1 means that no default is listed for the type; TokenizeURL hands it on when the URL names no
// port.
int32_t GetDefaultPortFromURLSchemeType(OSType type)
{
    switch (type) {
    case kURLSchemeHTTP:
        return 80;
    case kURLSchemeHTTPS:
        return 443;
    case kURLSchemeFTP:
        return 21;
    default:
        return -1;
    }
}

bool IsKnownFormatURL(const char* text, uint32_t length) { return GetURLSchemeType(text, length) != kURLSchemeUnknown; }

// Skips leading white space, takes a run of ASCII letters and requires a colon right after it. The
// result is true only for a scheme in the table. An unknown word before a colon is still reported
// through outScheme, but the rest then stays the whole text: for "host:81/a" that is what lets
// TokenizeURL find the host and port.
bool GetURLScheme(const char* text, uint32_t length, bool guess, OSType* outType, const char** outScheme,
                  uint32_t* outSchemeLength, const char** outRest, uint32_t* outRestLength)
{
    length = Measure(text, length);
    const char* p = text ? text : "";
    const char* end = p + length;
    while (p < end && IsWhite(*p))
        ++p;
    const char* letters = p;
    while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
        ++p;
    // Fills the outputs for both "no letters" and "no colon". The rest is the original text,
    // including any leading white space.
    auto noScheme = [&]() {
        if (outType)
            *outType = guess ? GuessURLSchemeType(letters, static_cast<uint32_t>(end - letters)) : kURLSchemeUnknown;
        if (outScheme)
            *outScheme = nullptr;
        if (outSchemeLength)
            *outSchemeLength = 0;
        if (outRest)
            *outRest = text;
        if (outRestLength)
            *outRestLength = length;
        return false;
    };
    if (p >= end || *p != ':' || p == letters)
        return noScheme();
    // The colon is included in the length because the table texts end with one.
    OSType type = GetURLSchemeType(letters, static_cast<uint32_t>(p + 1 - letters));
    bool known = type != kURLSchemeUnknown;
    if (!known && guess)
        type = GuessURLSchemeType(letters, static_cast<uint32_t>(end - letters));
    if (outType)
        *outType = type;
    if (outScheme)
        *outScheme = letters;
    if (outSchemeLength)
        *outSchemeLength = static_cast<uint32_t>(p - letters);
    const char* rest = text;
    if (known) {
        rest = p + 1;
        int slashes = type == kURLSchemeFile ? 3 : 2;
        for (int k = 0; k < slashes && rest < end && *rest == '/'; ++k)
            ++rest;
    }
    if (outRest)
        *outRest = rest;
    if (outRestLength)
        *outRestLength = static_cast<uint32_t>(end - rest);
    return known;
}

// Absolute means that the scheme is in the table, not that slashes follow it.
bool IsAbsoluteURL(const char* text, uint32_t length)
{
    return GetURLScheme(text, length, false, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Cuts after the first "://" wherever it stands and whatever precedes it; without one the whole
// text comes back. Null or empty text gives null and leaves *outRestLength untouched, so callers
// set it beforehand.
const char* SkipURLScheme(const char* text, uint32_t length, uint32_t* outRestLength)
{
    if (!text || length == 0)
        return nullptr;
    // Adding on the left avoids length - 3, which would wrap around for text shorter than three
    // characters.
    for (uint32_t i = 0; i + 3 <= length; ++i)
        if (text[i] == ':' && text[i + 1] == '/' && text[i + 2] == '/') {
            if (outRestLength)
                *outRestLength = length - i - 3;
            return text + i + 3;
        }
    if (outRestLength)
        *outRestLength = length;
    return text;
}

// Any output may be null. An absent part gets a null start and length 0, while a part that is
// present but empty keeps a non-null start.
void TokenizeURL(const char* text, uint32_t length, uint32_t flags, URLPart* scheme, URLPart* host, URLPart* path,
                 URLPart* user, URLPart* password, URLPart* anchor, URLPart* query, OSType* outType, int32_t* outPort)
{
    length = Measure(text, length);
    OSType type = kURLSchemeUnknown;
    const char* schemeStart = nullptr;
    uint32_t schemeLength = 0;
    const char* rest = nullptr;
    uint32_t restLength = 0;
    GetURLScheme(text, length, flags & kTokenizeURLGuessScheme, &type, &schemeStart, &schemeLength, &rest,
                 &restLength);
    SetPart(scheme, schemeStart, schemeStart + schemeLength);
    const char* p = rest ? rest : "";
    const char* end = p + restLength;

    // The host part runs to the first "/"; user information ends at an "@" inside it.
    const char* hostEnd = Find(p, end, '/');
    if (!hostEnd)
        hostEnd = end;
    const char* at = Find(p, hostEnd, '@');
    const char* hostStart = p;
    if (at) {
        // The first colon before the "@" separates the user from the password; without it
        // everything there is the user and the password is absent.
        const char* colon = Find(p, at, ':');
        SetPart(user, p, colon ? colon : at);
        SetPart(password, colon ? colon + 1 : nullptr, at);
        hostStart = at + 1;
    } else {
        SetPart(user, nullptr, nullptr);
        SetPart(password, nullptr, nullptr);
    }
    int32_t port = GetDefaultPortFromURLSchemeType(type);
    // Searched from behind the "@", so the colon of the user information is not mistaken for the
    // one before the port.
    const char* portColon = Find(hostStart, hostEnd, ':');
    SetPart(host, hostStart, portColon ? portColon : hostEnd);
    if (portColon)
        port = DecimalTextToNumber(portColon + 1, static_cast<uint32_t>(hostEnd - portColon - 1));

    // The path, then an anchor ("#" to a following "?") and a query ("?" to a following "#").
    const char* pathStart = hostEnd < end ? hostEnd : nullptr;
    const char* hash = pathStart ? Find(pathStart, end, '#') : nullptr;
    const char* question = pathStart ? Find(pathStart, end, '?') : nullptr;
    // The path ends at whichever of "#" and "?" comes first, so both orders work. "/a?q#z" gives
    // path "/a", query "q" and anchor "z"; so does "/a#z?q".
    const char* pathEnd = end;
    if (hash && hash < pathEnd)
        pathEnd = hash;
    if (question && question < pathEnd)
        pathEnd = question;
    SetPart(path, pathStart, pathStart ? pathEnd : nullptr);
    if (hash) {
        const char* stop = question && question > hash ? question : end;
        SetPart(anchor, hash + 1, stop);
    } else {
        SetPart(anchor, nullptr, nullptr);
    }
    if (question) {
        const char* stop = hash && hash > question ? hash : end;
        SetPart(query, question + 1, stop);
    } else {
        SetPart(query, nullptr, nullptr);
    }
    if (outType)
        *outType = type;
    if (outPort)
        *outPort = port;
}

// Takes what follows the last "/" of the path, so a query or anchor is not part of the name. A
// path ending in "/" gives an empty name with a non-null start; no path gives null.
void GetURLFilename(const char* text, uint32_t length, void*, const char** outName, uint32_t* outNameLength)
{
    URLPart path{nullptr, 0};
    TokenizeURL(text, length, 0, nullptr, nullptr, &path, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const char* start = path.start;
    const char* end = path.start ? path.start + path.length : nullptr;
    if (start) {
        if (const char* slash = FindLast(start, end, '/'))
            start = slash + 1;
    }
    if (outName)
        *outName = start;
    if (outNameLength)
        *outNameLength = start ? static_cast<uint32_t>(end - start) : 0;
}

// The directory begins at the start of the text, scheme included, and ends with its last "/". With
// outLength the result is that same length; without it the count starts after the scheme and is 0
// when no "/" is found.
uint32_t GetURLDirectory(const char* text, uint32_t length, const char** outStart, uint32_t* outLength)
{
    length = Measure(text, length);
    const char* rest = nullptr;
    uint32_t restLength = 0;
    GetURLScheme(text, length, false, nullptr, nullptr, nullptr, &rest, &restLength);
    const char* end = rest + restLength;
    // Cuts off anchor and query first, so that a "/" inside them is not taken for the end of the
    // directory.
    if (const char* hash = Find(rest, end, '#'))
        end = hash;
    if (const char* question = Find(rest, end, '?'))
        end = question;
    const char* slash = FindLast(rest, end, '/');
    if (slash)
        end = slash + 1;
    if (outStart)
        *outStart = text;
    if (outLength) {
        *outLength = static_cast<uint32_t>(end - text);
        return *outLength;
    }
    return slash ? static_cast<uint32_t>(end - rest) : 0;
}

// Works on the whole text, so a query stays attached to the name. Null when there is no "/" at
// all.
const char* GetURLResourceName(const char* text, uint32_t length, uint32_t* outLength)
{
    length = Measure(text, length);
    const char* slash = text ? FindLast(text, text + length, '/') : nullptr;
    if (!slash) {
        if (outLength)
            *outLength = 0;
        return nullptr;
    }
    // A URL that ends in "/" names a folder, so a static default name of 10 characters is
    // returned; that pointer does not lie inside text.
    if (slash == text + length - 1) {
        if (outLength)
            *outLength = 10;
        return "index.html";
    }
    if (outLength)
        *outLength = static_cast<uint32_t>(text + length - slash - 1);
    return slash + 1;
}

// Splits at the last "#": "a.htm#top" gives 5 as the result and 4, the anchor with its "#", in
// *outLength. Without a "#" the result is 0 and *outLength is the full length.
uint32_t StripURLAnchor(const char* text, uint32_t length, uint32_t* outLength)
{
    const char* hash = text ? FindLast(text, text + length, '#') : nullptr;
    if (!hash) {
        if (outLength)
            *outLength = length;
        return 0;
    }
    if (outLength)
        *outLength = static_cast<uint32_t>(text + length - hash);
    return static_cast<uint32_t>(hash - text);
}

// Drops the beginning both URLs share and tells how many folders to go up from base before
// appending the returned text. With base "h/a/b/c" and target "h/a/d", "h" and "/a" match and "/b"
// does not; the result is "d" with 1 level. The comparison ignores ASCII case, and the schemes are
// skipped without being compared.
const char* RelativizeURL(const char* base, uint32_t baseLength, const char* target, uint32_t targetLength,
                          uint32_t* outRestLength, uint32_t* outLevels)
{
    uint32_t baseRest = 0, targetRest = 0;
    const char* b = SkipURLScheme(base, baseLength, &baseRest);
    const char* t = SkipURLScheme(target, targetLength, &targetRest);
    if (!b || !t) {
        if (outRestLength)
            *outRestLength = 0;
        if (outLevels)
            *outLevels = 0;
        return t;
    }
    const char* bEnd = b + baseRest;
    const char* tEnd = t + targetRest;
    bool matched = false;
    bool first = true;
    for (;;) {
        // The base's next component; after the first, each one includes its leading "/".
        const char* componentEnd = Find(first ? b : b + 1, bEnd, '/');
        if (!componentEnd)
            break;
        uint32_t n = static_cast<uint32_t>(componentEnd - b);
        // A component longer than what is left of the target cannot match, and comparing it would
        // read past the target's end.
        if (n > static_cast<uint32_t>(tEnd - t))
            break;
        bool same = true;
        for (uint32_t i = 0; i < n && same; ++i)
            same = Lower(b[i]) == Lower(t[i]);
        if (!same)
            break;
        b += n;
        t += n;
        matched = true;
        first = false;
    }
    // Each "/" left in the base counts at first; in the example "/b/c" gives 2.
    uint32_t levels = 0;
    for (const char* p = b; p < bEnd; ++p)
        if (*p == '/')
            ++levels;
    if (!matched) {
        if (t == tEnd)
            ++levels;
    } else {
        bool onlySlashLeft = (tEnd - t) == 1 && *t == '/';
        if (t < tEnd && *t == '/')
            ++t;
        // The first remaining "/" only closes the last shared folder, so it is no step up: 2
        // becomes 1.
        if (!onlySlashLeft && levels > 0)
            --levels;
    }
    if (outRestLength)
        *outRestLength = static_cast<uint32_t>(tEnd - t);
    if (outLevels)
        *outLevels = levels;
    return t;
}

// The caller disposes of the new handle, whose size is the length of the URL; it holds no
// terminator. *outHandle is written only on success.
OSStatus FSSpecToFileURL(const FSSpec* spec, bool escape, Handle* outHandle)
{
    if (!spec || !outHandle)
        return paramErr;
    Handle path = nullptr;
    OSErr err = FSpBuildFullPath(spec, &path);
    if (err != noErr)
        return err;
    // Copies the path with its size from the handle, since handle contents carry no terminator,
    // and then releases the handle at once so that later returns need not.
    std::string text(*path, static_cast<size_t>(GetHandleSize(path)));
    DisposeHandle(path);
    // Must come before the escaping: EncodeURL keeps "/" but would turn each ":" into "%3A".
    for (char& c : text)
        if (c == ':')
            c = '/';
    std::string url = "file:///";
    if (escape) {
        // The extra byte is the spare one EncodeURL insists on; n later cuts the string to its
        // real length.
        std::string encoded(GetEncodedURLLength(text.c_str(), static_cast<uint32_t>(text.size())) + 1, '\0');
        uint32_t n = 0;
        if (!text.empty() && !EncodeURL(text.data(), static_cast<uint32_t>(text.size()),
                                        static_cast<uint32_t>(encoded.size()), encoded.data(), &n))
            return memFullErr;
        url += encoded.substr(0, n);
    } else {
        url += text;
    }
    Handle h = NewHandle(static_cast<Size>(url.size()));
    if (!h)
        return MemError() ? static_cast<OSStatus>(MemError()) : static_cast<OSStatus>(memFullErr);
    std::memcpy(*h, url.data(), url.size());
    *outHandle = h;
    return noErr;
}

// Text longer than capacity is cut and still reported as noErr; *outLength is then the number of
// bytes kept, not the full length. No terminator is written.
OSStatus FSSpecToFileURLText(const FSSpec* spec, bool escape, uint32_t capacity, char* outBuffer, uint32_t* outLength)
{
    Handle h = nullptr;
    OSStatus err = FSSpecToFileURL(spec, escape, &h);
    if (err != noErr)
        return err;
    uint32_t n = static_cast<uint32_t>(GetHandleSize(h));
    if (n > capacity)
        n = capacity;
    if (outBuffer)
        std::memcpy(outBuffer, *h, n);
    if (outLength)
        *outLength = n;
    DisposeHandle(h);
    return noErr;
}

// Accepts a file URL or a bare path with slashes. *outSpec is written only on success.
OSStatus FileURLtoFSSpec(const char* text, uint32_t length, uint32_t flags, FSSpec* outSpec)
{
    if (!text || !outSpec)
        return paramErr;
    length = Measure(text, length);
    std::string source(text, length);
    if (source.find("file:") != std::string::npos)
        source = source.size() > 8 ? source.substr(8) : std::string();
    std::string decoded(source.size() + 1, '\0');
    uint32_t n = 0;
    if (!source.empty() &&
        !DecodeURL(source.data(), static_cast<uint32_t>(source.size()), static_cast<uint32_t>(decoded.size()),
                   decoded.data(), &n))
        return bdNamErr;
    decoded.resize(n);
    // A decoded NUL would cut the path short and name another item: refuse it.
    if (decoded.find('\0') != std::string::npos)
        return bdNamErr;
    FSSpec spec{};
    // With the no-spec flag only the decoding is checked, and the caller receives a zeroed FSSpec.
    if (!(flags & kFileURLToFSSpecNoSpec)) {
        for (char& c : decoded)
            if (c == '/')
                c = ':';
        OSErr err = MakeFSSpecFromFullPath(static_cast<uint32_t>(decoded.size()), decoded.data(), &spec);
        if (err != noErr)
            return err;
    }
    *outSpec = spec;
    return noErr;
}

// Creates one folder inside parent for each component that ends in "/", starting after "://" with
// the host. "h/a/x" gives the folder h and a within it; "x" has no closing "/" and is ignored.
// Folders that already exist are reused. After an error, those created so far remain.
OSStatus CreateFolderHierarchyFromURL(const char* text, uint32_t length, const FSSpec* parent, FSSpec* outSpec)
{
    if (!text || length == 0 || !parent)
        return paramErr;
    uint32_t restLength = 0;
    const char* p = SkipURLScheme(text, length, &restLength);
    const char* end = p + restLength;
    FSSpec current = *parent;
    int32_t folderID = 0;
    {
        // The parent's own folder ID: the folder the FSSpec names.
        CInfoPBRec pb{};
        Str255 name;
        // A Pascal string keeps its length in the first byte, hence the 1 added to the size.
        std::memcpy(name, current.name, static_cast<size_t>(current.name[0]) + 1);
        pb.dirInfo.ioNamePtr = name;
        pb.dirInfo.ioVRefNum = current.vRefNum;
        pb.dirInfo.ioDrDirID = current.parID;
        // Index 0 asks for the item by its name inside ioDrDirID. The call then replaces that
        // parent ID with the folder's own ID, which is read below.
        pb.dirInfo.ioFDirIndex = 0;
        OSErr err = PBGetCatInfoSync(&pb);
        if (err != noErr)
            return err;
        folderID = pb.dirInfo.ioDrDirID;
    }
    FSSpec last = current;
    bool any = false;
    while (p < end) {
        const char* slash = Find(p, end, '/');
        if (!slash)
            break;
        uint32_t n = static_cast<uint32_t>(slash - p);
        // A Str255 name for an FSSpec is kept to 31 characters; longer components are shortened,
        // so two that agree in their first 31 end up in the same folder.
        if (n > 31)
            n = 31;
        // A component that would leave the folder it is created in is refused.
        if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'))
            return bdNamErr;
        Str255 name;
        name[0] = static_cast<unsigned char>(n);
        std::memcpy(name + 1, p, n);
        FSSpec spec{};
        // FSMakeFSSpec fills in spec even when it returns fnfErr, which is what allows the folder
        // to be created from it.
        OSErr err = FSMakeFSSpec(current.vRefNum, folderID, name, &spec);
        if (err == fnfErr) {
            int32_t created = 0;
            err = FSpDirCreate(&spec, 0, &created);
            if (err != noErr)
                return err;
            // The new folder becomes the parent of the next component.
            folderID = created;
        } else if (err == noErr) {
            CInfoPBRec pb{};
            Str255 specName;
            std::memcpy(specName, spec.name, static_cast<size_t>(spec.name[0]) + 1);
            pb.dirInfo.ioNamePtr = specName;
            pb.dirInfo.ioVRefNum = spec.vRefNum;
            // Has to be set again for each lookup, because the call uses this field both for the
            // parent ID going in and for the folder's ID coming out.
            pb.dirInfo.ioDrDirID = spec.parID;
            err = PBGetCatInfoSync(&pb);
            if (err != noErr)
                return err;
            folderID = pb.dirInfo.ioDrDirID;
        } else {
            return err;
        }
        current = spec;
        last = spec;
        any = true;
        p = slash + 1;
    }
    // When no component was closed by a "/", nothing was created: *outSpec stays untouched and the
    // result is still noErr.
    if (outSpec && any)
        *outSpec = last;
    return noErr;
}
