// MP3 tag fields: text frames, numbers, flags, comment, lyrics and the data-ID dispatch.
#include "tags/mp3/MP3Fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3Frames.h"
#include "tags/mp3/ID3v1.h"
#include "tags/mp3/MPEGHeader.h"
#include "utility/Strings.h"

using namespace korvane::mp3;

namespace
{

constexpr OSType kTBPM = MP3FrameCode("TBPM");
constexpr OSType kTCMP = MP3FrameCode("TCMP");
constexpr OSType kTDRC = MP3FrameCode("TDRC");
constexpr OSType kTPE1 = MP3FrameCode("TPE1");
constexpr OSType kTPE2 = MP3FrameCode("TPE2");
constexpr OSType kTPOS = MP3FrameCode("TPOS");
constexpr OSType kTRCK = MP3FrameCode("TRCK");
constexpr OSType kTYER = MP3FrameCode("TYER");
constexpr OSType kCOMM = MP3FrameCode("COMM");
constexpr OSType kUSLT = MP3FrameCode("USLT");
constexpr OSType kPCST = MP3FrameCode("PCST");
constexpr OSType kPCNT = MP3FrameCode("PCNT");

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsBlank(const char* text)
{
    for (; *text; ++text)
        if (!IsWhite(*text))
            return false;
    return true;
}

// "%d" into a text frame.
OSStatus SetNumberText(MP3Tag* tag, OSType code, int32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", int(value));
    return MP3SetString(tag, code, text, -1);
}

// Track and disk pairs: "n" or "n/total".
OSStatus GetPair(const MP3Tag* tag, OSType code, int32_t* outNumber, int32_t* outTotal)
{
    char* text = nullptr;
    OSStatus err = MP3CopyString(tag, code, &text);
    if (err)
        return err;
    int number = 0, total = 0;
    if (strchr(text, '/'))
        sscanf(text, "%d/%d", &number, &total);
    else
        sscanf(text, "%d", &number);
    free(text);
    if (outNumber)
        *outNumber = number;
    if (outTotal)
        *outTotal = total;
    return kNoErr;
}

OSStatus SetPair(MP3Tag* tag, OSType code, int32_t number, int32_t total)
{
    int32_t oldNumber = 0, oldTotal = 0;
    if (number < 0 || total < 0)
        GetPair(tag, code, &oldNumber, &oldTotal);
    if (number < 0)
        number = oldNumber;
    if (total < 0)
        total = oldTotal;
    char text[32];
    if (total > 0)
        snprintf(text, sizeof text, "%d/%d", int(number), int(total));
    else
        snprintf(text, sizeof text, "%d", int(number));
    return MP3SetString(tag, code, text, -1);
}

// Reads the description of a COMM/USLT body: encoding, language, terminated description.
// On success *outRest points behind the description.
OSStatus ReadUserTextHeader(const ID3Frame* frame, uint32_t* outEncoding, char** outDescription,
                            const uint8_t** outRest, uint32_t* outLeft)
{
    if (frame->size < 5)
        return kSizeErr;
    const uint32_t encoding = frame->data[0];
    if (encoding > kID3EncodingUTF8)
        return kMalformedErr;
    OSStatus err = ID3TextToUTF8(frame->data + 4, kID3TextTerminated, frame->size - 4, int32_t(encoding),
                                 outDescription, nullptr, outRest, outLeft);
    if (err)
        return err;
    *outEncoding = encoding;
    return kNoErr;
}

OSStatus CopyUserText(const MP3Tag* tag, OSType code, char** outText)
{
    ID3Frame* frame = FindUserTextFrame(tag, code);
    if (!frame)
        return kNotFoundErr;
    uint32_t encoding = 0;
    const uint8_t* rest = nullptr;
    uint32_t left = 0;
    OSStatus err = ReadUserTextHeader(frame, &encoding, nullptr, &rest, &left);
    if (err)
        return err;
    return ID3TextToUTF8(rest, int32_t(left), left, int32_t(encoding), outText, nullptr, nullptr, nullptr);
}

// Sets the chosen COMM/USLT frame (or appends one) to: encoding, "eng", an empty
// description, the text.
OSStatus SetUserText(MP3Tag* tag, OSType code, const char* text, uint32_t length)
{
    void* encoded = nullptr;
    uint32_t encodedLength = 0;
    Boolean utf16 = 0;
    OSStatus err = UTF8toID3Text(text, int32_t(length), &encoded, &encodedLength, &utf16);
    if (err)
        return err;
    const uint8_t emptyUTF16[4] = {0xFF, 0xFE, 0, 0};
    const uint32_t descriptionLength = utf16 ? 4 : 1;
    const uint32_t size = 4 + descriptionLength + encodedLength;
    auto* body = static_cast<uint8_t*>(malloc(size));
    if (!body) {
        free(encoded);
        return kNoMemoryErr;
    }
    body[0] = utf16 ? kID3EncodingUTF16 : kID3EncodingLatin1;
    memcpy(body + 1, "eng", 3);
    memcpy(body + 4, utf16 ? emptyUTF16 : emptyUTF16 + 2, descriptionLength);
    if (encodedLength)
        memcpy(body + 4 + descriptionLength, encoded, encodedLength);
    free(encoded);

    if (ID3Frame* frame = FindUserTextFrame(tag, code))
        err = ReplaceFrameData(frame, body, size);
    else
        err = InsertFrameAfter(tag, nullptr, kID3FrameKindText, code, nullptr, nullptr, 0, size, body, nullptr);
    free(body);
    return err;
}

} // namespace

