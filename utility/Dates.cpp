/*
 * Does calendar arithmetic and converts among several time scales, with 32-bit seconds since the
 * start of 1904 in local time as the common form. Broken-down dates are turned into seconds and
 * back through a day count, which also normalises fields that are out of range. The current time
 * starts at NowUnix, which asks a replaceable hook or the system clock, and then gets the zone
 * offset added. Most arithmetic on seconds is unsigned and wraps modulo 2^32. The last part parses
 * mail-style date text into the same seconds, reduced to GMT.
 */
#include "utility/Dates.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "utility/PascalStrings.h"
#include "utility/Text.h"

namespace
{

using namespace korvane::ascii;

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1904-01-01 to 1970-01-01.
constexpr int64_t kMacEpochDaysBeforeUnix = int64_t(kMacToUnixEpochSeconds) / kSecondsPerDay;
// Offset used for a location that was never set: eight hours west of GMT.
constexpr int32_t kUnsetLocationDelta = -28800;

// Null means the system clock is read. It is atomic so that the hook can be swapped while another
// thread asks for the time.
std::atomic<CurrentUnixTimeProc> gCurrentUnixTime{nullptr};

// Rounds toward minus infinity, where C++ division rounds toward zero: -1 / 7 is 0, but this gives
// -1. Dates before an epoch need that to land in the right day, year or era. b must not be zero.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// For a positive b the result lies in 0 to b - 1, even for negative a: FloorMod(-1, 7) is 6.
int64_t FloorMod(int64_t a, int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March here, so January and February belong to the year before. That
    // puts a leap day at the very end of the year, where it does not shift the other months.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Day of the March-based year, from 0. The months' lengths from March on follow a pattern that
    // 153 days per five months reproduces: April 1 gives (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The Gregorian calendar repeats every 400 years, or 146097 days; 719468 moves the origin from
    // 0000-03-01 to 1970-01-01. For 1970-01-01 itself, era 4 gives 584388 and doe is 135080, which
    // cancel it to 0.
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, working on the same March-based years and 400-year eras. The output
// pointers must not be null.
void CivilFromDays(int64_t z, int64_t* outYear, int64_t* outMonth, int64_t* outDay)
{
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out of doe so that dividing by 365 gives the year of the era. The three
    // corrections stand for the 4-year, 100-year and 400-year rules.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March, 0 to 11. For doy 306 this is 1532 / 153 = 10, which becomes January
    // below, and the year is then raised by one.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *outYear = yoe + era * 400 + (m <= 2);
    *outMonth = m;
    *outDay = d;
}

// 1 (Sunday) to 7 for a count of days since 1904-01-01, a Friday.
int16_t DayOfWeekFromMacDays(int64_t days)
{
    // Day 0 gives 5 + 1 = 6, a Friday. The floored remainder keeps days before 1904 within 1 to 7
    // as well.
    return int16_t(FloorMod(days + 5, 7) + 1);
}

int64_t NowUnix()
{
    if (CurrentUnixTimeProc proc = gCurrentUnixTime.load())
        return proc();
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}

// The zone's offset from GMT at the given moment, from the C library.
int32_t LocalOffsetAt(int64_t unixSeconds)
{
    tzset(); // pick up a changed TZ; localtime_r alone need not
    time_t t = time_t(unixSeconds);
    struct tm local;
    // A moment that the C library cannot convert is treated as GMT.
    if (!localtime_r(&t, &local))
        return 0;
    return int32_t(local.tm_gmtoff);
}

// Local wall-clock time on the 1904 scale. The offset is the one in force at that moment, daylight
// saving included, and the sum is reduced modulo 2^32.
uint32_t LocalClockSeconds(int64_t unixSeconds)
{
    return uint32_t(uint64_t(unixSeconds + int64_t(kMacToUnixEpochSeconds) + LocalOffsetAt(unixSeconds)));
}

// A null date gives 0, because DateToSeconds then returns without touching the result.
uint32_t ToSeconds(const DateTimeRec* date)
{
    uint32_t seconds = 0;
    DateToSeconds(date, &seconds);
    return seconds;
}

DateTimeRec CurrentDate()
{
    DateTimeRec date{};
    GetTime(&date);
    return date;
}

// Uses only the low 24 bits as a signed number and ignores the top byte: 0x00FF8F80 becomes
// -28800.
int32_t SignExtend24(int32_t word)
{
    uint32_t low = uint32_t(word) & 0x00FFFFFFu;
    return (low & 0x00800000u) ? int32_t(low | 0xFF000000u) : int32_t(low);
}

} // namespace

// ---------------------------------------------------------------------------
// The clock
// ---------------------------------------------------------------------------

CurrentUnixTimeProc SetCurrentUnixTimeHook(CurrentUnixTimeProc proc)
{
    // Returns the previous hook so that the caller can put it back; passing null goes back to the
    // system clock.
    return gCurrentUnixTime.exchange(proc);
}

void GetDateTime(uint32_t* outSeconds)
{
    if (outSeconds)
        *outSeconds = LocalClockSeconds(NowUnix());
}

void GetTime(DateTimeRec* outDate)
{
    uint32_t seconds = 0;
    GetDateTime(&seconds);
    SecondsToDate(seconds, outDate);
}

// The 32-bit range runs from 1904 into February 2040. A value of 86400 gives 1904-01-02 at
// midnight with dayOfWeek 7, a Saturday.
void SecondsToDate(uint32_t seconds, DateTimeRec* outDate)
{
    if (!outDate)
        return;
    const int64_t days = seconds / kSecondsPerDay;
    const int64_t rest = seconds % kSecondsPerDay;
    int64_t y, m, d;
    CivilFromDays(days - kMacEpochDaysBeforeUnix, &y, &m, &d);
    outDate->year = int16_t(y);
    outDate->month = int16_t(m);
    outDate->day = int16_t(d);
    outDate->hour = int16_t(rest / 3600);
    outDate->minute = int16_t(rest / 60 % 60);
    outDate->second = int16_t(rest % 60);
    outDate->dayOfWeek = DayOfWeekFromMacDays(days);
}

// Fields need not be in range, and dayOfWeek is ignored. Null arguments leave the output as it
// was.
void DateToSeconds(const DateTimeRec* date, uint32_t* outSeconds)
{
    if (!date || !outSeconds)
        return;
    // Carries surplus months into the year: month 13 is January of the next year, month 0 is
    // December of the year before.
    const int64_t monthIndex = int64_t(date->month) - 1;
    const int64_t year = int64_t(date->year) + FloorDiv(monthIndex, 12);
    const int64_t month = FloorMod(monthIndex, 12) + 1;
    // The day is added as a plain count from the first of the month, so January 32 becomes
    // February 1 and day 0 the last day of the month before.
    const int64_t days = DaysFromCivil(year, month, 1) + kMacEpochDaysBeforeUnix + (int64_t(date->day) - 1);
    const int64_t total =
        days * kSecondsPerDay + int64_t(date->hour) * 3600 + int64_t(date->minute) * 60 + int64_t(date->second);
    *outSeconds = uint32_t(uint64_t(total));
}

void LongSecondsToDate(LongDateTime seconds, LongDateRec* outDate)
{
    if (!outDate)
        return;
    // Floored because the count is signed: one second before 1904 is day -1 with 86399 seconds
    // left, not day 0 with a negative rest.
    const int64_t days = FloorDiv(seconds, kSecondsPerDay);
    const int64_t rest = seconds - days * kSecondsPerDay;
    int64_t y, m, d;
    CivilFromDays(days - kMacEpochDaysBeforeUnix, &y, &m, &d);
    // Clears the fields that are not set below.
    std::memset(outDate, 0, sizeof *outDate);
    outDate->era = y >= 1 ? 0 : -1;
    outDate->year = int16_t(y);
    outDate->month = int16_t(m);
    outDate->day = int16_t(d);
    outDate->hour = int16_t(rest / 3600);
    outDate->minute = int16_t(rest / 60 % 60);
    outDate->second = int16_t(rest % 60);
    outDate->dayOfWeek = DayOfWeekFromMacDays(days);
    const int32_t dayOfYear = CalcDayOfYear(int32_t(y), int32_t(m), int32_t(d));
    outDate->dayOfYear = int16_t(dayOfYear);
    const int64_t january1 = DayOfWeekFromMacDays(days - (dayOfYear - 1)) - 1; // 0 Sunday
    // Weeks start on Sunday and week 1 is the one holding January 1. In 1904, which began on a
    // Friday, january1 is 5: January 2 gives (1 + 5) / 7 + 1 = 1 and Sunday, January 3 gives 2.
    outDate->weekOfYear = int16_t((dayOfYear - 1 + january1) / 7 + 1);
    outDate->pm = outDate->hour >= 12 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Calendar
// ---------------------------------------------------------------------------

const uint16_t kDaysInAMonth[14] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};

Boolean IsLeapYear(int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The table is indexed from 1, so the month is checked first; one outside 1 to 12 gives 0.
int32_t CalcDaysInMonth(int32_t year, int32_t month)
{
    if (month < 1 || month > 12)
        return 0;
    return kDaysInAMonth[month] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
}

int32_t CalcDayOfYear(int32_t year, int32_t month, int32_t day)
{
    int32_t dayOfYear = 31 * (month - 1) + day;
    if (month >= 3) {
        // Starts from 31 days for each past month and takes back what the shorter ones lack. For
        // March 1, 62 + 1 - (12 + 23) / 10 = 60, which is 31 + 28 + 1. Leap years add the one day.
        dayOfYear -= (4 * month + 23) / 10;
        if (IsLeapYear(year))
            dayOfYear += 1;
    }
    return dayOfYear;
}

// Lets ValidateDateTime fill in the weekday, 1 for Sunday to 7. The date passes through 32-bit
// seconds, so it should lie between 1904 and early 2040.
int32_t CalcDayOfWeek(int32_t year, int32_t month, int32_t day)
{
    DateTimeRec date{int16_t(year), int16_t(month), int16_t(day), 0, 0, 0, 0};
    ValidateDateTime(&date);
    return date.dayOfWeek;
}

int32_t CalcDaysTillDayOfTheWeek(int32_t fromDay, int32_t toDay)
{
    // From Friday (6) to Monday (2) the difference is -4, which the floored remainder turns into
    // 3. The same day gives 0.
    return int32_t(FloorMod(int64_t(toDay) - fromDay, 7));
}

// flags[0] is Sunday, matching day number 1. Today itself counts, with result 0; no flag set, a
// null table or a bad day number gives -1.
int32_t CalcDaysTillNearestDayOfTheWeek(int32_t today, const Boolean flags[7])
{
    if (!flags || today < 1 || today > 7)
        return -1;
    for (int32_t days = 0; days < 7; ++days)
        if (flags[(today - 1 + days) % 7])
            return days;
    return -1;
}

int32_t CalcDaysTillNearestDayOfTheWeekWithTime(const DateTimeRec* now, const DateTimeRec* alarm,
                                                const Boolean flags[7])
{
    if (!now || !alarm || !flags)
        return -1;
    // The stored weekday is used when it is plausible and worked out from the date otherwise. Only
    // the time of day is taken from alarm.
    int32_t today = now->dayOfWeek;
    if (today < 1 || today > 7)
        today = CalcDayOfWeek(now->year, now->month, now->day);
    const int32_t nowTime = now->hour * 3600 + now->minute * 60 + now->second;
    const int32_t alarmTime = alarm->hour * 3600 + alarm->minute * 60 + alarm->second;
    // Today is a candidate only while the alarm time is still ahead; an alarm at exactly the
    // present second counts as passed.
    const int32_t first = nowTime < alarmTime ? 0 : 1;
    for (int32_t days = first; days < 7; ++days)
        if (flags[(today - 1 + days) % 7])
            return days;
    return -1;
}

void ValidateDateTime(DateTimeRec* date)
{
    if (!date)
        return;
    // The round trip carries surplus fields over, so April 31 becomes May 1, and sets dayOfWeek to
    // match. Reading and writing the same record works because the seconds are computed before
    // anything is stored.
    SecondsToDate(ToSeconds(date), date);
}

// Forces each field into its own range instead of carrying over as ValidateDateTime does.
// dayOfWeek is left alone.
void TruncateDateTime(DateTimeRec* date)
{
    if (!date)
        return;
    auto clamp = [](int16_t value, int16_t low, int16_t high) -> int16_t {
        return value < low ? low : (value > high ? high : value);
    };
    date->year = clamp(date->year, 1920, 2019);
    date->month = clamp(date->month, 1, 12);
    // Must follow the year and month clamps, since the highest day depends on both: February 30 in
    // 2019 becomes February 28.
    date->day = clamp(date->day, 1, int16_t(CalcDaysInMonth(date->year, date->month)));
    date->hour = clamp(date->hour, 0, 23);
    date->minute = clamp(date->minute, 0, 59);
    date->second = clamp(date->second, 0, 59);
}

// Compares the fields as they stand, without normalising and without dayOfWeek, so April 31 and
// May 1 differ here. Neither pointer may be null.
Boolean IsDateTimeEqual(const DateTimeRec* a, const DateTimeRec* b)
{
    return a->year == b->year && a->month == b->month && a->day == b->day && a->hour == b->hour &&
           a->minute == b->minute && a->second == b->second;
}

// Comparing seconds, unlike comparing fields, normalises out-of-range values first. A null date
// counts as second 0.
Boolean IsDateTimeBefore(const DateTimeRec* a, const DateTimeRec* b)
{
    return ToSeconds(a) < ToSeconds(b);
}

Boolean IsDateTimeAfter(const DateTimeRec* a, const DateTimeRec* b)
{
    return ToSeconds(a) > ToSeconds(b);
}

uint32_t DeltaDateTime(const DateTimeRec* a, const DateTimeRec* b)
{
    // Unsigned, so when a is earlier than b the result wraps: one second earlier gives 0xFFFFFFFF.
    return ToSeconds(a) - ToSeconds(b);
}

// Hour 0 becomes 12 in the morning, 12 stays 12 in the afternoon and 13 becomes 1. An hour above
// 23 is replaced by 0xFFFF and leaves outIsAfternoon unset; the false returned then looks the same
// as morning.
Boolean Convert24HourTimeTo12Hour(uint16_t* ioHour, Boolean* outIsAfternoon)
{
    if (!ioHour)
        return false;
    const uint16_t hour = *ioHour;
    if (hour > 23) {
        *ioHour = 0xFFFF;
        return false;
    }
    const Boolean afternoon = hour >= 12;
    if (hour == 0)
        *ioHour = 12;
    else if (hour > 12)
        *ioHour = uint16_t(hour - 12);
    if (outIsAfternoon)
        *outIsAfternoon = afternoon;
    return afternoon;
}

// Twelve is the special case: 12 in the morning is 0 and 12 in the afternoon stays 12. Morning
// hours 1 to 11 need no change and match no branch.
void Convert12HourTimeTo24Hour(uint16_t* ioHour, Boolean isAfternoon)
{
    if (!ioHour)
        return;
    const uint16_t hour = *ioHour;
    if (hour < 1 || hour > 12)
        *ioHour = 0xFFFF;
    else if (hour == 12)
        *ioHour = isAfternoon ? 12 : 0;
    else if (isAfternoon)
        *ioHour = uint16_t(hour + 12);
}

// ---------------------------------------------------------------------------
// Current time, durations and text forms
// ---------------------------------------------------------------------------

int16_t GetCurrentYear()
{
    // This and the getters below read the clock anew on every call, so fields fetched one by one
    // may straddle a change of minute or day. GetTime gives a consistent set.
    return CurrentDate().year;
}

int16_t GetCurrentMonth()
{
    return CurrentDate().month;
}

int16_t GetCurrentDay()
{
    return CurrentDate().day;
}

int16_t GetCurrentHour()
{
    return CurrentDate().hour;
}

int16_t GetCurrentMinute()
{
    return CurrentDate().minute;
}

int16_t GetCurrentSecond()
{
    return CurrentDate().second;
}

int16_t GetCurrentDayOfWeek()
{
    return CurrentDate().dayOfWeek;
}

// Null outputs are skipped. 93784 seconds split into 1 day, 2 hours, 3 minutes and 4 seconds.
void SecondsToTimeComponents(uint32_t seconds, uint32_t* outDays, uint32_t* outHours, uint32_t* outMinutes,
                             uint32_t* outSeconds)
{
    if (outDays)
        *outDays = seconds / 86400;
    if (outHours)
        *outHours = seconds % 86400 / 3600;
    if (outMinutes)
        *outMinutes = seconds % 3600 / 60;
    if (outSeconds)
        *outSeconds = seconds % 60;
}

// For 93784 seconds the text is "1d 02h 03m 04s" with units and "1:02:03:04" without. The largest
// input needs 18 characters, plus the length byte of the Pascal string.
void SecondsToTimeComponentsString(uint32_t seconds, unsigned char* outText, Boolean withUnits)
{
    if (!outText)
        return;
    uint32_t days, hours, minutes, rest;
    SecondsToTimeComponents(seconds, &days, &hours, &minutes, &rest);
    char text[64];
    std::snprintf(text, sizeof text, withUnits ? "%ud %02uh %02um %02us" : "%u:%02u:%02u:%02u", days, hours, minutes,
                  rest);
    CopyCToPascalString(text, outText);
}

void DateTimeSecondsToString(uint32_t seconds, Boolean withTime, unsigned char* outText)
{
    if (!outText)
        return;
    DateTimeRec date;
    SecondsToDate(seconds, &date);
    char text[64];
    // n is the length of the date part, where the time is appended. The numbers are not padded:
    // second 0 with time reads "1904-1-1 12:0:0 AM".
    int n = std::snprintf(text, sizeof text, "%d-%d-%d", date.year, date.month, date.day);
    if (withTime) {
        uint16_t hour = uint16_t(date.hour);
        Boolean afternoon = Convert24HourTimeTo12Hour(&hour, nullptr);
        std::snprintf(text + n, sizeof text - size_t(n), " %u:%d:%d %s", unsigned(hour), date.minute, date.second,
                      afternoon ? "PM" : "AM");
    }
    CopyCToPascalString(text, outText);
}

// Counts processor time used by this process, not time passed, so waiting barely adds to it. A
// failing clock gives 0, and the 32-bit count wraps.
uint32_t ProcessorTicks()
{
    struct timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    const uint64_t ticks = uint64_t(ts.tv_sec) * kProcessorTicksPerSecond +
                           uint64_t(ts.tv_nsec) / (1000000000u / kProcessorTicksPerSecond);
    return uint32_t(ticks);
}

float ElapsedSeconds(uint32_t start)
{
    // The unsigned difference stays right across one wrap of the tick count.
    const uint32_t ticks = ProcessorTicks() - start;
    return float(double(ticks) / kProcessorTicksPerSecond);
}

float ElapsedMilliseconds(uint32_t start)
{
    // In floating point: ticks * 1000 would overflow 32 bits after 12 hours.
    const uint32_t ticks = ProcessorTicks() - start;
    return float(double(ticks) * 1000.0 / kProcessorTicksPerSecond);
}

// Adds era, day and week of the year and the afternoon flag to a plain date by going through
// seconds, which also normalises it. A null date leaves outDate untouched.
void DateTimeToLongDateTime(const DateTimeRec* date, LongDateRec* outDate)
{
    if (!date)
        return;
    LongSecondsToDate(LongDateTime(ToSeconds(date)), outDate);
}

void SecondsToLongDateTime(uint32_t seconds, LongDateRec* outDate)
{
    LongSecondsToDate(LongDateTime(seconds), outDate);
}

// ---------------------------------------------------------------------------
// Time scales
// ---------------------------------------------------------------------------

uint32_t MacToUnixSeconds(uint32_t seconds)
{
    return seconds - kMacToUnixEpochSeconds;
}

uint32_t UnixToMacSeconds(uint32_t seconds)
{
    // A plain change of epoch modulo 2^32, with no zone applied; it exactly undoes
    // MacToUnixSeconds.
    return seconds + kMacToUnixEpochSeconds;
}

int32_t GetGMTDelta(const MachineLocation* location)
{
    // The machine's zone is always known here (UTC when nothing else is set),
    // so its offset of 0 is never mistaken for a location that was never set.
    if (!location)
        return LocalOffsetAt(NowUnix());
    // A record with all three fields zero counts as never set and gets the default offset.
    if (location->latitude == 0 && location->longitude == 0 && location->gmtDelta == 0)
        return kUnsetLocationDelta;
    return SignExtend24(location->gmtDelta);
}

// Returns seconds since 1970 in GMT. With a location, the machine's local clock reading is taken
// as local time at that place, and that place's offset is removed instead of the machine's.
uint32_t GetUTCSeconds(const MachineLocation* location)
{
    const int64_t now = NowUnix();
    if (!location)
        return uint32_t(uint64_t(now)); // the local clock less its own offset
    return LocalClockSeconds(now) - kMacToUnixEpochSeconds - uint32_t(GetGMTDelta(location));
}

uint32_t MacToUTCSeconds(uint32_t seconds, const MachineLocation* location)
{
    // Local time is GMT plus the offset, so the offset is subtracted to reach GMT. As an unsigned
    // value, -28800 wraps and so adds 28800: local midnight at the start of 1970 gives 28800, or
    // 08:00 GMT. With a null location the offset is the present one, whatever moment is converted.
    return seconds - kMacToUnixEpochSeconds - uint32_t(GetGMTDelta(location));
}

uint32_t UTCToMacSeconds(uint32_t seconds, const MachineLocation* location)
{
    return seconds + kMacToUnixEpochSeconds + uint32_t(GetGMTDelta(location));
}

uint32_t MacToNTPSeconds(uint32_t seconds, const MachineLocation* location)
{
    // The NTP scale starts in 1900, before the 1904 epoch, so the epoch distance is added here and
    // subtracted on the way back.
    return seconds + kNTPToMacEpochSeconds - uint32_t(GetGMTDelta(location));
}

uint32_t NTPToMacSeconds(uint32_t seconds, const MachineLocation* location)
{
    return seconds - kNTPToMacEpochSeconds + uint32_t(GetGMTDelta(location));
}

uint32_t MacToAppleSingleSeconds(uint32_t seconds, const MachineLocation* location)
{
    // AppleSingle counts signed seconds from the start of 2000, so earlier moments come out as
    // negative numbers held in the unsigned result.
    return seconds - kMacToAppleSingleEpochSeconds - uint32_t(GetGMTDelta(location));
}

uint32_t AppleSingleToMacSeconds(uint32_t seconds, const MachineLocation* location)
{
    return seconds + kMacToAppleSingleEpochSeconds + uint32_t(GetGMTDelta(location));
}

uint32_t UTCDateTimeToAppleSingleSeconds(UTCDateTime utc, const MachineLocation* location)
{
    // Only lowSeconds takes part; highSeconds and fraction do not affect the result.
    return utc.lowSeconds - kMacToAppleSingleEpochSeconds - uint32_t(GetGMTDelta(location));
}

void AppleSingleToUTCDateTime(uint32_t seconds, const MachineLocation* location, UTCDateTime* outUTC)
{
    if (!outUTC)
        return;
    // The cast to int32_t makes 0xFFFFFFFF mean one second before 2000. The sum is kept in 64 bits
    // so that its upper part can go to highSeconds.
    const int64_t whole =
        int64_t(int32_t(seconds)) + int64_t(kMacToAppleSingleEpochSeconds) + int64_t(GetGMTDelta(location));
    outUTC->highSeconds = uint16_t(uint64_t(whole) >> 32);
    outUTC->lowSeconds = uint32_t(uint64_t(whole));
    outUTC->fraction = 0;
}

// ---------------------------------------------------------------------------
// RFC 822 dates
// ---------------------------------------------------------------------------

const char* const kRFC822DayStrings[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// Lower case is enough because MatchThree ignores case; the index plus 1 is the month number.
const char* const kRFC822MonthStrings[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
// Offsets are seconds east of GMT, so they are subtracted from a local time to get GMT.
const RFC822Zone kRFC822Zones[10] = {
    {"GMT", 0},         {"UT", 0},          {"EST", -5 * 3600}, {"EDT", -4 * 3600}, {"CST", -6 * 3600},
    {"CDT", -5 * 3600}, {"MST", -7 * 3600}, {"MDT", -6 * 3600}, {"PST", -8 * 3600}, {"PDT", -7 * 3600},
};

namespace
{

// A read position over text it does not own. The position stays at or below length, and Peek may
// be called only when AtEnd is false.
struct DateScanner {
    const uint8_t* text;
    uint32_t length;
    uint32_t at = 0;

    bool AtEnd() const { return at >= length; }
    uint8_t Peek() const { return text[at]; }
    void SkipWhite()
    {
        while (!AtEnd() && IsSpace(Peek()))
            ++at;
    }
    void SkipNonAlphanumerics()
    {
        while (!AtEnd() && !IsAlnum(Peek()))
            ++at;
    }
    // A run of digits whose count lies in [minDigits, maxDigits]; false otherwise.
    bool ReadNumber(uint32_t minDigits, uint32_t maxDigits, int32_t* outValue)
    {
        uint32_t digits = 0;
        int32_t value = 0;
        while (!AtEnd() && IsDigit(Peek())) {
            // Only the first nine digits are accumulated, which keeps value from overflowing;
            // further ones are still counted and skipped, and the length check then rejects the
            // run.
            if (digits < 9)
                value = value * 10 + (Peek() - '0');
            ++digits;
            ++at;
        }
        if (digits < minDigits || digits > maxDigits)
            return false;
        *outValue = value;
        return true;
    }
    // Index of the table's entry matching the next three bytes, ignoring case, or -1.
    int32_t MatchThree(const char* const* table, int32_t count) const
    {
        // Compares what is left before three bytes are looked at. The position does not move on a
        // match, so callers advance it themselves.
        if (length - at < 3)
            return -1;
        for (int32_t i = 0; i < count; ++i)
            if (TextCompare(text + at, 3, table[i], 3, 0) == 0)
                return i;
        return -1;
    }
};

} // namespace

// Returns seconds since 1904 in GMT, and outDate receives the same moment. "Tue, 1 Jan 2019
// 00:30:00 +0100" gives 2018-12-31 23:30:00. Unusable text returns 0 and leaves outDate untouched.
// A length of 0 means that text ends with a NUL.
uint32_t RFC822TextToDateTime(const char* text, uint32_t length, DateTimeRec* outDate)
{
    if (!text)
        return 0;
    if (length == 0)
        length = uint32_t(std::strlen(text));
    DateScanner s{reinterpret_cast<const uint8_t*>(text), length};

    // Day name, skipped with whatever follows it up to ','.
    s.SkipWhite();
    if (s.AtEnd())
        return 0;
    if (IsAlpha(s.Peek()) && s.MatchThree(kRFC822DayStrings, 7) >= 0) {
        s.at += 3;
        // Passes over the rest of a longer name such as "Tuesday". The day name is not checked
        // against the date.
        while (!s.AtEnd() && !IsSpace(s.Peek()) && s.Peek() != ',')
            ++s.at;
        s.SkipWhite();
        if (!s.AtEnd() && s.Peek() == ',')
            ++s.at;
    }

    DateTimeRec date{};
    int32_t value = 0;
    // Day of month.
    s.SkipNonAlphanumerics();
    if (!s.ReadNumber(1, 2, &value))
        return 0;
    date.day = int16_t(value);
    // Month.
    s.SkipNonAlphanumerics();
    const int32_t month = s.MatchThree(kRFC822MonthStrings, 12);
    if (month < 0)
        return 0;
    // Only three letters are consumed, so a month written out in full fails at the year, where a
    // digit is expected.
    s.at += 3;
    date.month = int16_t(month + 1);
    // Year; two-digit years 00-20 are 2000-2020, 21-99 are 1921-1999.
    s.SkipNonAlphanumerics();
    if (!s.ReadNumber(2, 4, &value))
        return 0;
    if (value <= 20)
        value += 2000;
    else if (value <= 99)
        value += 1900;
    date.year = int16_t(value);
    // Hour and minute.
    s.SkipNonAlphanumerics();
    if (!s.ReadNumber(1, 2, &value))
        return 0;
    date.hour = int16_t(value);
    s.SkipWhite();
    if (s.AtEnd() || s.Peek() != ':')
        return 0;
    ++s.at;
    s.SkipNonAlphanumerics();
    if (!s.ReadNumber(2, 2, &value))
        return 0;
    date.minute = int16_t(value);
    // Optional seconds.
    s.SkipWhite();
    if (!s.AtEnd() && s.Peek() == ':') {
        ++s.at;
        if (!s.ReadNumber(2, 2, &value))
            return 0;
        date.second = int16_t(value);
        s.SkipWhite();
    }
    // Zone.
    if (s.AtEnd())
        return 0;
    int32_t offset = 0;
    if (IsAlpha(s.Peek())) {
        // The zone name is compared with everything left in the text, not just with as many
        // letters as the name has.
        const uint32_t rest = s.length - s.at;
        bool found = false;
        for (const RFC822Zone& zone : kRFC822Zones) {
            if (TextCompare(s.text + s.at, rest, zone.name, uint32_t(std::strlen(zone.name)), 0) == 0) {
                offset = zone.offset;
                found = true;
                break;
            }
        }
        if (!found)
            return 0;
    } else if (s.Peek() == '+' || s.Peek() == '-') {
        const int32_t sign = s.Peek() == '-' ? -1 : 1;
        ++s.at;
        s.SkipWhite();
        s.SkipNonAlphanumerics();
        if (!s.ReadNumber(4, 4, &value))
            return 0;
        // The four digits are hours and minutes: "+0130" reads as 130, giving 1 * 3600 + 30 * 60 =
        // 5400 seconds.
        offset = sign * ((value / 100) * 3600 + (value % 100) * 60);
    } else {
        return 0;
    }

    uint32_t seconds = 0;
    DateToSeconds(&date, &seconds);
    // Turns the local time into GMT. A negative offset wraps as unsigned and so adds: "-0800"
    // moves the time eight hours later.
    seconds -= uint32_t(offset);
    if (outDate)
        SecondsToDate(seconds, outDate);
    return seconds;
}
