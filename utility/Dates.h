// Dates and times: calendar arithmetic on date-time records, the clock of
// seconds since 1904 and its conversions to the Unix, NTP, AppleSingle and UTC
// time scales, short text forms of dates and durations, processor-time
// stopwatches, and a reader of RFC 822 date texts.
//
// The clock counts unsigned 32-bit seconds since 1904-01-01 00:00 local time;
// all arithmetic on it wraps modulo 2^32. The calendar is our own proleptic
// Gregorian one on that epoch. The current time comes from clock_gettime, and
// the local offset from GMT from the C library's tm_gmtoff for the current
// moment in the zone that TZ names (re-read on every call).
#pragma once

#include <cstdint>

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// A calendar date and time. dayOfWeek is 1 (Sunday) to 7 (Saturday).
struct DateTimeRec {
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t dayOfWeek;
};

// Seconds since 1904-01-01 00:00 as a signed 64-bit count.
typedef int64_t LongDateTime;

// The long form of a date: era 0 for dates from year 1 on, 24-hour time with pm
// set from noon on, day of year from 1, week of year from 1 (weeks begin on
// Sunday; week 1 holds January 1).
struct LongDateRec {
    int16_t era;
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t dayOfWeek;
    int16_t dayOfYear;
    int16_t weekOfYear;
    int16_t pm;
    int16_t res1;
    int16_t res2;
    int16_t res3;
};

// A place: latitude and longitude, and a word whose low 24 bits are the signed
// offset of local time from GMT in seconds (east positive) and whose high byte
// is the daylight-saving byte. A record that is all zero has never been set and
// reads as 8 hours west of GMT. The functions below that take a location use
// the machine's own offset when given NULL.
struct MachineLocation {
    int32_t latitude;
    int32_t longitude;
    int32_t gmtDelta;
};

// ---------------------------------------------------------------------------
// The clock (stand-ins for the platform's date calls)
// ---------------------------------------------------------------------------

// The current local time as clock seconds.
void GetDateTime(uint32_t* outSeconds);
// The current local time as a record.
void GetTime(DateTimeRec* outDate);
// Clock seconds to a record, day of week included.
void SecondsToDate(uint32_t seconds, DateTimeRec* outDate);
// A record to clock seconds. Fields outside their ranges carry over as they
// would in arithmetic (31 April is 1 May, hour 25 is 1:00 the next day, month
// 13 is January of the next year); dayOfWeek is ignored.
void DateToSeconds(const DateTimeRec* date, uint32_t* outSeconds);
// A signed 64-bit count of seconds since 1904 to the long record.
void LongSecondsToDate(LongDateTime seconds, LongDateRec* outDate);

// Test hook: the current time as seconds since 1970-01-01 UTC. NULL restores
// the real clock. Returns the previous hook.
typedef int64_t (*CurrentUnixTimeProc)();
CurrentUnixTimeProc SetCurrentUnixTimeHook(CurrentUnixTimeProc proc);

// ---------------------------------------------------------------------------
// Calendar
// ---------------------------------------------------------------------------

// Days of each month, indexed by month (entries 0 and 13 are 0).
extern const uint16_t kDaysInAMonth[14];

Boolean IsLeapYear(int32_t year);
// 0 for a month outside 1 to 12.
int32_t CalcDaysInMonth(int32_t year, int32_t month);
// 1 for January 1.
int32_t CalcDayOfYear(int32_t year, int32_t month, int32_t day);
// 1 (Sunday) to 7.
int32_t CalcDayOfWeek(int32_t year, int32_t month, int32_t day);
// Days from one day of the week to the next given one, 0 to 6.
int32_t CalcDaysTillDayOfTheWeek(int32_t fromDay, int32_t toDay);
// Days from today (1 to 7) to the nearest day whose flag is set (flags[0] is
// Sunday), today counting as 0; -1 when no flag is set or today is out of range.
int32_t CalcDaysTillNearestDayOfTheWeek(int32_t today, const Boolean flags[7]);
// As above from now's day of the week, except that today is no candidate once
// now's time of day has reached the alarm's.
int32_t CalcDaysTillNearestDayOfTheWeekWithTime(const DateTimeRec* now, const DateTimeRec* alarm,
                                                const Boolean flags[7]);

// Normalises the record through clock seconds and fills its day of week.
void ValidateDateTime(DateTimeRec* date);
// Clamps in place: year 1920 to 2019, month 1 to 12, day to the month's days,
// hour 0 to 23, minute and second 0 to 59. The day of week is left alone.
void TruncateDateTime(DateTimeRec* date);
// Year to second equal (day of week ignored).
Boolean IsDateTimeEqual(const DateTimeRec* a, const DateTimeRec* b);
// Compared as clock seconds.
Boolean IsDateTimeBefore(const DateTimeRec* a, const DateTimeRec* b);
Boolean IsDateTimeAfter(const DateTimeRec* a, const DateTimeRec* b);
// Clock seconds of a minus those of b, modulo 2^32.
uint32_t DeltaDateTime(const DateTimeRec* a, const DateTimeRec* b);