namespace korvane::mp3
{

ID3Frame* FindUserTextFrame(const MP3Tag* tag, OSType code)
{
    if (!tag)
        return nullptr;
    for (ID3Frame* f = tag->firstFrame; f; f = f->next) {
        if (f->code != code)
            continue;
        uint32_t encoding = 0;
        char* description = nullptr;
        const uint8_t* rest = nullptr;
        uint32_t left = 0;
        bool players = false;
        if (ReadUserTextHeader(f, &encoding, &description, &rest, &left) == kNoErr) {
            players = strncmp(description, "iTun", 4) == 0;
            free(description);
        }
        if (!players)
            return f;
    }
    return nullptr;
}

} // namespace korvane::mp3

// ---------------------------------------------------------------------------------------
// Text frames

OSStatus MP3SetString(MP3Tag* tag, OSType code, const char* text, int32_t length)
{
    if (!tag)
        return kParamErr;
    uint8_t* body = nullptr;
    uint32_t size = 0;
    OSStatus err = EncodeTextBody(text, length, &body, &size);
    if (err)
        return err;
    err = ID3SetFrame(tag, 0, kID3FrameKindText, code, nullptr, nullptr, 0, size, body, nullptr);
    free(body);
    return err;
}

OSStatus MP3CopyString(const MP3Tag* tag, OSType code, char** outText)
{
    ID3Frame* frame = FindFrame(tag, code);
    if (!frame)
        return kNotFoundErr;
    return ID3TextToUTF8(frame->data, int32_t(frame->size), frame->size, kID3EncodingFromData, outText, nullptr,
                         nullptr, nullptr);
}

OSStatus MP3SetStringWithFrameID(MP3Tag* tag, OSType code, const char* idText, const char* text, int32_t length)
{
    if (!tag)
        return kParamErr;
    uint8_t* body = nullptr;
    uint32_t size = 0;
    OSStatus err = EncodeTextBody(text, length, &body, &size);
    if (err)
        return err;
    // A new frame takes its IDs from the ID text itself, so codes the table does not know
    // are written under their own name.
    err = ID3SetFrame(tag, 0, kID3FrameKindText, code, idText, idText, 0, size, body, nullptr);
    free(body);
    return err;
}

OSStatus MP3SetTextFrameNumber(MP3Tag* tag, OSType code, int32_t value)
{
    return SetNumberText(tag, code, value);
}

