// Naming expressions, the field records, the example file and filling tags from
// text and folder names.

#include "tags/MediaFileExpression.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "support/Fixtures.h"
#include "utility/Regex.h"

namespace
{

using korvane::test::CopyFixture;
using korvane::test::TempDir;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Expansion

struct ExpandCase {
    // Becomes part of the generated test name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    const char* expression;
    // Added to the record after fill has run, together with the constant-strings bit that
    // ExpandTest sets for all rows.
    uint32_t options;
    // Runs on a freshly initialised record. Fields it leaves alone stay null, which lets a row
    // tell an absent field from an empty one.
    std::function<void(MediaFileExpressionData&)> fill;
    OSStatus status;
    const char* expected; // when status is 0
};

// The comment starts with the same article as the artist. The article rows can thus show that "%a"
// loses or moves "The" while "%m" keeps it.
void BandSong(MediaFileExpressionData& d)
{
    d.artist = "The Band";
    d.title = "Song";
    d.comment = "The Band rocks";
}

// A three-digit total, so padding to the total gives "003". The two-digit option alone is also
// expected to widen to three digits here.
void Track3Of120(MediaFileExpressionData& d)
{
    d.trackNumber = "3";
    d.totalTracks = "120";
}

// Has no total. The two-digit option gives "03", but pad-to-total has no width to go by and leaves
// "3", even when both bits are set.
void Track3(MediaFileExpressionData& d)
{
    d.trackNumber = "3";
}

void Total7(MediaFileExpressionData& d)
{
    d.totalTracks = "7";
}

// The album is an empty string while genre and year stay null. The drop and failure rows use both
// kinds and expect the same treatment for them.
void ArtistAndTitleOnly(MediaFileExpressionData& d)
{
    d.artist = "Artist";
    d.album = "";
    d.title = "Title";
}

// Three folders lie above the file: "%1" is Album, "%2" is Artist and "%3" would be Music. "%4"
// reaches the root, whose name is empty, and "%5" goes past it.
void InFolders(MediaFileExpressionData& d)
{
    d.filePath = "/Music/Artist/Album/01 Song.mp3";
}

void Nothing(MediaFileExpressionData&) {}

// googletest finds this by argument-dependent lookup and prints the expression in failure messages
// instead of the raw bytes of the struct. It has to stay in the same namespace as ExpandCase.
void PrintTo(const ExpandCase& c, std::ostream* os)
{
    *os << c.expression;
}

class ExpandTest : public testing::TestWithParam<ExpandCase>
{
};

// Runs one table row: initialise the record, let the row fill it, parse, then check both the
// status and what happened to the output pointer. The order matters, because initialising after
// the fill would wipe the row's fields.
TEST_P(ExpandTest, Expands)
{
    const ExpandCase& c = GetParam();
    MediaFileExpressionData data;
    MediaFileExpressionDataInit(&data);
    c.fill(data);
    // Or-ing keeps any option a fill function may have set. The constant-strings bit is required
    // because the fields point at string literals, which the release at the end must not pass to
    // free.
    data.options |= c.options | kMediaFileExpressionConstantStrings;
    // The address of this local serves as a recognisable starting value for the output pointer. An
    // unchanged pointer shows that nothing was stored, which a null start could not tell apart
    // from a stored null.
    char sentinel = 0;
    char* text = &sentinel;
    OSStatus err = MediaFileExpressionParse(c.expression, &data, &text);
    EXPECT_EQ(err, c.status);
    if (c.status == 0) {
        // These two checks are fatal because the lines below read the text and free it. Going on
        // with the sentinel would free a stack address.
        ASSERT_NE(text, &sentinel);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
        // A successful parse hands over a heap string that the caller has to free, even when the
        // result is empty, as in the row "drop_empty_everything".
        free(text);
    } else {
        EXPECT_EQ(text, &sentinel) << "nothing is stored on failure";
    }
    MediaFileExpressionDataRelease(&data);
}

// Rows are grouped by subject: articles, track padding, empty fields, escapes, digit filters and
// parent folders. Several rows pair two options to fix which one wins: removing articles beats
// moving them, and digits-only beats no-digits. Numbers are read from the front of the text, so
// "4/12" gives "04" and "A" gives "00", while a value too large for 32 bits is held at 2147483647.
// A row with a failure status carries a null expected text, since ExpandTest does not read it
// then.
const ExpandCase kExpandCases[] = {
    {"plain", "%a - %t", 0, BandSong, 0, "The Band - Song"},
    {"remove_articles", "%a - %t / %m", kMediaFileExpressionRemoveArticles, BandSong, 0,
     "Band - Song / The Band rocks"},
    {"move_articles", "%a - %t / %m", kMediaFileExpressionMoveArticles, BandSong, 0,
     "Band, The - Song / The Band rocks"},
    {"remove_wins_over_move", "%a", kMediaFileExpressionRemoveArticles | kMediaFileExpressionMoveArticles, BandSong, 0,
     "Band"},

    {"track_two_digits_wide_total", "%#", kMediaFileExpressionTrackTwoDigits, Track3Of120, 0, "003"},
    {"track_pad_to_total", "%#", kMediaFileExpressionTrackPadToTotal, Track3Of120, 0, "003"},
    {"track_no_padding", "%#", 0, Track3Of120, 0, "3"},
    {"track_two_digits_no_total", "%#", kMediaFileExpressionTrackTwoDigits, Track3, 0, "03"},
    {"track_pad_to_total_no_total", "%#", kMediaFileExpressionTrackPadToTotal, Track3, 0, "3"},
    {"track_both_bits_no_total", "%#", kMediaFileExpressionTrackTwoDigits | kMediaFileExpressionTrackPadToTotal, Track3,
     0, "3"},
    {"track_with_total_in_text", "%#", kMediaFileExpressionTrackTwoDigits,
     [](MediaFileExpressionData& d) { d.trackNumber = "4/12"; }, 0, "04"},
    {"track_without_number", "%#", kMediaFileExpressionTrackTwoDigits,
     [](MediaFileExpressionData& d) { d.trackNumber = "A"; }, 0, "00"},
    {"track_huge_number", "%#", kMediaFileExpressionTrackTwoDigits,
     [](MediaFileExpressionData& d) { d.trackNumber = "99999999999999999999"; }, 0, "2147483647"},
    {"total_two_digits", "%$", kMediaFileExpressionTrackTwoDigits, Total7, 0, "07"},
    {"total_both_bits", "%$", kMediaFileExpressionTrackTwoDigits | kMediaFileExpressionTrackPadToTotal, Total7, 0, "7"},
    {"total_large_pad_to_total", "%$", kMediaFileExpressionTrackPadToTotal, Track3Of120, 0, "120"},
    {"total_no_bits", "%$", 0, Total7, 0, "7"},

    {"drop_empty_album_and_year", "%a - %l (%y)", kMediaFileExpressionDropEmptyFields, ArtistAndTitleOnly, 0, "Artist"},
    {"drop_empty_leading_album", "%l - %t", kMediaFileExpressionDropEmptyFields, ArtistAndTitleOnly, 0, "Title"},
    {"drop_empty_bracketed_first", "[%y] %t", kMediaFileExpressionDropEmptyFields, ArtistAndTitleOnly, 0, "Title"},
    {"drop_empty_middle", "%a/%l/%t", kMediaFileExpressionDropEmptyFields, ArtistAndTitleOnly, 0, "Artist/Title"},
    {"drop_empty_everything", "%l - %y", kMediaFileExpressionDropEmptyFields, ArtistAndTitleOnly, 0, ""},
    {"replacement_stands_in", "%a - %l", 0,
     [](MediaFileExpressionData& d) {
         ArtistAndTitleOnly(d);
         d.replacement = "<none>";
     },
     0, "Artist - <none>"},
    {"empty_replacement", "%a - %l", 0,
     [](MediaFileExpressionData& d) {
         ArtistAndTitleOnly(d);
         // An empty replacement still counts as one. The parse succeeds with "Artist - ", whereas
         // a null replacement makes it fail.
         d.replacement = "";
     },
     0, "Artist - "},
    {"empty_field_without_replacement", "%a - %l", 0, ArtistAndTitleOnly, kNotHandledErr, nullptr},
    {"absent_field_without_replacement", "%g", 0, ArtistAndTitleOnly, kNotHandledErr, nullptr},

    {"percent", "100%%", 0, Nothing, 0, "100%"},
    {"percent_keeps_under_digits_only", "%%%y", kMediaFileExpressionDigitsOnly,
     [](MediaFileExpressionData& d) { d.year = "y1999"; }, 0, "%1999"},
    {"unknown_code", "%x", 0, BandSong, kFormatErr, nullptr},
    {"percent_at_end", "%a%", 0, BandSong, kFormatErr, nullptr},
    {"non_ascii_code", "%\xC3\xA9", 0, BandSong, kFormatErr, nullptr},
    {"escapes", "a\\tb\\nc\\rd\\\\e", 0, Nothing, 0, "a\tb\nc\rd\\e"},
    {"unknown_escape", "a\\qb", 0, Nothing, kFormatErr, nullptr},
    {"backslash_at_end", "ab\\", 0, Nothing, kFormatErr, nullptr},
    {"utf8_passes_through", "Caf\xC3\xA9 \xE2\x80\x93 %t", 0, BandSong, 0, "Caf\xC3\xA9 \xE2\x80\x93 Song"},

    {"digits_only", "%t", kMediaFileExpressionDigitsOnly, [](MediaFileExpressionData& d) { d.title = "Track 12 of 2"; },
     0, "122"},
    {"no_digits", "%t", kMediaFileExpressionNoDigits, [](MediaFileExpressionData& d) { d.title = "Track 12 of 2"; }, 0,
     "Track  of "},
    {"digits_only_wins", "%t", kMediaFileExpressionDigitsOnly | kMediaFileExpressionNoDigits,
     [](MediaFileExpressionData& d) { d.title = "a1"; }, 0, "1"},
    {"literal_text_keeps_digits", "4 %t", kMediaFileExpressionNoDigits,
     [](MediaFileExpressionData& d) { d.title = "x9"; }, 0, "4 x"},

    {"parent_folders", "%2/%1/%f", 0,
     [](MediaFileExpressionData& d) {
         InFolders(d);
         // The name is set separately because "%f" reads its own field, while "%1" and "%2" are
         // taken from filePath.
         d.filename = "01 Song.mp3";
     },
     0, "Artist/Album/01 Song.mp3"},
    {"parent_root_is_empty", "%4", 0,
     [](MediaFileExpressionData& d) {
         InFolders(d);
         // Going four levels up from "/Music/Artist/Album/01 Song.mp3" lands on the root. Its name
         // is empty rather than missing, so the replacement applies. One level further, "%5" is an
         // error instead.
         d.replacement = "-";
     },
     0, "-"},
    {"parent_beyond_root", "%5", 0, InFolders, kNotFoundErr, nullptr},
    {"parent_without_path", "%1", 0, Nothing, kNotFoundErr, nullptr},
    {"album_artist", "%o", 0, [](MediaFileExpressionData& d) { d.albumArtist = "Various"; }, 0, "Various"},
};

// The lambda uses the row's name as the test suffix, so a single case can be picked with a test
// filter. Two rows with the same name would be rejected by googletest.
INSTANTIATE_TEST_SUITE_P(Cases, ExpandTest, testing::ValuesIn(kExpandCases),
                         [](const testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

// Covers the mode that reports which fields an expression uses without building its text. The
// record is left without values on purpose, as the same expression would fail in normal mode.
TEST(MediaFileExpressionParse, MaskOnlyStoresNullAndCollectsFieldBits)
{
    MediaFileExpressionData data;
    MediaFileExpressionDataInit(&data);
    data.options = kMediaFileExpressionMaskOnly;
    char sentinel = 0;
    char* text = &sentinel;
    // Empty fields and no replacement: no text is built, so nothing fails.
    ASSERT_EQ(MediaFileExpressionParse("%a - %t (%#/%$) %%\\t%@%F%o", &data, &text), 0);
    // Success in this mode overwrites the sentinel with null. That differs from a failure, where
    // the pointer is left as it was.
    EXPECT_EQ(text, nullptr);
    // The percent sign and the tab escape in the expression add no bit; the seven bits listed come
    // from its seven field codes. The cast gives both sides the same unsigned type for the
    // comparison.
    EXPECT_EQ(data.usedFields, uint32_t(kMediaFileExpressionFieldArtist | kMediaFileExpressionFieldTitle |
                                        kMediaFileExpressionFieldTrackNumber | kMediaFileExpressionFieldTotalTracks |
                                        kMediaFileExpressionFieldDate | kMediaFileExpressionFieldFilenameClean |
                                        kMediaFileExpressionFieldAlbumArtist));
    // Malformed expressions are still refused.
    EXPECT_EQ(MediaFileExpressionParse("%a\\x", &data, nullptr), kFormatErr);
}

// Passing null for the output still runs the checks on field values, unlike mask-only mode, so
// missing values are reported through the status.
TEST(MediaFileExpressionParse, WithoutOutTextComputesTheMaskAndStatus)
{
    MediaFileExpressionData data;
    MediaFileExpressionDataInit(&data);
    data.options = kMediaFileExpressionConstantStrings;
    data.artist = "A";
    // "%a" succeeds and records its bit. "%1" then fails because filePath is null, and it leaves
    // no bit of its own behind.
    EXPECT_EQ(MediaFileExpressionParse("%a %1 %%", &data, nullptr), kNotFoundErr);
    EXPECT_EQ(data.usedFields, uint32_t(kMediaFileExpressionFieldArtist)) << "bits set before a failure stay";
    // Cleared so that the next check sees just the bits of the second expression and not the
    // artist bit left by the first.
    data.usedFields = 0;
    EXPECT_EQ(MediaFileExpressionParse("%a-%l", &data, nullptr), kNotHandledErr);
    // The album bit is present although "%l" is what failed, so a field counts as used even when
    // it has no value.
    EXPECT_EQ(data.usedFields, uint32_t(kMediaFileExpressionFieldArtist | kMediaFileExpressionFieldAlbum));
    EXPECT_EQ(MediaFileExpressionParse("x", nullptr, nullptr), kParamErr);
}

// Each field holds its own display name here, so the expanded text shows directly which field a
// code letter reads. A mix-up of two letters, such as "%d" and "%D", appears as swapped names.
TEST(MediaFileExpressionParse, EveryCodeLetterExpandsItsField)
{
    MediaFileExpressionData data;
    MediaFileExpressionDataInitNamed(&data);
    char* text = nullptr;
    // The literal is split between "%" and "p". The compiler joins adjacent pieces before the
    // parser sees them, so this is still the code "%p".
    ASSERT_EQ(MediaFileExpressionParse("%#|%$|%@|%B|%C|%D|%F|%G|%K|%P|%S|%T|%V|%Z|%a|%b|%c|%d|%e|%f|%g|%i|%l|%m|%o|%"
                                       "p|%t|%y",
                                       &data, &text),
              0);
    EXPECT_STREQ(text, "Track Number|Total Tracks|Date|Bit Rate|Channels|Total Disks|Filename Clean|Grouping|Kind|"
                       "Description|Sample Rate|Time|TagVersion|Size|Artist|BPM|Composer|Disk Number|Encoder|"
                       "Filename|Genre|ISRC|Album|Comment|Album Artist|File Path|Title|Year");
    free(text);
}

// ---------------------------------------------------------------------------
// Records

TEST(MediaFileExpressionData, InitZeroesEverything)
{
    MediaFileExpressionData data;
    // Filling the record with a non-zero pattern first makes sure the zeros found below were
    // written by the init call and were not on the stack by chance.
    memset(&data, 0xA5, sizeof data);
    EXPECT_EQ(MediaFileExpressionDataInit(&data), &data);
    MediaFileExpressionData zero{};
    // Comparing the raw bytes also covers fields added to the record later, with no need to extend
    // this test.
    EXPECT_EQ(memcmp(&data, &zero, sizeof data), 0);
}

TEST(MediaFileExpressionData, NamedHoldsTheFieldNamesAsConstants)
{
    MediaFileExpressionData data;
    EXPECT_EQ(MediaFileExpressionDataInitNamed(&data), &data);
    EXPECT_EQ(data.options, uint32_t(kMediaFileExpressionConstantStrings));
    // All bits are set, so the named record counts as having a use for every field.
    EXPECT_EQ(data.usedFields, 0xFFFFFFFFu);
    EXPECT_STREQ(data.filenameClean, "Filename Clean");
    EXPECT_STREQ(data.tagVersion, "TagVersion");
    EXPECT_STREQ(data.replacement, "Replacement");
    EXPECT_STREQ(data.albumArtist, "Album Artist");
    // Releasing frees nothing (the sanitizer build would catch a free of a constant).
    MediaFileExpressionDataRelease(&data);
    // Release does more than free: it also resets the record. With constant strings the pointers
    // are dropped without being freed, and the options are cleared along with them.
    EXPECT_EQ(data.title, nullptr);
    EXPECT_EQ(data.options, 0u);
}

// Checks that the sample values fit together, for instance that the path is made of the artist,
// album and title, so that a preview built from them looks like one real file.
TEST(MediaFileExpressionData, ExamplesAreConsistent)
{
    MediaFileExpressionData data;
    EXPECT_EQ(MediaFileExpressionDataInitExamples(&data), &data);
    EXPECT_EQ(data.options, uint32_t(kMediaFileExpressionConstantStrings));
    EXPECT_EQ(data.usedFields, 0xFFFFFFFFu);
    // Copied into strings so that the expected values below can be put together from them. The
    // test does not depend on which artist, album or title the samples use.
    const std::string artist = data.artist, album = data.album, title = data.title;
    EXPECT_FALSE(artist.empty() || album.empty() || title.empty() || std::string(data.composer).empty());
    EXPECT_EQ(std::string(data.filePath), "/Volumes/Music/" + artist + "/" + album + "/" + title + ".mp3");
    EXPECT_EQ(std::string(data.filename), title + ".mp3");
    EXPECT_EQ(std::string(data.filenameClean), title);
    EXPECT_EQ(std::string(data.albumArtist), artist + " (Album Artist)");

    char* text = nullptr;
    // No padding option is set yet, so the track appears as "1". The two-digit form follows
    // further down.
    ASSERT_EQ(MediaFileExpressionParse("%B|%b|%C|%m|%@|%d|%e|%g|%G|%K|%D|%$|%#|%S|%Z|%V|%T|%y|%i|%P", &data, &text), 0);
    EXPECT_STREQ(text, "192 kbps|120|Joint Stereo|#1 on the Charts|2000:11:08 20:14:38|1|iTunes v4.0.1|Metal|"
                       "My favorite metal|MPEG-1, Layer III|2|11|1|44.1 kHz|5.5 MB|ID3v2.3|3:58|1992|An ISRC|"
                       "An rokkin podcast!");
    free(text);
    EXPECT_STREQ(data.replacement, "<empty>");

    // The folders of the example path, and the track padded to two digits.
    data.options |= kMediaFileExpressionTrackTwoDigits;
    // "%1" is the folder nearest to the file, the album, and "%2" is the one above it, the artist.
    // The sample total is 11, which has two digits, so track 1 becomes "01".
    ASSERT_EQ(MediaFileExpressionParse("%2/%1/%# %t", &data, &text), 0);
    EXPECT_EQ(std::string(text), artist + "/" + album + "/01 " + title);
    free(text);
    MediaFileExpressionDataRelease(&data);
}

// The counterpart of the constant-string tests. Init leaves the options at zero, so the record
// owns its strings and they have to come from the heap.
TEST(MediaFileExpressionData, ReleaseFreesOwnedTexts)
{
    MediaFileExpressionData data;
    MediaFileExpressionDataInit(&data);
    data.artist = strdup("A");
    data.replacement = strdup("R");
    data.filePath = strdup("/x/y");
    // A non-zero value, so that the byte comparison below also proves that release clears this
    // field.
    data.usedFields = 7;
    MediaFileExpressionDataRelease(&data); // the leak checker of the sanitizer build sees a missed free
    MediaFileExpressionData zero{};
    EXPECT_EQ(memcmp(&data, &zero, sizeof data), 0);
    // Releasing a null record has to be harmless.
    MediaFileExpressionDataRelease(nullptr);
}

// ---------------------------------------------------------------------------
// Code letters

TEST(MediaFileExpressionCharToID, MapsCodeLetters)
{
    const struct {
        // The table includes '\xC3', which is negative where char is signed, so the lookup must
        // not use the raw value as an index. The digits '1' to '9' stand for parent folders and
        // run from 34 to 42, while '0' is refused. 'o' is refused as well, although
        // MediaFileExpressionParse expands it: the letter has no data ID here.
        char code;
        OSStatus status;
        MediaFileDataID id;
    } cases[] = {
        {'P', 0, 207},
        {'i', 0, 200},
        {'o', kParamErr, 0},
        {'1', 0, 34},
        {'9', 0, 42},
        {'#', 0, 26},
        {'$', 0, 25},
        {'%', kParamErr, 0},
        {'@', 0, 203},
        {'B', 0, 3},
        {'C', 0, 5},
        {'D', 0, 23},
        {'F', 0, 400},
        {'G', 0, 101},
        {'K', 0, 17},
        {'S', 0, 20},
        {'T', 0, 30},
        {'V', 0, 32},
        {'Z', 0, 31},
        {'a', 0, 2},
        {'b', 0, 4},
        {'c', 0, 8},
        {'d', 0, 9},
        {'e', 0, 10},
        {'f', 0, 12},
        {'g', 0, 15},
        {'l', 0, 1},
        {'m', 0, 6},
        {'p', 0, 13},
        {'t', 0, 22},
        {'y', 0, 29},
        {'0', kParamErr, 0},
        {'A', kParamErr, 0},
        {'z', kParamErr, 0},
        {'"', kParamErr, 0},
        {'\0', kParamErr, 0},
        {'\xC3', kParamErr, 0},
        {'~', kParamErr, 0},
        {'=', kParamErr, 0},
        {'Y', kParamErr, 0},
    };
    for (const auto& c : cases) {
        // Reset on each pass, so that a refused letter can be shown to leave the output untouched.
        // The id column of the failing rows is therefore not compared.
        MediaFileDataID id = 0xDEAD;
        // The code is printed as a number because some rows hold a NUL or a non-ASCII byte, which
        // would not be readable in the message.
        EXPECT_EQ(MediaFileExpressionCharToID(c.code, &id), c.status) << "code " << int(c.code);
        EXPECT_EQ(id, c.status ? 0xDEADu : c.id) << "code " << int(c.code);
    }
    // The output is optional: a null pointer just asks whether the letter is valid.
    EXPECT_EQ(MediaFileExpressionCharToID('t', nullptr), 0);
}

// ---------------------------------------------------------------------------
// Populating: template errors need no file (they are found before any field is touched)

TEST(MediaFilePopulateFromText, MalformedTemplates)
{
    MediaFile handle{};
    handle.type = kMediaFileTypeMP4; // never reached: every case fails while reading the template
    Regex* regex = nullptr;
    // The pattern matches "A - B" with two captures, so the failures below come from the template
    // and not from the subject.
    ASSERT_EQ(RegexCreate("^(.*) - (.*)$", 0, &regex), 0);
    // The statuses tell two kinds of error apart. A known letter with a missing "=" or value, or
    // with an unclosed quote, is a format error. A letter that cannot be assigned, or a lone "%",
    // is a parameter error. In "junk %A=$1" the leading text is passed over and the letter is what
    // fails.
    const struct {
        const char* templ;
        OSStatus status;
    } cases[] = {
        {"%a$1", kFormatErr},      {"%l=\"$1", kFormatErr}, {"%l=\"", kFormatErr}, {"%a=", kFormatErr},
        {"%q=$1", kParamErr},      {"%o=$1", kParamErr},    {"%%=$1", kParamErr},  {"%", kParamErr},
        {"junk %A=$1", kParamErr}, {"%a", kFormatErr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaFilePopulateFromText(&handle, "A - B", -1, regex, c.templ, kMediaFileMergeOverwrite), c.status)
            << c.templ;
    // A template without any "%" assigns nothing and succeeds, whether it is empty or plain text.
    EXPECT_EQ(MediaFilePopulateFromText(&handle, "A - B", -1, regex, "", kMediaFileMergeOverwrite), 0);
    EXPECT_EQ(MediaFilePopulateFromText(&handle, "A - B", -1, regex, "no assignments", 0), 0);
    EXPECT_EQ(MediaFilePopulateFromText(nullptr, "A - B", -1, regex, "%a=$1", 0), kParamErr);
    EXPECT_EQ(MediaFilePopulateFromText(&handle, nullptr, -1, regex, "%a=$1", 0), kParamErr);
    EXPECT_EQ(MediaFilePopulateFromText(&handle, "A - B", -1, nullptr, "%a=$1", 0), kParamErr);
    // A length of -1 means the subject runs to its terminator. Other negative lengths are refused.
    EXPECT_EQ(MediaFilePopulateFromText(&handle, "A - B", -2, regex, "%a=$1", 0), kParamErr);
    RegexRelease(regex);

    // This variant compiles the pattern itself, so a bad pattern is reported as a format error and
    // a null one as a parameter error.
    EXPECT_EQ(MediaFilePopulateFromTextSimple(&handle, "A - B", -1, "(", 0, "%a=$1", 0), kFormatErr);
    EXPECT_EQ(MediaFilePopulateFromTextSimple(&handle, "A - B", -1, nullptr, 0, "%a=$1", 0), kParamErr);
}

// The handles are filled in by hand and have no file behind them. The cases are therefore limited
// to calls that end before a field would be written.
TEST(MediaFilePopulateFromParentFolders, ArgumentChecks)
{
    MediaFile noPath{};
    noPath.type = kMediaFileTypeMP4;
    MediaFile withPath{};
    withPath.type = kMediaFileTypeMP4;
    // A writable array rather than a literal, because the handle's path member is not a pointer to
    // const.
    char path[] = "/Music/Artist/Album/01.m4a";
    withPath.path = path;
    EXPECT_EQ(MediaFilePopulateFromParentFolders(nullptr, 0, "l"), kParamErr);
    EXPECT_EQ(MediaFilePopulateFromParentFolders(&withPath, 0, nullptr), kParamErr);
    // Bit 2 is not a valid merge option, either alone or combined with bit 1.
    EXPECT_EQ(MediaFilePopulateFromParentFolders(&withPath, 2, "l"), kFlagErr);
    EXPECT_EQ(MediaFilePopulateFromParentFolders(&withPath, 3, "l"), kFlagErr);
    EXPECT_EQ(MediaFilePopulateFromParentFolders(&noPath, 0, "l"), kPathErr);
    EXPECT_EQ(MediaFilePopulateFromParentFolders(&withPath, 0, ""), 0);
    EXPECT_EQ(MediaFilePopulateFromParentFolders(&withPath, 0, "---"), 0) << "only skipped levels";
    EXPECT_EQ(MediaFilePopulateFromParentFolders(&withPath, 0, "q"), kParamErr);
    // The dash skips one level, and the letter after it is still checked.
    EXPECT_EQ(MediaFilePopulateFromParentFolders(&withPath, 0, "-o"), kParamErr);
    // Four dashes skip Album, Artist, Music and the root, so "l" asks for a fifth level that the
    // path does not have. This is the same limit as "%5" in the expansion table.
    EXPECT_EQ(MediaFilePopulateFromParentFolders(&withPath, 0, "----l"), kNotFoundErr) << "beyond the root";
}

// ---------------------------------------------------------------------------
// Populating real files

struct FormatCase {
    const char* fixture;
    // Without a dot. It names the copies, goes into the file name pattern of one test and serves
    // as the test suffix, so each row needs a different one.
    const char* extension;
    const char* trackNumber; // what the fixture holds; NULL for none
    const char* totalTracks;
    // An empty string where the fixture has no track fields: both values are dropped, and the
    // slash between them goes too.
    const char* paddedTrack; // "%#/%$" under kMediaFileExpressionTrackTwoDigits with empty fields dropped
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.fixture;
}

// Runs the same tests against one fixture per format. Tests work on a copy in a temporary
// directory, so they may write to the file and choose its folder names, which matter to the parent
// folder tests.
class PopulateFileTest : public testing::TestWithParam<FormatCase>
{
  protected:
    // Copies the fixture to dir/<relative> and opens it; skips when the format
    // cannot be opened in this build.
    MediaFileRef OpenCopy(const std::string& relative)
    {
        fs::path target = dir_.path() / relative;
        // The relative path may bring folders of its own, such as "Artist/Misc/Album", and they
        // have to exist before the fixture is copied in.
        fs::create_directories(target.parent_path());
        fs::path copy = CopyFixture(GetParam().fixture, target.parent_path(), target.filename().string());
        // A non-fatal check, because the fatal ones return without a value and cannot be used in a
        // function that returns a handle.
        EXPECT_FALSE(copy.empty());
        MediaFileRef ref = nullptr;
        OSStatus err = MediaFileOpen(copy.c_str(), &ref);
        if (err == kUnsupportedErr)
            return nullptr;
        EXPECT_EQ(err, 0) << copy;
        return ref;
    }

    // Turns a field into a string for comparison. Errors and null both become "<absent>", which
    // keeps a missing field distinct from one that holds empty text.
    static std::string Read(MediaFileRef ref, MediaFileDataID id)
    {
        char* text = nullptr;
        if (MediaFileCopyString(ref, id, &text) != 0 || !text)
            return "<absent>";
        std::string s = text;
        free(text);
        return s;
    }

    std::string Name(const std::string& stem) const { return stem + "." + GetParam().extension; }

    void SetUp() override
    {
        SKIP_WITHOUT_FIXTURE(GetParam().fixture);
        ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    }
    void TearDown() override { MediaFileUtilitiesFinalize(); }

    TempDir dir_;
};

// A macro rather than a function because the skip has to return from the test body itself. It also
// declares the handle in the caller's scope, so it cannot be wrapped in a block.
#define OPEN_OR_SKIP(ref, relative)                                                                                    \
    MediaFileRef ref = OpenCopy(relative);                                                                             \
    if (!ref)                                                                                                          \
        GTEST_SKIP() << GetParam().extension << " files do not open in this build yet";

TEST_P(PopulateFileTest, FromFileNameSetsArtistAndTitle)
{
    std::string name = Name("New Artist - New Title");
    OPEN_OR_SKIP(ref, name);
    // For the mp3 row this is "^(.*) - (.*)\.mp3$", so "New Artist - New Title.mp3" gives the two
    // names as captures and leaves the extension out of the title.
    std::string pattern = std::string("^(.*) - (.*)\\.") + GetParam().extension + "$";
    ASSERT_EQ(MediaFilePopulateFromTextSimple(ref, name.c_str(), -1, pattern.c_str(), 0, "%a=$1 %t=$2",
                                              kMediaFileMergeOverwrite),
              0);
    EXPECT_EQ(Read(ref, kMediaFileDataIDArtist), "New Artist");
    EXPECT_EQ(Read(ref, kMediaFileDataIDTitle), "New Title");

    // Written to the file and read back.
    ASSERT_EQ(MediaFileUpdate(ref, kMediaFileUpdateID3v23), 0);
    // Copied into a string before the handle is closed, since the path is needed again to reopen
    // the file.
    std::string path = MediaFileGetPath(ref);
    ASSERT_EQ(MediaFileClose(ref), 0);
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
    EXPECT_EQ(Read(ref, kMediaFileDataIDArtist), "New Artist");
    EXPECT_EQ(Read(ref, kMediaFileDataIDTitle), "New Title");
    MediaFileClose(ref);
}

TEST_P(PopulateFileTest, TemplateValuesQuotingMergingAndFailures)
{
    OPEN_OR_SKIP(ref, Name("song"));
    const char* text = "Band - Tune";
    const char* pattern = "^(\\w+) - (\\w+)$";
    // Gives the title a value that the run without the overwrite bit must leave alone.
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "Kept"), 0);

    // A quoted value holds blanks; a quoted value may end the template.
    ASSERT_EQ(MediaFilePopulateFromTextSimple(ref, text, -1, pattern, 0, "%l=\"$1 Live\" %c=\"$2 by $1\"",
                                              kMediaFileMergeOverwrite),
              0);
    EXPECT_EQ(Read(ref, kMediaFileDataIDAlbum), "Band Live");
    EXPECT_EQ(Read(ref, kMediaFileDataIDComposer), "Tune by Band");

    // Without the overwrite bit only empty fields are filled.
    ASSERT_EQ(MediaFilePopulateFromTextSimple(ref, text, -1, pattern, 0, "%t=$2 %m=$1", 0), 0);
    // The title was already filled and is kept, while the comment was still empty and takes the
    // first capture, in the same call.
    EXPECT_EQ(Read(ref, kMediaFileDataIDTitle), "Kept");
    EXPECT_EQ(Read(ref, kMediaFileDataIDComment), "Band");

    // No match: the value is built without captures.
    ASSERT_EQ(
        MediaFilePopulateFromTextSimple(ref, "nothing here", -1, pattern, 0, "%g=Plain$1", kMediaFileMergeOverwrite),
        0);
    // "$1" expands to nothing when the pattern does not match, so the literal part "Plain" is
    // written on its own. A failed match is not an error.
    EXPECT_EQ(Read(ref, kMediaFileDataIDGenre), "Plain");

    // Case-insensitive matching.
    ASSERT_EQ(MediaFilePopulateFromTextSimple(ref, "BAND - x", -1, "^(band) - ", kRegexOptionCaseless, "%a=$1",
                                              kMediaFileMergeOverwrite),
              0);
    // The capture keeps the letter case of the subject, not that of the pattern.
    EXPECT_EQ(Read(ref, kMediaFileDataIDArtist), "BAND");

    // The length limits the subject.
    ASSERT_EQ(
        MediaFilePopulateFromTextSimple(ref, "Band - Tune.bak", 11, pattern, 0, "%t=$2", kMediaFileMergeOverwrite), 0);
    // 11 is the length of "Band - Tune". Without the limit the pattern, which is anchored at the
    // end, would not match because of ".bak".
    EXPECT_EQ(Read(ref, kMediaFileDataIDTitle), "Tune");

    // The walk stops at the first failure; fields set before it stay set.
    EXPECT_EQ(MediaFilePopulateFromTextSimple(ref, "One - Two", -1, pattern, 0, "%a=$1 %q=$2 %t=$2",
                                              kMediaFileMergeOverwrite),
              kParamErr);
    EXPECT_EQ(Read(ref, kMediaFileDataIDArtist), "One");
    // "%t" comes after the refused "%q", so it was not reached and the title did not become "Two".
    EXPECT_EQ(Read(ref, kMediaFileDataIDTitle), "Tune");

    // A malformed replacement template and bad merge options pass their status through.
    EXPECT_EQ(MediaFilePopulateFromTextSimple(ref, text, -1, pattern, 0, "%t=$x", kMediaFileMergeOverwrite),
              kMalformedErr);
    EXPECT_EQ(MediaFilePopulateFromTextSimple(ref, text, -1, pattern, 0, "%t=$1", 4), kFlagErr);
    MediaFileClose(ref);
}

TEST_P(PopulateFileTest, SubjectThatIsNotUTF8)
{
    OPEN_OR_SKIP(ref, Name("song"));
    // A Linux file name may hold any bytes; matching must stay well defined.
    const char name[] = "\xFF\xFE\xC3 - Tune\x80.x";
    // The pattern is not anchored, so it can match in the middle of the name. The capture stops at
    // the byte after "Tune", which is not a word character.
    EXPECT_EQ(MediaFilePopulateFromTextSimple(ref, name, -1, " - (\\w+)", 0, "%t=$1", kMediaFileMergeOverwrite), 0);
    EXPECT_EQ(Read(ref, kMediaFileDataIDTitle), "Tune");
    // "." matches no invalid byte, so this pattern does not match at all.
    EXPECT_EQ(MediaFilePopulateFromTextSimple(ref, name, -1, "^(.*)$", 0, "%l=x$1", kMediaFileMergeOverwrite), 0);
    EXPECT_EQ(Read(ref, kMediaFileDataIDAlbum), "x");
    MediaFileClose(ref);
}

TEST_P(PopulateFileTest, FromParentFolders)
{
    OPEN_OR_SKIP(ref, "Artist/Misc/Album/" + Name("01"));
    // Letters are applied from the nearest folder upwards: "l" takes Album, the dash skips Misc
    // and "a" takes Artist.
    ASSERT_EQ(MediaFilePopulateFromParentFolders(ref, kMediaFileMergeOverwrite, "l-a"), 0);
    EXPECT_EQ(Read(ref, kMediaFileDataIDAlbum), "Album");
    EXPECT_EQ(Read(ref, kMediaFileDataIDArtist), "Artist");

    // Without the overwrite bit filled fields stay.
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDAlbum, "Mine"), 0);
    ASSERT_EQ(MediaFilePopulateFromParentFolders(ref, 0, "l"), 0);
    EXPECT_EQ(Read(ref, kMediaFileDataIDAlbum), "Mine");

