// Structured ID3 frames: involved people, pictures and relative volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tags/mp3/ID3Frames.h"
#include "tags/mp3/MP3Tag.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Fixture that gives each test its own empty tag. Frame bodies go in as raw bytes through Add, so
// a test can store malformed ones, and come back through the reading helpers.
class ID3Frames : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(MP3NewTag(0, &tag), 0); }
    void TearDown() override { MP3FreeTag(tag); }

    // The array reference accepts just a four-character literal plus its terminator. A failed
    // ASSERT in here returns from Add alone; the calling test runs on.
    void Add(const char (&code)[5], const Bytes& body)
    {
        ASSERT_EQ(ID3SetFrame(tag, 1, 0, MP3FrameCode(code), nullptr, nullptr, 0, uint32_t(body.size()), body.data(),
                              nullptr),
                  0);
    }
    // An error comes back as its number in angle brackets, so a test can compare failure and
    // success as strings. The copied text belongs to the caller and is released with free, which
    // accepts the null left by a failed call.
    std::string PeopleText(int32_t mode)
    {
        char* text = nullptr;
        OSStatus err = MP3CopyInvolvedPeopleText(tag, mode, &text);
        std::string s = err ? "<" + std::to_string(err) + ">" : text;
        free(text);
        return s;
    }
    // Passing a nonzero expected code turns this into a check of the error alone: the result is
    // empty and mime stays untouched. On success a null MIME type is reported as an empty string,
    // and both returned buffers are freed here after copying.
    Bytes Picture(uint32_t type, OSStatus expected = 0, std::string* mime = nullptr)
    {
        void* data = nullptr;
        uint32_t size = 0;
        char* m = nullptr;
        EXPECT_EQ(MP3CopyPicture(tag, type, &m, nullptr, &data, &size), expected);
        if (expected)
            return {};
        if (mime)
            *mime = m ? m : "";
        free(m);
        Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        free(data);
        return out;
    }
    // Body in the newer layout: encoding byte, zero-terminated MIME type, picture type, an empty
    // description that is just its terminator, then the image bytes.
    static Bytes ApicBody(uint8_t type, const Bytes& image)
    {
        Bytes b = {0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, type, 0};
        b.insert(b.end(), image.begin(), image.end());
        return b;
    }

    // Starts as null because googletest runs TearDown even when SetUp fails, and MP3FreeTag must
    // not be handed an indeterminate pointer.
    MP3Tag* tag = nullptr;
};

} // namespace

TEST_F(ID3Frames, InvolvedPeopleMergeWithoutRegardToCase)
{
    Add("IPLS",
        {0, 'P', 'r', 'o', 'd', 'u', 'c', 'e', 'r', 0, 'A', 0, 'p', 'r', 'o', 'd', 'u', 'c', 'e', 'r', 0, 'a', 0});
    // Repeats a pair already in IPLS and adds one with an empty role. The merged text keeps the
    // first spelling once and writes the roleless person without an equals sign.
    Add("TIPL", {0, 'P', 'r', 'o', 'd', 'u', 'c', 'e', 'r', 0, 'A', 0, 0, 'S', 'o', 'l', 'o', 0});
    EXPECT_EQ(PeopleText(3), "Producer=A\nSolo");
    // Modes 1, 2 and 3 select CR, CRLF and LF between lines; 9 is none of them and gives an error.
    EXPECT_EQ(PeopleText(9), "<-6705>");
}

TEST_F(ID3Frames, InvolvedPeopleFromTextRoundTrip)
{
    ASSERT_EQ(MP3SetInvolvedPeopleText(tag, "Producer=A\nMixer=B"), 0);
    EXPECT_EQ(PeopleText(1), "Producer=A\rMixer=B");
    ASSERT_EQ(tag->frameCount, 2u); // IPLS and TIPL carry the same body
    EXPECT_EQ(Bytes(tag->firstFrame->data, tag->firstFrame->data + tag->firstFrame->size),
              (Bytes{0, 'P', 'r', 'o', 'd', 'u', 'c', 'e', 'r', 0, 'A', 0, 'M', 'i', 'x', 'e', 'r', 0, 'B', 0}));

    // A second equals sign ends the pair just as a line break does, so the first line becomes the
    // two pairs a=b and c=d.
    ASSERT_EQ(MP3SetInvolvedPeopleText(tag, "a=b=c=d\r\nsolo"), 0);
    EXPECT_EQ(PeopleText(2), "a=b\r\nc=d\r\nsolo");
    // The euro sign has no place in Latin-1, so the body has to switch to encoding 1.
    ASSERT_EQ(MP3SetInvolvedPeopleText(tag, "\xE2\x82\xAC=x"), 0);
    EXPECT_EQ(tag->firstFrame->data[0], 1); // UTF-16
    EXPECT_EQ(PeopleText(3), "\xE2\x82\xAC=x");
    ASSERT_EQ(MP3SetInvolvedPeopleText(tag, ""), 0);
    EXPECT_EQ(tag->frameCount, 0u);
}