OSStatus MP3GetTextFrameNumber(const MP3Tag* tag, OSType code, int32_t* outValue)
{
    char* text = nullptr;
    OSStatus err = MP3CopyString(tag, code, &text);
    if (err)
        return err;
    long value = strtol(text, nullptr, 10);
    free(text);
    if (outValue)
        *outValue = int32_t(value);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------
// CoreFoundation strings

namespace
{
constexpr OSStatus kCFStringConversionErr = -8739;
}

OSStatus MP3SetTextFrameCFString(MP3Tag* tag, OSType code, CFStringRef string)
{
    if (!tag || !string)
        return kParamErr;
    const CFIndex length = CFStringGetLength(string);
    std::vector<uint8_t> body;
    CFIndex used = 0;
    const CFIndex converted =
        CFStringGetBytes(string, CFRangeMake(0, length), kCFStringEncodingISOLatin1, 0, false, nullptr, 0, &used);
    if (converted == length) {
        body.resize(size_t(used) + 1);
        body[0] = kID3EncodingLatin1;
        if (used)
            CFStringGetBytes(string, CFRangeMake(0, length), kCFStringEncodingISOLatin1, 0, false, body.data() + 1,
                             used, nullptr);
    } else {
        std::vector<UniChar> units(static_cast<size_t>(length));
        if (length)
            CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
        body.reserve(3 + size_t(length) * 2);
        body = {kID3EncodingUTF16, 0xFF, 0xFE};
        for (UniChar u : units) {
            body.push_back(uint8_t(u));
            body.push_back(uint8_t(u >> 8));
        }
    }
    if (body.empty())
        return kCFStringConversionErr;
    return ID3SetFrame(tag, 0, kID3FrameKindText, code, nullptr, nullptr, 0, uint32_t(body.size()), body.data(),
                       nullptr);
}

OSStatus MP3CopyTextFrameCFString(const MP3Tag* tag, OSType code, CFStringRef* outString)
{
    ID3Frame* frame = FindFrame(tag, code);
    if (!frame)
        return kNotFoundErr;
    if (frame->size == 0)
        return kIntegrityErr;
    const uint8_t encoding = frame->data[0];
    const uint8_t* p = frame->data + 1;
    uint32_t n = frame->size - 1;
    CFStringRef string = nullptr;
    if (encoding == kID3EncodingLatin1 || encoding == kID3EncodingUTF8) {
        const void* zero = memchr(p, 0, n);
        if (zero)
            n = uint32_t(static_cast<const uint8_t*>(zero) - p);
        string = CFStringCreateWithBytes(
            nullptr, p, CFIndex(n), encoding == kID3EncodingUTF8 ? kCFStringEncodingUTF8 : kCFStringEncodingISOLatin1,
            false);
    } else if (encoding == kID3EncodingUTF16 || encoding == kID3EncodingUTF16BE) {
        n &= ~1u;
        for (uint32_t i = 0; i + 1 < n; i += 2)
            if (p[i] == 0 && p[i + 1] == 0) {
                n = i;
                break;
            }
        CFStringEncoding order = kCFStringEncodingUTF16BE; // big-endian without a mark
        if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
            order = p[0] == 0xFF ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF16BE;
            p += 2;
            n -= 2;
        }
        string = CFStringCreateWithBytes(nullptr, p, CFIndex(n), order, false);
    } else {
        return kMalformedErr;
    }
    if (!string)
        return kCFStringConversionErr;
    if (outString)
        *outString = string;
    else
        CFRelease(string);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------
// Numbers

OSStatus MP3SetYear(MP3Tag* tag, int32_t year)
{
    // Both frames hold the year as its digits (TYER four of them, TDRC a time stamp that begins
    // with them): a year below 0 has no such form, and readers drop it.
    if (year < 0)
        return kRangeErr;
    OSStatus err = SetNumberText(tag, kTDRC, year);
    if (err)
        return err;
    return SetNumberText(tag, kTYER, year);
}

OSStatus MP3GetYear(const MP3Tag* tag, int32_t* outYear)
{
    OSStatus err = MP3GetTextFrameNumber(tag, kTDRC, outYear);
    if (err)
        err = MP3GetTextFrameNumber(tag, kTYER, outYear);
    return err;
}

OSStatus MP3SetTrackInfo(MP3Tag* tag, int32_t track, int32_t total)
{
    if (!tag)
        return kParamErr;
    return SetPair(tag, kTRCK, track, total);
}

OSStatus MP3GetTrackInfo(const MP3Tag* tag, int32_t* outTrack, int32_t* outTotal)
{
    return GetPair(tag, kTRCK, outTrack, outTotal);
}

OSStatus MP3SetDiskInfo(MP3Tag* tag, int32_t number, int32_t total)
{
    if (!tag)
        return kParamErr;
    return SetPair(tag, kTPOS, number, total);
}

OSStatus MP3GetDiskInfo(const MP3Tag* tag, int32_t* outNumber, int32_t* outTotal)
{
    return GetPair(tag, kTPOS, outNumber, outTotal);
}

OSStatus MP3SetBPM(MP3Tag* tag, int32_t bpm)
{
    return SetNumberText(tag, kTBPM, bpm);
}

OSStatus MP3SetBPMFloat(MP3Tag* tag, double bpm)
{
    char text[64];
    if (std::isfinite(bpm) && std::floor(bpm) == bpm && std::fabs(bpm) < 2147483648.0) {
        snprintf(text, sizeof text, "%d", int(bpm));
    } else {
        snprintf(text, sizeof text, "%.2f", bpm);
        if (strchr(text, '.')) {
            size_t n = strlen(text);
            while (n > 0 && text[n - 1] == '0')
                text[--n] = 0;
            if (n > 0 && text[n - 1] == '.')
                text[--n] = 0;
        }
    }
    return MP3SetString(tag, kTBPM, text, -1);
}

OSStatus MP3GetBPM(const MP3Tag* tag, int32_t* outBPM)
{
    char* text = nullptr;
    OSStatus err = MP3CopyString(tag, kTBPM, &text);
    if (err)
        return err;
    int value = 0;
    sscanf(text, "%d", &value);
    free(text);
    if (outBPM)
        *outBPM = value;
    return kNoErr;
}

OSStatus MP3GetBPMFloat(const MP3Tag* tag, double* outBPM)
{
    char* text = nullptr;
    OSStatus err = MP3CopyString(tag, kTBPM, &text);
    if (err)
        return err;
    double value = 0;
    sscanf(text, "%lf", &value);
    free(text);
    if (outBPM)
        *outBPM = value;
    return kNoErr;
}

// ---------------------------------------------------------------------------------------
// Flags and counter

OSStatus MP3SetCompilation(MP3Tag* tag, Boolean flag)
{
    if (!tag)
        return kParamErr;
    if (flag)
        return MP3SetString(tag, kTCMP, "1", 1);
    MP3RemoveTagFrame(tag, kTCMP);
    return kNoErr;
}

OSStatus MP3GetCompilation(const MP3Tag* tag, Boolean* outFlag)
{
    char* text = nullptr;
    OSStatus err = MP3CopyString(tag, kTCMP, &text);
    if (err)
        return err;
    if (outFlag)
        *outFlag = text[0] == '1';
    free(text);
    return kNoErr;
}

OSStatus MP3SetPodcast(MP3Tag* tag, Boolean flag)
{
    if (!tag)
        return kParamErr;
    if (flag) {
        // The frame table gives PCST no ID3v2.2 form, so the flag is left out of 2.2 tags.
        const uint8_t zero[4] = {0, 0, 0, 0};
        return ID3SetFrame(tag, 0, 0, kPCST, nullptr, nullptr, 0, 4, zero, nullptr);
    }
    MP3RemoveTagFrame(tag, kPCST);
    return kNoErr;
}

OSStatus MP3GetPodcast(const MP3Tag* tag, Boolean* outFlag)
{
    if (!FindFrame(tag, kPCST))
        return kNotFoundErr;
    if (outFlag)
        *outFlag = 1;
    return kNoErr;
}

OSStatus MP3SetPlayCount(MP3Tag* tag, uint32_t count)
{
    if (!tag)
        return kParamErr;
    const uint8_t body[4] = {uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)};
    return ID3SetFrame(tag, 0, 0, kPCNT, nullptr, nullptr, 0, 4, body, nullptr);
}