    // A level the path does not have stops the walk after the earlier fields.
    std::string deep(64, '-');
    // The first dash skips Album and "g" takes Misc. The 64 dashes then climb far past the root,
    // however deep the temporary directory lies, before "c" is reached.
    EXPECT_EQ(MediaFilePopulateFromParentFolders(ref, kMediaFileMergeOverwrite, ("-g" + deep + "c").c_str()),
              kNotFoundErr);
    EXPECT_EQ(Read(ref, kMediaFileDataIDGenre), "Misc");
    MediaFileClose(ref);
}

TEST_P(PopulateFileTest, YearFromFolderName)
{
    OPEN_OR_SKIP(ref, "1994 Live/" + Name("01"));
    // The result is ignored because not all formats need to support the removal. The check below
    // runs just when the year is really gone.
    MediaFileRemoveData(ref, kMediaFileDataIDYear); // where the format can remove it
    if (MediaFileCopyString(ref, kMediaFileDataIDYear, nullptr) != 0) {
        ASSERT_EQ(MediaFilePopulateFromParentFolders(ref, 0, "y"), 0);
        EXPECT_EQ(Read(ref, kMediaFileDataIDYear), "1994") << "an absent year is filled";
    }
    // Sets a known year for all formats, so the next two calls show both sides of the overwrite
    // bit on the same field.
    ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDYear, 2001), 0);
    ASSERT_EQ(MediaFilePopulateFromParentFolders(ref, 0, "y"), 0);
    EXPECT_EQ(Read(ref, kMediaFileDataIDYear), "2001") << "a filled year stays";
    ASSERT_EQ(MediaFilePopulateFromParentFolders(ref, kMediaFileMergeOverwrite, "y"), 0);
    EXPECT_EQ(Read(ref, kMediaFileDataIDYear), "1994") << "the folder's leading number";
    MediaFileClose(ref);
}