TEST_F(ID3Frames, UnterminatedPeopleLeaveTheListAsItWas)
{
    // The last string lacks its terminator. The role before it is well formed, yet no partial list
    // may be handed out.
    Add("IPLS", {0, 'a', 0, 'b'});
    MP3InvolvedPerson* list = nullptr;
    EXPECT_EQ(MP3CopyInvolvedPeopleFrame(tag, MP3FrameCode("IPLS"), &list), kOverrunErr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(MP3CopyInvolvedPeopleFrame(tag, MP3FrameCode("TIPL"), &list), kNotFoundErr);
}

TEST_F(ID3Frames, PictureRunAndTypes)
{
    Add("APIC", ApicBody(3, {1}));
    Add("TIT2", {0, 't'});
    Add("APIC", ApicBody(4, {2}));
    std::string mime;
    EXPECT_EQ(Picture(3, 0, &mime), Bytes{1});
    EXPECT_EQ(mime, "image/jpeg");
    // Only the run of pictures that begins with the first one is looked at.
    Picture(4, kNotFoundErr);
    // No picture has type 19, so the flag makes the lookup settle for the first picture.
    EXPECT_EQ(Picture(19 | kMP3PictureAnyTypeFallback), Bytes{1});
}

TEST_F(ID3Frames, SettingOnePictureTypeKeepsTheOthers)
{
    const Bytes front = {0xFF, 0xD8, 'f'};
    const Bytes back = {0xFF, 0xD8, 'b'};
    const Bytes logo = {0x89, 'P', 'N', 'G'};
    ASSERT_EQ(MP3SetPicture(tag, 3, "image/jpeg", front.data(), 3), 0);
    Add("TIT2", {0, 't'});
    ASSERT_EQ(MP3SetPicture(tag, 4, "image/jpeg", back.data(), 3), 0);
    ASSERT_EQ(MP3SetPicture(tag, 19, "image/png", logo.data(), 4), 0);
    EXPECT_EQ(tag->frameCount, 4u);
    // New pictures join the run of the first one, so each type is found again.
    EXPECT_EQ(Picture(3), front);
    EXPECT_EQ(Picture(4), back);
    std::string mime;
    EXPECT_EQ(Picture(19, 0, &mime), logo);
    EXPECT_EQ(mime, "image/png");
    ASSERT_EQ(MP3SetPicture(tag, 4, "image/jpeg", front.data(), 3), 0); // replaces the back cover
    EXPECT_EQ(tag->frameCount, 4u);
    EXPECT_EQ(Picture(4), front);
    // Null data with size 0 is the request to remove; front cover, text frame and logo remain.
    ASSERT_EQ(MP3SetPicture(tag, 4, nullptr, nullptr, 0), 0); // removes only the back cover
    Picture(4, kNotFoundErr);
    EXPECT_EQ(Picture(3), front);
    EXPECT_EQ(tag->frameCount, 3u);
}

TEST_F(ID3Frames, PicturesOfTheOlderLayout)
{
    tag->pictureLayoutV23 = 0; // as read from an ID3v2.2 tag
    // Older layout: encoding, three-letter format with no terminator, picture type,
    // zero-terminated description, image.
    Add("APIC", {0, 'J', 'P', 'G', 3, 'd', 0, 7, 8});
    std::string mime = "unset";
    EXPECT_EQ(Picture(3, 0, &mime), (Bytes{7, 8}));
    EXPECT_EQ(mime, "");
    Add("APIC", {0, 'P', 'N'}); // too short to hold a picture type
    // Asking for type 4 forces the search past the valid type 3 picture and onto the short body.
    Picture(4, kMalformedErr);
    MP3RemoveTagFrame(tag, MP3FrameCode("APIC"));
    MP3RemoveTagFrame(tag, MP3FrameCode("APIC"));

    // Setting a picture brings the pictures already there into the newer layout.
    Add("APIC", {0, 'P', 'N', 'G', 4, 0, 9});
    const Bytes front = {1, 2};
    ASSERT_EQ(MP3SetPicture(tag, 3, "image/jpeg", front.data(), 2), 0);
    // The flag covers the whole tag, so old and new bodies cannot be mixed: the stored PNG picture
    // must be converted along with the change, and now reports a full MIME type.
    EXPECT_EQ(tag->pictureLayoutV23, 1);
    EXPECT_EQ(Picture(4, 0, &mime), Bytes{9});
    EXPECT_EQ(mime, "image/png");
    EXPECT_EQ(Picture(3), front);
}

TEST_F(ID3Frames, PictureLayoutConversions)
{
    const Bytes v23 = {0, 'I', 'M', 'A', 'G', 'E', '/', 'P', 'N', 'G', 0, 3, 0, 5};
    uint8_t* out = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(korvane::mp3::PictureBodyToV22(v23.data(), uint32_t(v23.size()), &out, &size), 0);
    EXPECT_EQ(Bytes(out, out + size), (Bytes{0, 'P', 'N', 'G', 3, 0, 5}));
    free(out);
    const Bytes gif = {0, 'i', 'm', 'a', 'g', 'e', '/', 'g', 'i', 'f', 0, 3, 0};
    ASSERT_EQ(korvane::mp3::PictureBodyToV22(gif.data(), uint32_t(gif.size()), &out, &size), 0);
    // A format other than the known ones has no three-letter code here and is written as question
    // marks.
    EXPECT_EQ(memcmp(out + 1, "???", 3), 0);
    free(out);
    const Bytes unterminated = {0, 'i', 'm', 'a'};
    EXPECT_EQ(korvane::mp3::PictureBodyToV22(unterminated.data(), 4, &out, &size), kUnderrunErr);

    const Bytes v22 = {0, 'j', 'p', 'g', 3, 0, 5};
    ASSERT_EQ(korvane::mp3::PictureBodyToV23(v22.data(), uint32_t(v22.size()), &out, &size), 0);
    EXPECT_EQ(Bytes(out, out + size), (Bytes{0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0, 5}));
    free(out);
    // Four bytes end right after the format letters, leaving no picture type.
    EXPECT_EQ(korvane::mp3::PictureBodyToV23(v22.data(), 4, &out, &size), kSizeErr);
}

TEST_F(ID3Frames, RelativeVolumeReading)
{
    // 8 bits per value: a right-front change of 255 with its increment bit set.
    Add("RVAD", {0x01, 8, 255, 10, 20, 30});
    MP3RelativeVolumeAdjustment r{};
    ASSERT_EQ(MP3GetRelativeVolumeAdjustment(tag, &r), 0);
    EXPECT_EQ(r.selectorBits, 1u);
    // Narrow values are scaled to the full 16-bit range: 255 * 257 = 65535, and likewise 10 gives
    // 2570 and 20 gives 5140.
    EXPECT_EQ(r.rightFrontVolumeChange, 65535);
    EXPECT_EQ(r.leftFrontVolumeChange, -2570); // decrement: increment bit clear
    EXPECT_EQ(r.rightFrontPeekVolume, 5140u);
    MP3RemoveTagFrame(tag, MP3FrameCode("RVAD"));

    // In order: no width byte, 16-bit values cut off after two of four, a zero width, and a width
    // of 33. The last has its full 4 * 5 value bytes, so it is the width itself that is refused.
    struct {
        Bytes body;
        OSStatus err;
    } bad[] = {{{0x00}, kIntegrityErr},
               {{0x00, 16, 0, 1, 0, 2}, kIntegrityErr},
               {{0x00, 0, 1, 2, 3, 4}, kIntegrityErr},
               {{0x00, 33, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, kIntegrityErr}};
    for (auto& b : bad) {
        Add("RVAD", b.body);
        EXPECT_EQ(MP3GetRelativeVolumeAdjustment(tag, &r), b.err);
        MP3RemoveTagFrame(tag, MP3FrameCode("RVAD"));
    }
    EXPECT_EQ(MP3GetRelativeVolumeAdjustment(tag, &r), kNotFoundErr);
}

TEST_F(ID3Frames, RelativeVolumeRoundTrip)
{
    MP3RelativeVolumeAdjustment in{15, 1000, -2000, 3000, 4000, -5, 6, 7, 8, 900, 10, -11, 12};
    ASSERT_EQ(MP3SetRelativeVolumeAdjustment(tag, &in), 0);
    // Two header bytes plus twelve 16-bit values: 2 + 12 * 2 = 26.
    ASSERT_EQ(tag->firstFrame->size, 26u);
    EXPECT_EQ(tag->firstFrame->data[1], 16);
    MP3RelativeVolumeAdjustment out{};
    ASSERT_EQ(MP3GetRelativeVolumeAdjustment(tag, &out), 0);
    EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);

    // Centre without rear: the body still reads back as front and centre.
    MP3RelativeVolumeAdjustment centre{5, 1, 2, 3, 4, 0, 0, 0, 0, -7, 8, 0, 0};
    ASSERT_EQ(MP3SetRelativeVolumeAdjustment(tag, &centre), 0);
    ASSERT_EQ(MP3GetRelativeVolumeAdjustment(tag, &out), 0);
    // The comparison includes selectorBits, so 5 must come back as 5.
    EXPECT_EQ(memcmp(&centre, &out, sizeof out), 0);
    // Bass alone needs every group before it in the body.
    MP3RelativeVolumeAdjustment bass{9, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 5, 6};
    ASSERT_EQ(MP3SetRelativeVolumeAdjustment(tag, &bass), 0);
    ASSERT_EQ(MP3GetRelativeVolumeAdjustment(tag, &out), 0);
    // Selector 9 went in, but the filler groups for rear and centre count as present when read,
    // giving 15.
    EXPECT_EQ(out.selectorBits, 15u);
    EXPECT_EQ(out.bassVolumeChange, 5);
    EXPECT_EQ(out.bassPeekVolume, 6u);

    MP3RelativeVolumeAdjustment none{};
    // With no group selected, the existing frame is removed and none is written.
    ASSERT_EQ(MP3SetRelativeVolumeAdjustment(tag, &none), 0);
    EXPECT_EQ(tag->frameCount, 0u);
}