OSStatus MP3GetPlayCount(const MP3Tag* tag, uint32_t* outCount)
{
    ID3Frame* frame = FindFrame(tag, kPCNT);
    if (!frame)
        return kNotFoundErr;
    uint32_t count = 0;
    if (frame->size == 4)
        count = uint32_t(frame->data[0]) << 24 | uint32_t(frame->data[1]) << 16 | uint32_t(frame->data[2]) << 8 |
                frame->data[3];
    if (outCount)
        *outCount = count;
    return kNoErr;
}

// ---------------------------------------------------------------------------------------
// Artist, comment, lyrics

OSStatus MP3CopyArtist(const MP3Tag* tag, char** outText)
{
    const bool hasTPE1 = FindFrame(tag, kTPE1) != nullptr;
    const bool hasTPE2 = FindFrame(tag, kTPE2) != nullptr;
    if (!hasTPE1 && !hasTPE2)
        return kNotFoundErr;
    if (hasTPE1) {
        char* text = nullptr;
        OSStatus err = MP3CopyString(tag, kTPE1, &text);
        if (!err && (!IsBlank(text) || !hasTPE2)) {
            if (outText)
                *outText = text;
            else
                free(text);
            return kNoErr;
        }
        free(text);
        if (!hasTPE2)
            return err;
    }
    return MP3CopyString(tag, kTPE2, outText);
}

