// The date frames of a tag across the ID3v2 versions. ID3v2.4 holds the recording time in
// TDRC ("yyyy-MM-ddTHH:mm", cut after any part); ID3v2.3 and 2.2 hold the year in TYER (TYE),
// the date as "DDMM" in TDAT (TDA) and the time as "HHMM" in TIME (TIM). A tag in memory may
// hold both kinds (the year field writes TDRC and TYER); the year field reads TDRC first, and
// so do other readers. Writing a tag gives it the frames of the version written, all of one
// date.
#pragma once

#include <string>

#include "tags/mp3/MP3Tag.h"

namespace korvane::mp3
{

// The timestamp of a tag written as ID3v2.4, which has no year, date or time frames of its
// own: TDRC (its year from TYER where it has none), with the date of TDAT ("DDMM") and the
// time of TIME ("HHMM") folded in where TDRC holds no more than the year.
struct V24Timestamp {
    std::string text;       // TDRC's text; empty: the tag's TDRC stays as it is
    bool foldsDate = false; // TDAT is left out: its date is in TDRC
    bool foldsTime = false; // TIME is left out: its time is in TDRC
};
V24Timestamp TimestampForV24(const MP3Tag* tag);

// What a tag written as ID3v2.3 or 2.2 holds of a tag's TDRC: the year (TYER), the date as
// "DDMM" (TDAT) and the time as "HHMM" (TIME) it gives, in place of the tag's own frames; each
// empty where TDRC gives none or the tag's frame holds that text already. Where TDRC does not
// begin with a year, nothing changes. A TDAT or TIME of the tag that TDRC does not stand for is
// left out where it belongs to another date than TDRC's: where TYER holds another year, or,
// where TDRC has a month (or a day), TDAT another month (or day) or none (a time goes with its
// date).
struct SplitDates {
    std::string year, date, time;
    bool dropsDate = false; // the tag's TDAT is left out
    bool dropsTime = false; // the tag's TIME is left out
};
SplitDates SplitTimestamp(const MP3Tag* tag);

// Gives the tag itself the frames SplitTimestamp tells of: TYER, TDAT and TIME set from TDRC,
// and a TDAT or TIME of another date removed. TDRC stays.
OSStatus PutSplitTimestamp(MP3Tag* tag);

} // namespace korvane::mp3