// 0 becomes 12 (morning), 1 to 11 stay (morning), 12 stays (afternoon), 13 to
// 23 become 1 to 11 (afternoon). Returns true for an afternoon hour. An hour
// above 23 becomes 0xFFFF and *outIsAfternoon is not written.
Boolean Convert24HourTimeTo12Hour(uint16_t* ioHour, Boolean* outIsAfternoon);
// 12 in the morning becomes 0, 1 to 11 in the afternoon gain 12; an hour
// outside 1 to 12 becomes 0xFFFF.
void Convert12HourTimeTo24Hour(uint16_t* ioHour, Boolean isAfternoon);

// ---------------------------------------------------------------------------
// Current time, durations and text forms
// ---------------------------------------------------------------------------

int16_t GetCurrentYear();
int16_t GetCurrentMonth();
int16_t GetCurrentDay();
int16_t GetCurrentHour();
int16_t GetCurrentMinute();
int16_t GetCurrentSecond();
int16_t GetCurrentDayOfWeek();

// A duration split into whole days and the rest's hours, minutes and seconds.
void SecondsToTimeComponents(uint32_t seconds, uint32_t* outDays, uint32_t* outHours, uint32_t* outMinutes,
                             uint32_t* outSeconds);
// "1d 02h 03m 04s" with units, "1:02:03:04" without, into a Pascal string.
void SecondsToTimeComponentsString(uint32_t seconds, unsigned char* outText, Boolean withUnits);
// "2006-3-9", or with the time "2006-3-9 2:5:9 PM", into a Pascal string.
void DateTimeSecondsToString(uint32_t seconds, Boolean withTime, unsigned char* outText);

// The processor time used by this process, in ticks of kProcessorTicksPerSecond
// (an unsigned 32-bit count that wraps).
constexpr uint32_t kProcessorTicksPerSecond = 100;
uint32_t ProcessorTicks();
// ProcessorTicks() - start, in seconds and in milliseconds.
float ElapsedSeconds(uint32_t start);
float ElapsedMilliseconds(uint32_t start);

void DateTimeToLongDateTime(const DateTimeRec* date, LongDateRec* outDate);
void SecondsToLongDateTime(uint32_t seconds, LongDateRec* outDate);

// ---------------------------------------------------------------------------
// Time scales (all sums modulo 2^32)
// ---------------------------------------------------------------------------

constexpr uint32_t kMacToUnixEpochSeconds = 2082844800u;        // 1904 -> 1970
constexpr uint32_t kNTPToMacEpochSeconds = 126144000u;          // 1900 -> 1904 (four years of 365 days)
constexpr uint32_t kMacToAppleSingleEpochSeconds = 3029529600u; // 1904 -> 2000

// Local time kept: no zone adjustment.
uint32_t MacToUnixSeconds(uint32_t seconds);
uint32_t UnixToMacSeconds(uint32_t seconds);

// The offset of local time from GMT in seconds (east positive): the location's
// 24-bit field, -28800 for a location that was never set, the machine's own
// for NULL.
int32_t GetGMTDelta(const MachineLocation* location);
// The current time as seconds since 1970-01-01 UTC.
uint32_t GetUTCSeconds(const MachineLocation* location);

// Between local clock seconds and seconds since 1970-01-01 UTC.
uint32_t MacToUTCSeconds(uint32_t seconds, const MachineLocation* location);
uint32_t UTCToMacSeconds(uint32_t seconds, const MachineLocation* location);
// Between local clock seconds and NTP seconds (since 1900-01-01 UTC).
uint32_t MacToNTPSeconds(uint32_t seconds, const MachineLocation* location);
uint32_t NTPToMacSeconds(uint32_t seconds, const MachineLocation* location);
// Between local clock seconds and AppleSingle seconds (since 2000-01-01 UTC).
uint32_t MacToAppleSingleSeconds(uint32_t seconds, const MachineLocation* location);
uint32_t AppleSingleToMacSeconds(uint32_t seconds, const MachineLocation* location);
// The low 32 bits of the whole seconds less the AppleSingle distance and the
// offset; the fraction and the high 16 bits are ignored.
uint32_t UTCDateTimeToAppleSingleSeconds(UTCDateTime utc, const MachineLocation* location);
// seconds taken as signed, plus the AppleSingle distance and the offset, as
// 48-bit whole seconds; fraction 0.
void AppleSingleToUTCDateTime(uint32_t seconds, const MachineLocation* location, UTCDateTime* outUTC);

// ---------------------------------------------------------------------------
// RFC 822 dates
// ---------------------------------------------------------------------------

extern const char* const kRFC822DayStrings[7];
extern const char* const kRFC822MonthStrings[12];
struct RFC822Zone {
    const char* name;
    int32_t offset; // seconds from GMT, east positive
};
extern const RFC822Zone kRFC822Zones[10];

// "[Day,] DD Mon YYYY HH:MM[:SS] Zone", the zone a name of kRFC822Zones or
// "+hhmm"/"-hhmm". Returns the moment in UTC as clock seconds on the 1904
// scale, or 0 for a text it does not understand (a number with a digit count
// outside its range included). A length of 0 means the text runs to its NUL.
// outDate (may be NULL) receives the same moment.
uint32_t RFC822TextToDateTime(const char* text, uint32_t length, DateTimeRec* outDate);