OSStatus MP3SetComment(MP3Tag* tag, const char* text)
{
    if (!tag)
        return kParamErr;
    if (!text || !*text) {
        if (ID3Frame* frame = FindUserTextFrame(tag, kCOMM))
            RemoveFrame(tag, frame);
        return kNoErr;
    }
    return SetUserText(tag, kCOMM, text, uint32_t(strlen(text)));
}

OSStatus MP3CopyComment(const MP3Tag* tag, char** outText)
{
    return CopyUserText(tag, kCOMM, outText);
}

OSStatus MP3SetLyrics(MP3Tag* tag, const char* text)
{
    if (!tag)
        return kParamErr;
    char* converted = nullptr;
    uint32_t length = 0;
    OSStatus err = ChangeLineEndingsCopy(text ? text : "", UINT32_MAX, kLineEndingLF, &converted, &length);
    if (err)
        return err;
    err = SetUserText(tag, kUSLT, converted, length);
    free(converted);
    return err;
}

OSStatus MP3CopyLyrics(const MP3Tag* tag, int32_t mode, char** outText)
{
    ID3Frame* frame = FindUserTextFrame(tag, kUSLT);
    if (!frame)
        return kNotFoundErr;
    if (frame->size <= 4)
        return kSizeErr;
    char* text = nullptr;
    OSStatus err = CopyUserText(tag, kUSLT, &text);
    if (err)
        return err;
    if (!outText) {
        free(text);
        return kNoErr;
    }
    char* converted = nullptr;
    err = ChangeLineEndingsCopy(text, uint32_t(strlen(text)), mode, &converted, nullptr);
    free(text);
    if (err)
        return err;
    *outText = converted;
    return kNoErr;
}

// ---------------------------------------------------------------------------------------
// Dispatch by data ID: the one column of MP3 fields, used by MP3 files and by the ID3 chunk
// of AIFF and WAVE files alike.