TEST_P(PopulateFileTest, RecordFromFile)
{
    // The stem has a dot of its own, which shows that the clean file name loses just the last
    // extension: "Song.Name.mp3" becomes "Song.Name".
    OPEN_OR_SKIP(ref, "Artist Folder/" + Name("Song.Name"));
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDArtist, "The Artist"), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "Title"), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDAlbum, ""), 0);
    ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDYear, 1999), 0);

    MediaFileExpressionData data;
    ASSERT_EQ(MediaFileExpressionDataInitForFile(&data, ref), 0);
    // No constant-strings bit: the record owns copies of the file's texts, and the release at the
    // end has to free them.
    EXPECT_EQ(data.options, 0u);
    EXPECT_STREQ(data.artist, "The Artist");
    EXPECT_STREQ(data.title, "Title");
    EXPECT_STREQ(data.year, "1999");
    EXPECT_STREQ(data.filePath, MediaFileGetPath(ref));
    EXPECT_EQ(std::string(data.filename), Name("Song.Name"));
    EXPECT_STREQ(data.filenameClean, "Song.Name");
    EXPECT_EQ(data.time, nullptr);
    EXPECT_EQ(data.size, nullptr);
    EXPECT_EQ(data.replacement, nullptr);
    const uint32_t expected = kMediaFileExpressionFieldArtist | kMediaFileExpressionFieldTitle |
                              kMediaFileExpressionFieldYear | kMediaFileExpressionFieldFilePath |
                              kMediaFileExpressionFieldFilename | kMediaFileExpressionFieldFilenameClean;
    // Compared through the mask because the fixture may bring further tags, such as track numbers,
    // that set bits of their own.
    EXPECT_EQ(data.usedFields & expected, expected);
    EXPECT_FALSE(data.usedFields & (kMediaFileExpressionFieldTime | kMediaFileExpressionFieldSize));

    // A plain assignment is fine here because the options were zero. Setting the constant-strings
    // bit would make the release leak the owned texts.
    data.options =
        kMediaFileExpressionTrackTwoDigits | kMediaFileExpressionMoveArticles | kMediaFileExpressionDropEmptyFields;
    char* text = nullptr;
    // "%1" gives "Artist Folder" and "The Artist" becomes "Artist, The". The empty album
    // disappears together with the " - " before it, so the slash and the title follow directly.
    ASSERT_EQ(MediaFileExpressionParse("%1/%a - %l/%t (%y)", &data, &text), 0);
    EXPECT_STREQ(text, "Artist Folder/Artist, The/Title (1999)");
    free(text);

    // The track fields the file brought along.
    const FormatCase& format = GetParam();
    for (auto [got, want] :
         {std::pair{data.trackNumber, format.trackNumber}, std::pair{data.totalTracks, format.totalTracks}}) {
        if (want)
            EXPECT_STREQ(got, want);
        else
            EXPECT_EQ(got, nullptr);
    }
    // Uses the options set above: "2" and "10" give "02/10", and a file without track fields gives
    // an empty string.
    ASSERT_EQ(MediaFileExpressionParse("%#/%$", &data, &text), 0);
    EXPECT_STREQ(text, format.paddedTrack);
    free(text);
    MediaFileExpressionDataRelease(&data); // owned texts: freed
    MediaFileClose(ref);
}

