// Involved-people lists, attached pictures and relative volume adjustment.
#include "tags/mp3/ID3Frames.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility/Strings.h"
#include "utility/Unicode.h"

using namespace korvane::mp3;

namespace
{

// IPLS and TIPL carry the same kind of list. Reading merges the two, and MP3SetInvolvedPeople
// writes the same body to both or removes both, so a change to one of these paths has to cover
// both codes.
constexpr OSType kAPIC = MP3FrameCode("APIC");
constexpr OSType kIPLS = MP3FrameCode("IPLS");
constexpr OSType kTIPL = MP3FrameCode("TIPL");
constexpr OSType kRVAD = MP3FrameCode("RVAD");

// Frees both texts and then the entry itself, so the texts must come from the malloc family.
// MP3CopyInvolvedPeopleFrame meets this by storing converted texts in calloc'ed entries. The
// caller must have read p->next beforehand.
void FreePerson(MP3InvolvedPerson* p)
{
    free(p->involvement);
    free(p->involvee);
    free(p);
}

// Two entries are the same person only if both texts agree without regard to case:
// "Producer"/"Ann" equals "producer"/"ann", while "mixer"/"Ann" is another pair. Neither text of p
// may be null, as both go straight into the comparison.
bool SamePair(const MP3InvolvedPerson* p, const char* involvement, const char* involvee)
{
    return korvane::stricmp(p->involvement, involvement) == 0 && korvane::stricmp(p->involvee, involvee) == 0;
}

// Tells padding from text at the end of a frame body. With n == 0 the loop does not run and the
// answer is true.
bool AllZero(const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Involved people

void MP3ReleaseInvolvedPeopleList(MP3InvolvedPerson* list)
{
    while (list) {
        // The link has to be read before FreePerson, since the entry holding it is gone
        // afterwards. An empty list is accepted and does nothing.
        MP3InvolvedPerson* next = list->next;
        FreePerson(list);
        list = next;
    }
}

// Decodes one frame into a private list first and joins it to the caller's list only once the
// whole body has been read. That order is what leaves *inOutList untouched on a malformed text or
// a failed allocation.
OSStatus MP3CopyInvolvedPeopleFrame(const MP3Tag* tag, OSType code, MP3InvolvedPerson** inOutList)
{
    if (!inOutList)
        return kParamErr;
    ID3Frame* frame = FindFrame(tag, code);
    // A usable body has its encoding byte and at least one byte of text; a shorter one counts as
    // absent rather than malformed.
    if (!frame || frame->size < 2)
        return kNotFoundErr;
    const int32_t encoding = frame->data[0];
    if (encoding > kID3EncodingUTF8)
        return kMalformedErr;

    MP3InvolvedPerson* added = nullptr; // entries of this frame, in order
    // addedEnd points at the link the next entry goes into: first at `added` itself, later at the
    // `next` of the newest entry. Appending thus needs no walk and keeps the order of the frame.
    MP3InvolvedPerson** addedEnd = &added;
    const uint8_t* p = frame->data + 1;
    uint32_t left = frame->size - 1;
    OSStatus err = kNoErr;
    // The body is a run of terminated texts read in pairs, involvement first. A tail made up of
    // zeros ends the loop, so padding does not turn into empty entries. A pair with an empty
    // involvement is still read, because its involvee makes the rest non-zero.
    while (left > 0 && !AllZero(p, left)) {
        char* involvement = nullptr;
        char* involvee = nullptr;
        // Each conversion moves p and left past the text it took, so the second call starts at the
        // involvee. If it fails, the involvement is already allocated and is freed below.
        err = ID3TextToUTF8(p, kID3TextTerminated, left, encoding, &involvement, nullptr, &p, &left);
        if (!err)
            err = ID3TextToUTF8(p, kID3TextTerminated, left, encoding, &involvee, nullptr, &p, &left);
        if (err) {
            free(involvement);
            break;
        }
        bool duplicate = false;
        // Duplicates are looked for in the caller's list and also among the entries just added.
        // The first search keeps a person held by both IPLS and TIPL from showing up twice in
        // MP3CopyInvolvedPeople; the second catches repeats inside one frame.
        for (MP3InvolvedPerson* e = *inOutList; e && !duplicate; e = e->next)
            duplicate = SamePair(e, involvement, involvee);
        for (MP3InvolvedPerson* e = added; e && !duplicate; e = e->next)
            duplicate = SamePair(e, involvement, involvee);
        if (duplicate) {
            free(involvement);
            free(involvee);
            continue;
        }
        // calloc leaves `next` null, so the private list is terminated after each append without
        // further work. The entry takes over both texts from here.
        auto* entry = static_cast<MP3InvolvedPerson*>(calloc(1, sizeof(MP3InvolvedPerson)));
        if (!entry) {
            free(involvement);
            free(involvee);
            err = kNoMemoryErr;
            break;
        }
        entry->involvement = involvement;
        entry->involvee = involvee;
        *addedEnd = entry;
        addedEnd = &entry->next;
    }
    if (err) {
        MP3ReleaseInvolvedPeopleList(added);
        return err;
    }
    // Finds the last link of the caller's list, which is inOutList itself when that list is empty.
    // If the frame gave only duplicates, `added` is null and the list ends where it did.
    MP3InvolvedPerson** end = inOutList;
    while (*end)
        end = &(*end)->next;
    *end = added;
    return kNoErr;
}

OSStatus MP3CopyInvolvedPeople(const MP3Tag* tag, MP3InvolvedPerson** outList)
{
    // TIPL entries already found in IPLS are dropped, because the second call sees the list the
    // first one filled. One readable frame is enough: an error comes back only if both calls fail,
    // and then the list is still empty and needs no release.
    MP3InvolvedPerson* list = nullptr;
    OSStatus first = MP3CopyInvolvedPeopleFrame(tag, kIPLS, &list);
    OSStatus second = MP3CopyInvolvedPeopleFrame(tag, kTIPL, &list);
    if (first && second)
        return second;
    // Without outList the call serves as a test for the presence of a list, so the entries built
    // on the way are released here.
    if (outList)
        *outList = list;
    else
        MP3ReleaseInvolvedPeopleList(list);
    return kNoErr;
}

OSStatus MP3CopyInvolvedPeopleText(const MP3Tag* tag, int32_t mode, char** outText)
{
    // An unknown mode is refused before the tag is read, so no list has to be released on that
    // path.
    const char* separator = mode == kLineEndingCR     ? "\r"
                            : mode == kLineEndingCRLF ? "\r\n"
                            : mode == kLineEndingLF   ? "\n"
                                                      : nullptr;
    if (!separator)
        return kParamErr;
    MP3InvolvedPerson* list = nullptr;
    OSStatus err = MP3CopyInvolvedPeople(tag, &list);
    if (err)
        return err;
    std::string text;
    for (MP3InvolvedPerson* e = list; e; e = e->next) {
        if (e != list)
            text += separator;
        // An entry without an involvement is written as the involvee alone, with no leading "=".
        // MP3SetInvolvedPeopleText reads such a line back as an entry with an empty involvement.
        if (e->involvement[0]) {
            text += e->involvement;
            text += '=';
        }
        text += e->involvee;
    }
    MP3ReleaseInvolvedPeopleList(list);
    if (outText) {
        char* copy = strdup(text.c_str());
        if (!copy)
            return kNoMemoryErr;
        *outText = copy;
    }
    return kNoErr;
}

OSStatus MP3SetInvolvedPeople(MP3Tag* tag, const MP3InvolvedPerson* list)
{
    if (!tag)
        return kParamErr;
    // The first pass chooses one encoding for the whole body, since the frame has a single
    // encoding byte. One text that Latin-1 cannot hold makes all of them UTF-16. Null and empty
    // texts have no say in the choice.
    bool anyText = false;
    bool wide = false;
    for (const MP3InvolvedPerson* e = list; e; e = e->next) {
        for (const char* t : {e->involvement, e->involvee}) {
            if (!t || !*t)
                continue;
            anyText = true;
            if (UTF8toLatin1(t, kUnicodeLengthMeasure, 0, nullptr, nullptr) != kNoErr)
                wide = true;
        }
    }
    // A null list and a list of empty texts both mean removal, which is how a caller clears the
    // people.
    if (!anyText) {
        MP3RemoveTagFrame(tag, kIPLS);
        MP3RemoveTagFrame(tag, kTIPL);
        return kNoErr;
    }

    std::vector<uint8_t> body;
    body.push_back(wide ? kID3EncodingUTF16 : kID3EncodingLatin1);
    for (const MP3InvolvedPerson* e = list; e; e = e->next) {
        for (const char* t : {e->involvement, e->involvee}) {
            if (t && *t) {
                if (wide) {
                    UniChar* units = nullptr;
                    uint32_t count = 0;
                    OSStatus err = UTF8toUTF16(t, kUnicodeLengthMeasure, kUnicodeOrderLittleEndian, &units, &count);
                    if (err)
                        return err;
                    // FF FE is the byte order mark for the little-endian units that follow. Each
                    // non-empty UTF-16 text carries its own mark; an empty one is written as its
                    // terminator alone.
                    body.push_back(0xFF);
                    body.push_back(0xFE);
                    const auto* bytes = reinterpret_cast<const uint8_t*>(units);
                    body.insert(body.end(), bytes, bytes + size_t(count) * 2);
                    free(units);
                } else {
                    char* latin1 = nullptr;
                    uint32_t length = 0;
                    OSStatus err = UTF8toLatin1(t, kUnicodeLengthMeasure, 0, &latin1, &length);
                    if (err)
                        return err;
                    body.insert(body.end(), latin1, latin1 + length);
                    free(latin1);
                }
            }
            // The terminator is as wide as a unit of the encoding: one zero byte for Latin-1, two
            // for UTF-16. It is written for null and empty texts too, because the reader pairs
            // texts by position and a missing one would shift the pairs behind it.
            body.push_back(0);
            if (wide)
                body.push_back(0);
        }
    }
    // The same bytes go to both frames, so either one alone gives a reader the full list. TIPL is
    // set only after IPLS has succeeded.
    OSStatus err =
        ID3SetFrame(tag, 0, kID3FrameKindText, kIPLS, nullptr, nullptr, 0, uint32_t(body.size()), body.data(), nullptr);
    if (!err)
        err = ID3SetFrame(tag, 0, kID3FrameKindText, kTIPL, nullptr, nullptr, 0, uint32_t(body.size()), body.data(),
                          nullptr);
    return err;
}

// Splits the text into lines, the lines into pairs, and hands them to MP3SetInvolvedPeople as a
// temporary list. Null and empty text give one pair of empty texts, which that method takes as a
// removal.
OSStatus MP3SetInvolvedPeopleText(MP3Tag* tag, const char* text)
{
    if (!tag)
        return kParamErr;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string all = text ? text : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find_first_of("\r\n", start);
        std::string piece = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool last = end == std::string::npos;
        // A final empty piece behind the last line ending is no line of its own.
        if (!(last && piece.empty() && start > 0)) {
            // A line may hold several pairs run together. "producer=Ann=mixer=Bob" gives
            // producer/Ann first, then the remainder "mixer=Bob" goes round again and gives
            // mixer/Bob. With "a=b=c" the remainder "c" has no "=" and becomes an involvee without
            // an involvement.
            for (;;) {
                size_t eq = piece.find('=');
                if (eq == std::string::npos) {
                    pairs.emplace_back(std::string(), piece);
                    break;
                }
                std::string involvement = piece.substr(0, eq);
                std::string rest = piece.substr(eq + 1);
                size_t further = rest.find('=');
                if (further == std::string::npos) {
                    pairs.emplace_back(involvement, rest);
                    break;
                }
                pairs.emplace_back(involvement, rest.substr(0, further));
                piece = rest.substr(further + 1);
                // A line that ends in "=" after a complete pair, such as "a=b=", stops here
                // instead of adding an empty entry.
                if (piece.empty())
                    break;
            }
        }
        if (last)
            break;
        // CR LF counts as one line ending and is skipped as two bytes; a lone CR or LF is skipped
        // as one. Otherwise each CR LF would leave an empty line in between.
        start = end + ((all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? 2 : 1);
    }

    // The entries only borrow the strings in `pairs`, and their links point into this vector. It
    // therefore gets its full size at once, and `pairs` must not change until the call below
    // returns. These entries must never reach MP3ReleaseInvolvedPeopleList.
    std::vector<MP3InvolvedPerson> entries(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        entries[i].involvement = const_cast<char*>(pairs[i].first.c_str());
        entries[i].involvee = const_cast<char*>(pairs[i].second.c_str());
        entries[i].next = i + 1 < pairs.size() ? &entries[i + 1] : nullptr;
    }
    return MP3SetInvolvedPeople(tag, entries.empty() ? nullptr : entries.data());
}

// ---------------------------------------------------------------------------------------
// Pictures

namespace korvane::mp3
{

// Swaps the terminated MIME type for a 3-character format and keeps the rest (picture type,
// description, data) byte for byte. The outputs are written only on success.
OSStatus PictureBodyToV22(const uint8_t* body, uint32_t size, uint8_t** outBody, uint32_t* outSize)
{
    if (size < 2)
        return kSizeErr;
    const auto* mimeStart = reinterpret_cast<const char*>(body + 1);
    const void* zero = memchr(mimeStart, 0, size - 1);
    if (!zero)
        return kUnderrunErr;
    const uint32_t mimeLength = uint32_t(static_cast<const char*>(zero) - mimeStart);
    const std::string mime(mimeStart, mimeLength);
    const char* format = korvane::stricmp(mime.c_str(), "image/png") == 0    ? "PNG"
                         : korvane::stricmp(mime.c_str(), "image/jpeg") == 0 ? "JPG"
                                                                             : "???";
    // The rest starts behind the encoding byte, the MIME type and its zero. For "image/png" that
    // is 1 + 9 + 1 = 11, so a body of 100 bytes becomes 4 + 89 = 93. The zero was found inside the
    // body, so restOffset is at most size and the subtraction cannot wrap.
    const uint32_t restOffset = 1 + mimeLength + 1;
    const uint32_t newSize = 4 + (size - restOffset);
    auto* out = static_cast<uint8_t*>(malloc(newSize));
    if (!out)
        return kNoMemoryErr;
    out[0] = body[0];
    memcpy(out + 1, format, 3);
    memcpy(out + 4, body + restOffset, size - restOffset);
    *outBody = out;
    *outSize = newSize;
    return kNoErr;
}

OSStatus PictureBodyToV23(const uint8_t* body, uint32_t size, uint8_t** outBody, uint32_t* outSize)
{
    // A body whose text already starts with "image/" is taken to have the ID3v2.3 layout and is
    // passed through as a copy. The caller thus gets a buffer of its own to free in either case.
    if (size > 7 && memcmp(body + 1, "image/", 6) == 0) {
        auto* out = static_cast<uint8_t*>(malloc(size));
        if (!out)
            return kNoMemoryErr;
        memcpy(out, body, size);
        *outBody = out;
        *outSize = size;
        return kNoErr;
    }
    if (size < 5)
        return kSizeErr;
    const std::string format(reinterpret_cast<const char*>(body + 1), 3);
    // A format other than PNG or JPG gets an empty MIME type, of which only the terminator is
    // written.
    const char* mime = korvane::stricmp(format.c_str(), "PNG") == 0   ? "image/png"
                       : korvane::stricmp(format.c_str(), "JPG") == 0 ? "image/jpeg"
                                                                      : "";
    const uint32_t mimeLength = uint32_t(strlen(mime));
    // The 4 bytes of encoding and format give way to encoding, MIME type and zero. For JPG a body
    // of 100 bytes becomes 1 + 10 + 1 + 96 = 108.
    const uint32_t newSize = 1 + mimeLength + 1 + (size - 4);
    auto* out = static_cast<uint8_t*>(malloc(newSize));
    if (!out)
        return kNoMemoryErr;
    out[0] = body[0];
    memcpy(out + 1, mime, mimeLength + 1);
    memcpy(out + 2 + mimeLength, body + 4, size - 4);
    *outBody = out;
    *outSize = newSize;
    return kNoErr;
}

} // namespace korvane::mp3

namespace
{

// The picture type of one APIC body; false when it cannot be located (2.3 layout without
// a terminated MIME type). *malformed is set for a 2.2 body too short to hold one.
bool PictureTypeOf(const MP3Tag* tag, const ID3Frame* frame, uint32_t* outType, bool* malformed)
{
    // The layout is a property of the whole tag, not of one frame. In the ID3v2.2 layout the type
    // sits at a fixed place, behind 1 encoding byte and 3 format characters; in the other it has
    // to be found behind the MIME type's zero.
    if (!tag->pictureLayoutV23) {
        if (frame->size < 5) {
            *malformed = true;
            return false;
        }
        *outType = frame->data[4];
        return true;
    }
    if (frame->size < 2)
        return false;
    const void* zero = memchr(frame->data + 1, 0, frame->size - 1);
    if (!zero)
        return false;
    // The type byte follows the zero, which may be the last byte of the body; hence the check
    // against the size before reading it.
    const uint32_t at = uint32_t(static_cast<const uint8_t*>(zero) - frame->data) + 1;
    if (at >= frame->size)
        return false;
    *outType = frame->data[at];
    return true;
}

// The run of consecutive APIC frames that begins with the first one.
ID3Frame* FirstPicture(const MP3Tag* tag)
{
    return FindFrame(tag, kAPIC);
}

// The frame of the run with the wanted type, or NULL; kMalformedErr for a 2.2 body too
// short for its type byte.
OSStatus FindPictureOfType(const MP3Tag* tag, uint32_t wanted, ID3Frame** outFrame, ID3Frame** outLastOfRun)
{
    *outFrame = nullptr;
    ID3Frame* last = nullptr;
    // The scan goes on after a match, because the last frame of the run is wanted too. With
    // several pictures of one type the first wins. A body whose type cannot be located is passed
    // over but still counts as part of the run.
    for (ID3Frame* f = FirstPicture(tag); f && f->code == kAPIC; f = f->next) {
        last = f;
        uint32_t type = 0;
        bool malformed = false;
        if (PictureTypeOf(tag, f, &type, &malformed)) {
            if (type == wanted && !*outFrame)
                *outFrame = f;
        } else if (malformed) {
            return kMalformedErr;
        }
    }
    if (outLastOfRun)
        *outLastOfRun = last;
    return kNoErr;
}

// Brings every APIC body of the list into the ID3v2.3 layout.
OSStatus MakePicturesV23(MP3Tag* tag)
{
    if (tag->pictureLayoutV23)
        return kNoErr;
    // Goes through the whole frame list, not just the first run, because the layout flag speaks
    // for all APIC frames of the tag. Bodies are exchanged inside their frames, so pointers to the
    // frames stay valid; MP3SetPicture relies on that.
    for (ID3Frame* f = tag->firstFrame; f; f = f->next) {
        if (f->code != kAPIC)
            continue;
        uint8_t* body = nullptr;
        uint32_t size = 0;
        OSStatus err = PictureBodyToV23(f->data, f->size, &body, &size);
        if (err)
            return err;
        free(f->data);
        f->data = body;
        f->size = size;
    }
    // Set only after the loop, since PictureTypeOf and MP3CopyPicture choose their offsets by this
    // flag.
    tag->pictureLayoutV23 = 1;
    return kNoErr;
}

} // namespace

OSStatus MP3CopyPicture(const MP3Tag* tag, uint32_t wantedType, char** outMIME, uint32_t* outType, void** outData,
                        uint32_t* outSize)
{
    if (!tag)
        return kParamErr;
    ID3Frame* chosen = nullptr;
    // The fallback bit is masked off for the search, as the stored type is a single byte and would
    // never equal a value with that bit set.
    OSStatus err = FindPictureOfType(tag, wantedType & ~kMP3PictureAnyTypeFallback, &chosen, nullptr);
    if (err)
        return err;
    if (!chosen) {
        if (!(wantedType & kMP3PictureAnyTypeFallback) || !FirstPicture(tag))
            return kNotFoundErr;
        chosen = FirstPicture(tag);
    }
    if (chosen->size < 2)
        return kSizeErr;
    const int32_t encoding = chosen->data[0];
    if (encoding > kID3EncodingUTF8)
        return kMalformedErr;

    const uint8_t* p = chosen->data + 1;
    uint32_t left = chosen->size - 1;
    char* mime = nullptr;
    if (tag->pictureLayoutV23) {
        // The MIME type is read as Latin-1 whatever the encoding byte says; that byte applies to
        // the description further on.
        err = ID3TextToUTF8(p, kID3TextTerminated, left, kID3EncodingLatin1, &mime, nullptr, &p, &left);
        if (err)
            return err;
    } else {
        if (left <= 3)
            return kMalformedErr;
        p += 3;
        left -= 3;
    }
    // What remains must hold the type byte and at least one byte of description.
    if (left < 2) {
        free(mime);
        return kSizeErr;
    }
    const uint32_t type = p[0];
    ++p;
    --left;
    // The description is not returned. It is converted only to move p and left past it, so that
    // they then describe the picture data alone.
    err = ID3TextToUTF8(p, kID3TextTerminated, left, encoding, nullptr, nullptr, &p, &left);
    if (err) {
        free(mime);
        return err;
    }
    if (outData) {
        // An empty picture still gets an allocation of one byte, so *outData is not null on
        // success even where malloc(0) would return null; *outSize is 0 then.
        void* data = malloc(left ? left : 1);
        if (!data) {
            free(mime);
            return kNoMemoryErr;
        }
        if (left)
            memcpy(data, p, left);
        *outData = data;
    }
    if (outSize)
        *outSize = left;
    if (outType)
        *outType = type;
    if (outMIME)
        *outMIME = mime;
    else
        free(mime);
    return kNoErr;
}

OSStatus MP3SetPicture(MP3Tag* tag, uint32_t pictureType, const char* mimeType, const void* data, uint32_t size)
{
    if (!tag)
        return kParamErr;
    // The type is stored in one byte, so higher bits are dropped, among them
    // kMP3PictureAnyTypeFallback.
    pictureType &= 0xFF;
    ID3Frame* sameType = nullptr;
    ID3Frame* lastOfRun = nullptr;
    OSStatus err = FindPictureOfType(tag, pictureType, &sameType, &lastOfRun);
    if (!data) {
        // Remove the picture of this type; for the front cover, the picture a reader of
        // the front cover falls back to when there is none.
        if (err)
            return err;
        if (!sameType && pictureType == kMP3PictureTypeFrontCover)
            sameType = FirstPicture(tag);
        if (sameType)
            RemoveFrame(tag, sameType);
        return kNoErr;
    }
    if (err)
        return err;
    // The new body is built in the ID3v2.3 layout and the flag covers the whole tag, so the
    // pictures already there have to be converted before it is added.
    err = MakePicturesV23(tag);
    if (err)
        return err;

    const char* mime = mimeType ? mimeType : "";
    char* latin1 = nullptr;
    uint32_t mimeLength = 0;
    err = UTF8toLatin1(mime, kUnicodeLengthMeasure, kUnicodeAllowLoss, &latin1, &mimeLength);
    if (err)
        return err;
    // Encoding byte, MIME type with its zero, type byte and empty description come before the
    // data: "image/jpeg" with 1000 bytes of data makes 1 + 10 + 1 + 1 + 1 + 1000 = 1014. The sum
    // is taken in 64 bits so that a size near the 32-bit limit is refused instead of wrapping.
    const uint64_t total = 1 + uint64_t(mimeLength) + 1 + 1 + 1 + size;
    if (total > UINT32_MAX) {
        free(latin1);
        return kSizeErr;
    }
    auto* body = static_cast<uint8_t*>(malloc(size_t(total)));
    if (!body) {
        free(latin1);
        return kNoMemoryErr;
    }
    uint8_t* q = body;
    *q++ = kID3EncodingLatin1;
    memcpy(q, latin1, mimeLength + 1);
    q += mimeLength + 1;
    free(latin1);
    *q++ = uint8_t(pictureType);
    *q++ = 0; // empty description
    memcpy(q, data, size);

    // A new picture goes behind the last one of the run, because FindPictureOfType stops at the
    // first frame of another kind. With no picture in the tag, lastOfRun is null.
    if (sameType)
        err = ReplaceFrameData(sameType, body, uint32_t(total));
    else
        err = InsertFrameAfter(tag, lastOfRun, 0, kAPIC, nullptr, nullptr, 0, uint32_t(total), body, nullptr);
    free(body);
    return err;
}

// ---------------------------------------------------------------------------------------
// Relative volume adjustment

namespace
{

// Reads n bytes as a big-endian number: 01 02 gives 258. n is at most 4, so the result fits in 32
// bits.
uint32_t ReadValue(const uint8_t* p, uint32_t n)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

OSStatus MP3GetRelativeVolumeAdjustment(const MP3Tag* tag, MP3RelativeVolumeAdjustment* outRecord)
{
    ID3Frame* frame = FindFrame(tag, kRVAD);
    if (!frame)
        return kNotFoundErr;
    if (frame->size < 2)
        return kIntegrityErr;
    const uint32_t increments = frame->data[0];
    const uint32_t bits = frame->data[1];
    if (bits == 0 || bits > 32)
        return kIntegrityErr;
    // Each value takes whole bytes: 16 bits need 2, 12 bits are rounded up to 2 as well. The front
    // group of four values is required, and the check also covers the reads made for it below.
    const uint32_t n = (bits + 7) / 8;
    if (frame->size - 2 < 4 * n)
        return kIntegrityErr;
    // The value that maps to 65535: 255 for one byte, 65535 for two. For four bytes it is
    // 2147483647, and larger values are cut to that.
    const double largest = n == 4 ? 2147483647.0 : double((uint64_t(1) << (8 * n)) - 1);

    const uint8_t* p = frame->data + 2;
    uint32_t left = frame->size - 2;
    // Takes the next value of the body and scales it to 0 to 65535, dropping the fraction. One
    // byte of 128 gives 128 * 65535 / 255 = 32896, while a two-byte value comes out unchanged. As
    // it moves p and left, the order of the calls below is the order of the body.
    auto next = [&]() -> double {
        uint32_t v = ReadValue(p, n);
        p += n;
        left -= n;
        double value = (n == 4 && (v & 0x80000000u)) ? 2147483647.0 : double(v);
        return double(uint32_t(value * 65535.0 / largest));
    };
    // The body stores magnitudes only; the sign comes from the channel's bit in the first byte,
    // set for an increase and clear for a decrease.
    auto change = [&](uint32_t bit) -> int32_t {
        double v = next();
        return (increments & bit) ? int32_t(v) : -int32_t(v);
    };

    MP3RelativeVolumeAdjustment r{};
    r.rightFrontVolumeChange = change(0x01);
    r.leftFrontVolumeChange = change(0x02);
    r.rightFrontPeekVolume = uint32_t(next());
    r.leftFrontPeekVolume = uint32_t(next());
    r.selectorBits = 1;
    // Groups are recognised by the bytes left alone. With 16-bit values, 4 bytes behind the front
    // group are too few for the rear pair's 8, so they are read as the centre; 8 bytes are read as
    // the rear pair.
    if (left >= 4 * n) {
        r.rightRearVolumeChange = change(0x04);
        r.leftRearVolumeChange = change(0x08);
        r.rightRearPeekVolume = uint32_t(next());
        r.leftRearPeekVolume = uint32_t(next());
        r.selectorBits |= 2;
    }
    if (left >= 2 * n) {
        r.centerVolumeChange = change(0x10);
        r.centerPeekVolume = uint32_t(next());
        r.selectorBits |= 4;
    }
    if (left >= 2 * n) {
        r.bassVolumeChange = change(0x20);
        r.bassPeekVolume = uint32_t(next());
        r.selectorBits |= 8;
    }
    if (outRecord)
        *outRecord = r;
    return kNoErr;
}

OSStatus MP3SetRelativeVolumeAdjustment(MP3Tag* tag, const MP3RelativeVolumeAdjustment* record)
{
    if (!tag || !record)
        return kParamErr;
    const uint32_t groups = record->selectorBits & 0x0F;
    if (!groups) {
        MP3RemoveTagFrame(tag, kRVAD);
        return kNoErr;
    }
    // The body is positional: the front group always comes first, and the bass group is
    // only told from the centre group (and that from the rear pair) by the length of the
    // body, so with the bass group every group is written (zeros for those not given).
    const bool all = (groups & 8) != 0;
    // Starts from zeros and takes over only the groups selected, so values in unselected groups of
    // the record do not reach the frame.
    MP3RelativeVolumeAdjustment r{};
    if (groups & 1) {
        r.rightFrontVolumeChange = record->rightFrontVolumeChange;
        r.leftFrontVolumeChange = record->leftFrontVolumeChange;
        r.rightFrontPeekVolume = record->rightFrontPeekVolume;
        r.leftFrontPeekVolume = record->leftFrontPeekVolume;
    }
    if (groups & 2) {
        r.rightRearVolumeChange = record->rightRearVolumeChange;
        r.leftRearVolumeChange = record->leftRearVolumeChange;
        r.rightRearPeekVolume = record->rightRearPeekVolume;
        r.leftRearPeekVolume = record->leftRearPeekVolume;
    }
    if (groups & 4) {
        r.centerVolumeChange = record->centerVolumeChange;
        r.centerPeekVolume = record->centerPeekVolume;
    }
    if (groups & 8) {
        r.bassVolumeChange = record->bassVolumeChange;
        r.bassPeekVolume = record->bassPeekVolume;
    }

    uint8_t increments = 0;
    auto setBit = [&](int32_t change, uint8_t bit) {
        if (change > 0)
            increments |= bit;
    };
    setBit(r.rightFrontVolumeChange, 0x01);
    setBit(r.leftFrontVolumeChange, 0x02);
    setBit(r.rightRearVolumeChange, 0x04);
    setBit(r.leftRearVolumeChange, 0x08);
    setBit(r.centerVolumeChange, 0x10);
    setBit(r.bassVolumeChange, 0x20);

    // The second byte gives the width of a value: 16 bits, which MP3GetRelativeVolumeAdjustment
    // reads back without scaling loss.
    std::vector<uint8_t> body{increments, 16};
    auto put16 = [&](uint32_t v) {
        body.push_back(uint8_t(v >> 8));
        body.push_back(uint8_t(v));
    };
    auto putChange = [&](int32_t change) {
        // The magnitude is taken in 64 bits because the lowest int32_t has no positive counterpart
        // in 32. It is then limited to 65535, so a change of -70000 is stored as 65535 with its
        // increment bit clear.
        int64_t magnitude = change < 0 ? -int64_t(change) : int64_t(change);
        put16(uint32_t(magnitude > 65535 ? 65535 : magnitude));
    };
    putChange(r.rightFrontVolumeChange);
    putChange(r.leftFrontVolumeChange);
    put16(r.rightFrontPeekVolume & 0xFFFF);
    put16(r.leftFrontPeekVolume & 0xFFFF);
    if (all || (groups & 2)) {
        putChange(r.rightRearVolumeChange);
        putChange(r.leftRearVolumeChange);
        put16(r.rightRearPeekVolume & 0xFFFF);
        put16(r.leftRearPeekVolume & 0xFFFF);
    }
    if (all || (groups & 4)) {
        putChange(r.centerVolumeChange);
        put16(r.centerPeekVolume & 0xFFFF);
    }
    if (all) {
        putChange(r.bassVolumeChange);
        put16(r.bassPeekVolume & 0xFFFF);
    }
    return ID3SetFrame(tag, 0, 0, kRVAD, nullptr, nullptr, 0, uint32_t(body.size()), body.data(), nullptr);
}