namespace
{

constexpr OSType Code(const char (&s)[5])
{
    return MP3FrameCode(s);
}

// The frame of an MP3 text field read and written as a plain text frame, or 0.
OSType MP3TextFrame(uint32_t dataID)
{
    switch (dataID) {
    case kMediaFileDataIDAlbum:
        return Code("TALB");
    case kMediaFileDataIDComposer:
        return Code("TCOM");
    case kMediaFileDataIDEncodedBy:
        return Code("TENC");
    case kMediaFileDataIDSortOrder:
    case kMediaFileDataIDSortArtist: // the one TSOP frame: setting either sets it
        return Code("TSOP");
    case kMediaFileDataIDTitle:
        return Code("TIT2");
    case kMediaFileDataIDGrouping:
        return Code("TIT1");
    case kMediaFileDataIDPublisher:
        return Code("TPUB");
    case kMediaFileDataIDBandOrOrchestra:
        return Code("TPE2");
    case kMediaFileDataIDSortName:
        return Code("TSOT");
    case kMediaFileDataIDSortAlbum:
        return Code("TSOA");
    case kMediaFileDataIDSortComposer:
        return Code("TSOC");
    case kMediaFileDataIDSortAlbumArtist:
        return Code("TSO2");
    case kMediaFileDataIDISRC:
        return Code("TSRC");
    case kMediaFileDataIDDescription:
        return Code("TIT3");
    default:
        return 0;
    }
}

OSStatus CopyStringColumn(const MP3Tag* tag, uint32_t dataID, char** outText)
{
    switch (dataID) {
    case kMediaFileDataIDArtist:
        return MP3CopyArtist(tag, outText);
    case kMediaFileDataIDComment:
        return MP3CopyComment(tag, outText);
    case kMediaFileDataIDGenre:
        return MP3CopyGenre(tag, 0, nullptr, outText);
    case kMediaFileDataIDInvolvedPeople:
        return MP3CopyInvolvedPeopleText(tag, kLineEndingCR, outText);
    case kMediaFileDataIDLyrics:
        return MP3CopyLyrics(tag, kLineEndingLF, outText);
    default:
        break;
    }
    OSType code = MP3TextFrame(dataID);
    return code ? MP3CopyString(tag, code, outText) : kUnsupportedErr;
}

OSStatus SetStringColumn(MP3Tag* tag, uint32_t dataID, const char* text)
{
    switch (dataID) {
    case kMediaFileDataIDArtist:
        return MP3SetString(tag, Code("TPE1"), text, -1);
    case kMediaFileDataIDComment:
        return MP3SetComment(tag, text);
    case kMediaFileDataIDGenre:
        return MP3SetGenre(tag, 0, kMP3GenreIndexNotTable, text);
    case kMediaFileDataIDInvolvedPeople:
        return MP3SetInvolvedPeopleText(tag, text);
    case kMediaFileDataIDLyrics:
        return MP3SetLyrics(tag, text);
    default:
        break;
    }
    OSType code = MP3TextFrame(dataID);
    return code ? MP3SetString(tag, code, text, -1) : kUnsupportedErr;
}

OSStatus GetIntegerColumn(const MP3Tag* tag, uint32_t dataID, int32_t* outValue)
{
    int32_t value = 0;
    OSStatus err = 0;
    switch (dataID) {
    case kMediaFileDataIDBitRate:
    case kMediaFileDataIDChannels:
    case kMediaFileDataIDSampleRate:
    case kMediaFileDataIDPlayTime:
    case kMediaFileDataIDTagFrameCount: {
        uint32_t number = 0;
        if (dataID == kMediaFileDataIDBitRate)
            err = MP3GetBitRate(tag, &number);
        else if (dataID == kMediaFileDataIDChannels)
            err = MP3GetChannelMode(tag, &number);
        else if (dataID == kMediaFileDataIDSampleRate)
            err = MP3GetSamplingRate(tag, &number);
        else if (dataID == kMediaFileDataIDPlayTime)
            err = MP3GetMusicPlayTime(tag, &number);
        else
            err = MP3GetTagFrameCount(tag, &number);
        value = int32_t(number);
        break;
    }
    case kMediaFileDataIDBPM:
        err = MP3GetBPM(tag, &value);
        break;
    case kMediaFileDataIDCompilation:
    case kMediaFileDataIDPodcast: {
        Boolean flag = 0;
        err = dataID == kMediaFileDataIDCompilation ? MP3GetCompilation(tag, &flag) : MP3GetPodcast(tag, &flag);
        value = flag ? 1 : 0;
        break;
    }
    case kMediaFileDataIDDiskNumber:
        err = MP3GetDiskInfo(tag, &value, nullptr);
        break;
    case kMediaFileDataIDTotalDisks:
        err = MP3GetDiskInfo(tag, nullptr, &value);
        break;
    case kMediaFileDataIDTrackNumber:
        err = MP3GetTrackInfo(tag, &value, nullptr);
        break;
    case kMediaFileDataIDTotalTracks:
        err = MP3GetTrackInfo(tag, nullptr, &value);
        break;
    case kMediaFileDataIDYear:
        err = MP3GetYear(tag, &value);
        break;
    case kMediaFileDataIDMetaDataSize: {
        if (!outValue)
            return 0;
        // Both tag sizes added up; the ID3v2 size stays when the ID3v1 query fails.
        *outValue = 0;
        uint64_t size = 0;
        if (MP3GetTagSize(tag, 1, &size) == 0)
            *outValue = int32_t(size > uint64_t(INT32_MAX) ? INT32_MAX : size);
        err = MP3GetTagSize(tag, 0, &size);
        if (!err)
            *outValue += int32_t(size);
        return err;
    }
    default:
        return kUnsupportedErr;
    }
    if (!err && outValue)
        *outValue = value;
    return err;
}

OSStatus SetIntegerColumn(MP3Tag* tag, uint32_t dataID, int32_t value)
{
    switch (dataID) {
    case kMediaFileDataIDBPM:
        return MP3SetBPM(tag, value);
    case kMediaFileDataIDCompilation:
        return MP3SetCompilation(tag, value != 0);
    case kMediaFileDataIDPodcast:
        return MP3SetPodcast(tag, value != 0);
    // TRCK and TPOS hold their numbers as digits, and a negative argument to the setters keeps
    // the current value: a number below 0 asked for is refused rather than passed over.
    case kMediaFileDataIDDiskNumber:
        return value < 0 ? kRangeErr : MP3SetDiskInfo(tag, value, -1);
    case kMediaFileDataIDTotalDisks:
        return value < 0 ? kRangeErr : MP3SetDiskInfo(tag, -1, value);
    case kMediaFileDataIDTrackNumber:
        return value < 0 ? kRangeErr : MP3SetTrackInfo(tag, value, -1);
    case kMediaFileDataIDTotalTracks:
        return value < 0 ? kRangeErr : MP3SetTrackInfo(tag, -1, value);
    case kMediaFileDataIDYear:
        return MP3SetYear(tag, value);
    default:
        return kUnsupportedErr;
    }
}

// The picture type behind a picture data ID, 0 for other IDs.
uint32_t MP3PictureType(uint32_t dataID)
{
    switch (dataID) {
    case kMediaFileDataIDArtwork:
        return kMP3PictureTypeFrontCover;
    case kMediaFileDataIDArtworkBack:
        return kMP3PictureTypeBackCover;
    case kMediaFileDataIDArtworkMisc:
        return kMP3PictureTypeArtistLogo;
    default:
        return 0;
    }
}

OSStatus CopyDataColumn(const MP3Tag* tag, uint32_t dataID, void** outData, uint32_t* outLength)
{
    if (dataID == kMediaFileDataIDVolume) {
        // The caller's own record is filled in place.
        auto* record = reinterpret_cast<MP3RelativeVolumeAdjustment*>(outData);
        OSStatus err = MP3GetRelativeVolumeAdjustment(tag, record);
        if (!err && outLength)
            *outLength = sizeof(MP3RelativeVolumeAdjustment);
        return err;
    }
    uint32_t type = MP3PictureType(dataID);
    if (!type)
        return kUnsupportedErr;
    if (dataID == kMediaFileDataIDArtwork)
        type |= kMP3PictureAnyTypeFallback;
    return MP3CopyPicture(tag, type, nullptr, nullptr, outData, outLength);
}

OSStatus SetDataColumn(MP3Tag* tag, uint32_t dataID, const void* data, uint32_t length)
{
    if (dataID == kMediaFileDataIDVolume) {
        if (length != sizeof(MP3RelativeVolumeAdjustment) || !data)
            return kSizeErr;
        return MP3SetRelativeVolumeAdjustment(tag, static_cast<const MP3RelativeVolumeAdjustment*>(data));
    }
    uint32_t type = MP3PictureType(dataID);
    if (!type)
        return kUnsupportedErr;
    // Empty data is no picture: it removes the picture rather than leave a frame of no bytes,
    // which other readers take for a broken image.
    return MP3SetPicture(tag, type, "image/jpeg", length ? data : nullptr, length);
}

} // namespace