const FormatCase kFormats[] = {
    {"peer-corpus/no-tags.m4a", "m4a", nullptr, nullptr, ""},
    {"peer-corpus/silence-44-s.mp3", "mp3", "2", "10", "02/10"},
    {"peer-corpus/silence-44-s.flac", "flac", "2", "10", "02/10"}, // tracknumber=02/10
};

INSTANTIATE_TEST_SUITE_P(Formats, PopulateFileTest, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.extension);
                         });

// ---------------------------------------------------------------------------
// The example file

TEST(MediaFileCreateExample, HoldsTheExampleValues)
{
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileCreateExample(&ref);
    if (err == kUnsupportedErr)
        GTEST_SKIP() << "MP3 fields are not available in this build yet";
    ASSERT_EQ(err, 0);
    MediaFileType type = 0;
    MediaFileGetType(ref, &type);
    EXPECT_EQ(type, kMediaFileTypeMP3);

    MediaFileExpressionData examples;
    MediaFileExpressionDataInitExamples(&examples);
    MediaFileExpressionData data;
    // Reads the fields back through the handle, so the test covers the values stored in the
    // example file and not just the constant record.
    ASSERT_EQ(MediaFileExpressionDataInitForFile(&data, ref), 0);
    const struct {
        const char* got;
        const char* want;
        // Names the field in failure messages, since the loop below would otherwise report the
        // same source line for all of them.
        const char* field;
    } fields[] = {
        {data.album, examples.album, "album"},
        {data.artist, examples.artist, "artist"},
        {data.bpm, examples.bpm, "bpm"},
        {data.comment, examples.comment, "comment"},
        {data.composer, examples.composer, "composer"},
        {data.diskNumber, examples.diskNumber, "diskNumber"},
        {data.encoder, examples.encoder, "encoder"},
        {data.genre, examples.genre, "genre"},
        {data.grouping, examples.grouping, "grouping"},
        {data.title, examples.title, "title"},
        {data.totalDisks, examples.totalDisks, "totalDisks"},
        {data.totalTracks, examples.totalTracks, "totalTracks"},
        {data.trackNumber, examples.trackNumber, "trackNumber"},
        {data.year, examples.year, "year"},
        {data.isrc, examples.isrc, "isrc"},
        {data.description, examples.description, "description"},
        {data.albumArtist, examples.albumArtist, "albumArtist"},
        {data.filePath, examples.filePath, "filePath"},
        {data.filename, examples.filename, "filename"},
        {data.filenameClean, examples.filenameClean, "filenameClean"},
    };
    for (const auto& f : fields) {
        ASSERT_NE(f.got, nullptr) << f.field;
        EXPECT_STREQ(f.got, f.want) << f.field;
    }
    // Just this record needs releasing, as it owns its texts. The examples record points at
    // constants.
    MediaFileExpressionDataRelease(&data);
    EXPECT_EQ(MediaFileClose(ref), 0);
    EXPECT_EQ(MediaFileCreateExample(nullptr), kParamErr);
}

} // namespace
