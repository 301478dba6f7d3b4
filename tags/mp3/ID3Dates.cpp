// The date frames across the ID3v2 versions: TDRC folded together from TYER, TDAT and TIME, and
// split into them.
#include "tags/mp3/ID3Dates.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "tags/mp3/MP3Fields.h"

namespace
{

// The text of the first frame of a code, empty when there is none.
std::string FrameText(const MP3Tag* tag, OSType code)
{
    char* text = nullptr;
    if (MP3CopyString(tag, code, &text) != kNoErr)
        return {};
    std::string s(text);
    free(text);
    return s;
}

bool LeadingDigits(const std::string& s, size_t n)
{
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

} // namespace

namespace korvane::mp3
{

V24Timestamp TimestampForV24(const MP3Tag* tag)
{
    V24Timestamp t;
    const bool hasTDRC = FindFrame(tag, MP3FrameCode("TDRC")) != nullptr;
    const std::string tdrc = FrameText(tag, MP3FrameCode("TDRC"));
    const std::string tyer = FrameText(tag, MP3FrameCode("TYER"));
    const std::string tdat = FrameText(tag, MP3FrameCode("TDAT"));
    const std::string time = FrameText(tag, MP3FrameCode("TIME"));
    if (hasTDRC && !LeadingDigits(tdrc, 4))
        return t; // a TDRC of no year: nothing to fold into
    if (tdrc.size() > 4) {
        // TDRC holds more than the year: what it holds of a date or a time stands for TDAT and TIME.
        t.foldsDate = tdrc.size() >= 10 && tdrc[4] == '-';
        t.foldsTime = tdrc.size() >= 16 && tdrc[10] == 'T';
        return t;
    }
    if (!hasTDRC && !LeadingDigits(tyer, 4))
        return t;
    t.text = hasTDRC ? tdrc : tyer.substr(0, 4);
    // Four digits, as other readers take them when they read a 2.3 tag. A TDAT belongs to
    // TYER's year: it is not folded into a TDRC of another year.
    const bool sameYear = !hasTDRC || !LeadingDigits(tyer, 4) || tyer.compare(0, 4, tdrc, 0, 4) == 0;
    if (sameYear && tdat.size() == 4 && LeadingDigits(tdat, 4)) {
        t.text += "-" + tdat.substr(2, 2) + "-" + tdat.substr(0, 2);
        t.foldsDate = true;
        if (time.size() == 4 && LeadingDigits(time, 4)) {
            t.text += "T" + time.substr(0, 2) + ":" + time.substr(2, 2);
            t.foldsTime = true;
        }
    }
    if (t.text == tdrc)
        t.text.clear();
    return t;
}

SplitDates SplitTimestamp(const MP3Tag* tag)
{
    SplitDates dates;
    const std::string tdrc = FrameText(tag, MP3FrameCode("TDRC"));
    if (!LeadingDigits(tdrc, 4))
        return dates;
    auto digitsAt = [&](std::initializer_list<size_t> at) {
        return std::all_of(at.begin(), at.end(),
                           [&](size_t i) { return i < tdrc.size() && tdrc[i] >= '0' && tdrc[i] <= '9'; });
    };
    // yyyy-MM-ddTHH:mm
    const bool hasMonth = digitsAt({5, 6}) && tdrc[4] == '-';
    const bool hasDay = hasMonth && digitsAt({8, 9}) && tdrc[7] == '-';
    const bool hasTime = hasDay && digitsAt({11, 12, 14, 15}) && tdrc[10] == 'T' && tdrc[13] == ':';
    const std::string year = tdrc.substr(0, 4);
    const std::string date = hasDay ? tdrc.substr(8, 2) + tdrc.substr(5, 2) : std::string();
    const std::string time = hasTime ? tdrc.substr(11, 2) + tdrc.substr(14, 2) : std::string();

    const std::string tyer = FrameText(tag, MP3FrameCode("TYER"));
    const std::string tdat = FrameText(tag, MP3FrameCode("TDAT"));
    const std::string tagTime = FrameText(tag, MP3FrameCode("TIME"));
    // A frame that holds the text already stays as it is.
    dates.year = year != tyer ? year : std::string();
    dates.date = date != tdat ? date : std::string();
    dates.time = time != tagTime ? time : std::string();

    // The date the tag's own TDAT and TIME belong to: TYER's year, TDAT's day and month.
    const bool dayAndMonth = tdat.size() == 4 && LeadingDigits(tdat, 4);
    const bool sameDate = (!LeadingDigits(tyer, 4) || tyer.compare(0, 4, year) == 0) &&
                          (!hasMonth || (dayAndMonth && tdat.compare(2, 2, tdrc, 5, 2) == 0)) &&
                          (!hasDay || (dayAndMonth && tdat.compare(0, 2, tdrc, 8, 2) == 0));
    dates.dropsDate = !hasDay && !sameDate && FindFrame(tag, MP3FrameCode("TDAT"));
    dates.dropsTime = !hasTime && !sameDate && FindFrame(tag, MP3FrameCode("TIME"));
    return dates;
}

OSStatus PutSplitTimestamp(MP3Tag* tag)
{
    const SplitDates dates = SplitTimestamp(tag);
    const struct {
        OSType code;
        const std::string& text;
        bool drops;
    } parts[] = {{MP3FrameCode("TYER"), dates.year, false},
                 {MP3FrameCode("TDAT"), dates.date, dates.dropsDate},
                 {MP3FrameCode("TIME"), dates.time, dates.dropsTime}};
    for (const auto& part : parts) {
        if (part.drops) {
            RemoveFrame(tag, FindFrame(tag, part.code));
        } else if (!part.text.empty()) {
            OSStatus err = MP3SetString(tag, part.code, part.text.c_str(), int32_t(part.text.size()));
            if (err)
                return err;
        }
    }
    return kNoErr;
}

} // namespace korvane::mp3