namespace korvane::mp3
{

// The integer fields that also read and write as text.
bool IsIntegerTextID(uint32_t dataID)
{
    switch (dataID) {
    case kMediaFileDataIDBPM:
    case kMediaFileDataIDCompilation:
    case kMediaFileDataIDDiskNumber:
    case kMediaFileDataIDTotalDisks:
    case kMediaFileDataIDTotalTracks:
    case kMediaFileDataIDTrackNumber:
    case kMediaFileDataIDYear:
        return true;
    default:
        return false;
    }
}

bool IsReadOnlyIntegerID(uint32_t dataID)
{
    switch (dataID) {
    case kMediaFileDataIDBitRate:
    case kMediaFileDataIDChannels:
    case kMediaFileDataIDSampleRate:
    case kMediaFileDataIDPlayTime:
    case kMediaFileDataIDMetaDataSize:
    case kMediaFileDataIDTagFrameCount:
        return true;
    default:
        return false;
    }
}

} // namespace korvane::mp3

OSStatus MP3CopyStringByID(const MP3Tag* tag, uint32_t dataID, char** outText)
{
    if (!tag)
        return kParamErr;
    if (dataID > kMediaFileDataIDAuthor)
        return kUnsupportedErr;
    if (IsIntegerTextID(dataID)) {
        int32_t value = 0;
        OSStatus err = MP3GetIntegerByID(tag, dataID, &value);
        if (err)
            return err;
        if (!outText)
            return kNoErr;
        char text[16];
        snprintf(text, sizeof text, "%d", int(value));
        char* copy = strdup(text);
        if (!copy)
            return kNoMemoryErr;
        *outText = copy;
        return kNoErr;
    }
    return CopyStringColumn(tag, dataID, outText);
}

OSStatus MP3SetStringByID(MP3Tag* tag, uint32_t dataID, const char* text)
{
    if (!tag || !text)
        return kParamErr;
    if (dataID > kMediaFileDataIDAuthor)
        return kUnsupportedErr;
    if (IsIntegerTextID(dataID) || dataID == kMediaFileDataIDPodcast) {
        int value = 0;
        if (sscanf(text, "%d", &value) != 1)
            return kFormatErr;
        return MP3SetIntegerByID(tag, dataID, value);
    }
    return SetStringColumn(tag, dataID, text);
}

OSStatus MP3GetIntegerByID(const MP3Tag* tag, uint32_t dataID, int32_t* outValue)
{
    if (!tag)
        return kParamErr;
    if (dataID < kMediaFileDataIDBitRate || dataID > kMediaFileDataIDPodcast)
        return kUnsupportedErr;
    return GetIntegerColumn(tag, dataID, outValue);
}

OSStatus MP3SetIntegerByID(MP3Tag* tag, uint32_t dataID, int32_t value)
{
    if (!tag)
        return kParamErr;
    if (IsReadOnlyIntegerID(dataID))
        return kUnsupportedErr;
    return SetIntegerColumn(tag, dataID, value);
}

OSStatus MP3CopyDataByID(const MP3Tag* tag, uint32_t dataID, void** outData, uint32_t* outSize)
{
    if (!tag)
        return kParamErr;
    return CopyDataColumn(tag, dataID, outData, outSize);
}

OSStatus MP3SetDataByID(MP3Tag* tag, uint32_t dataID, const void* data, uint32_t size)
{
    if (!tag)
        return kParamErr;
    return SetDataColumn(tag, dataID, data, size);
}
