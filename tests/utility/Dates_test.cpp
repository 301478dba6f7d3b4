/*
 * Checks calendar arithmetic, date text, epoch conversions and RFC 822 parsing on times counted in
 * 32-bit seconds from 1904. Small helpers build a DateTimeRec, turn it into seconds or readable
 * text, and pack a MachineLocation, so that tests can be written as tables. Expected values are
 * written out or taken from the C library's gmtime_r and timegm. Tests that depend on the
 * machine's zone or a fixed time use ScopedTimeZone and ScopedClock, which change state shared by
 * the whole process and put the zone and the clock hook back when they go out of scope.
 */
#include "utility/Dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{

// Seconds from 1904-01-01 to 1970-01-01: 24107 days of 86400 seconds, or 2082844800.
constexpr uint32_t K = kMacToUnixEpochSeconds;

// Sets TZ for the life of the object and restores the previous value.
class ScopedTimeZone
{
  public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The value is copied before setenv, which may invalidate the pointer that getenv
        // returned. hadOld_ keeps an unset TZ apart from an empty one.
        const char* old = getenv("TZ");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool hadOld_ = false;
    std::string old_;
};

// Fixes the current time (seconds since 1970 UTC) for the life of the object.
int64_t gFixedUnixTime = 0;
// The hook captures nothing and reads the time through gFixedUnixTime, which is set before the
// hook goes in. That global is shared by all clocks and keeps its last value, so use one clock at
// a time.
class ScopedClock
{
  public:
    explicit ScopedClock(int64_t unixSeconds)
    {
        gFixedUnixTime = unixSeconds;
        previous_ = SetCurrentUnixTimeHook([]() -> int64_t { return gFixedUnixTime; });
    }
    ~ScopedClock() { SetCurrentUnixTimeHook(previous_); }

  private:
    CurrentUnixTimeProc previous_;
};

// Fields are not range-checked, since several tests pass values such as month 13 or minute -1. The
// casts are needed because braces do not allow narrowing from int. dayOfWeek stays 0.
DateTimeRec Rec(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return DateTimeRec{int16_t(y), int16_t(mo), int16_t(d), int16_t(h), int16_t(mi), int16_t(s), 0};
}

std::string Str(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// With a four-digit year the date and time take the first 19 characters, so tests with no weekday
// to compare cut the text with substr(0, 19).
std::string Fields(const DateTimeRec& r)
{
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d w%d", r.year, r.month, r.day, r.hour, r.minute, r.second,
             r.dayOfWeek);
    return text;
}

uint32_t Seconds(const DateTimeRec& r)
{
    uint32_t s = 0;
    DateToSeconds(&r, &s);
    return s;
}

// The low 24 bits hold the offset in seconds and the top byte holds dls. The mask matters for
// negative offsets: -18000 is 0xFFFFB9B0, whose sign bits would fill the top byte; masked, it is
// 0x00FFB9B0.
MachineLocation Location(int32_t delta, uint8_t dls = 0)
{
    return MachineLocation{0, 0, int32_t((uint32_t(dls) << 24) | (uint32_t(delta) & 0x00FFFFFFu))};
}

TEST(DatesCalendar, MonthsYearsAndDays)
{
    // Century years are leap years only when divisible by 400, so February 2000 has 29 days and
    // February 1900 has 28. A month outside 1 to 12 gives 0 and is not carried into another year.
    struct {
        int year, month, days;
    } months[] = {{2000, 2, 29}, {1900, 2, 28}, {2004, 2, 29}, {2003, 2, 28}, {2004, 13, 0},
                  {2004, 0, 0},  {2004, -1, 0}, {2004, 4, 30}, {2004, 12, 31}};
    for (const auto& c : months)
        EXPECT_EQ(CalcDaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;

    struct {
        int year, month, day, dayOfYear;
    } days[] = {{2004, 3, 1, 61}, {2003, 3, 1, 60},  {2003, 12, 31, 365}, {2004, 12, 31, 366},
                {2003, 1, 1, 1},  {2003, 2, 28, 59}, {2004, 2, 29, 60},   {2003, 7, 4, 185}};
    for (const auto& c : days)
        EXPECT_EQ(CalcDayOfYear(c.year, c.month, c.day), c.dayOfYear) << c.year << "-" << c.month << "-" << c.day;

    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(1904));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2003));

    // 1904-01-01 was a Friday, 2006-03-09 a Thursday, 2000-02-29 a Tuesday.
    struct {
        int year, month, day, dayOfWeek;
    } weekdays[] = {{1904, 1, 1, 6}, {2006, 3, 9, 5}, {2000, 2, 29, 3}, {1970, 1, 1, 5},
                    {2040, 2, 6, 2}, {2024, 6, 2, 1}, {2024, 6, 8, 7}};
    for (const auto& c : weekdays)
        EXPECT_EQ(CalcDayOfWeek(c.year, c.month, c.day), c.dayOfWeek) << c.year << "-" << c.month << "-" << c.day;
    // The table has a 0 on each side of the twelve months, so a month number is its own index, and
    // February holds the 28 of a common year.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(kDaysInAMonth[i], (i == 0 || i == 13) ? 0 : CalcDaysInMonth(2003, i));
}

TEST(DatesCalendar, ClockSecondsAgreeWithTheCLibraryOverTheWholeRange)
{
    // Clock seconds of a UTC date minus the 1904-1970 distance are Unix seconds.
    for (uint64_t s = 0; s <= 0xFFFFFFFFull; s += 999983) {
        DateTimeRec r;
        SecondsToDate(uint32_t(s), &r);
        time_t unix = time_t(int64_t(s) - int64_t(K));
        struct tm tm;
        ASSERT_TRUE(gmtime_r(&unix, &tm));
        const DateTimeRec expected =
            Rec(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        ASSERT_EQ(Fields(r).substr(0, 19), Fields(expected).substr(0, 19)) << s;
        ASSERT_EQ(r.dayOfWeek, tm.tm_wday + 1) << s;
        ASSERT_EQ(Seconds(r), uint32_t(s)) << s;
    }
    DateTimeRec r;
    SecondsToDate(0, &r);
    EXPECT_EQ(Fields(r), "1904-01-01 00:00:00 w6");
    SecondsToDate(0xFFFFFFFF, &r);
    EXPECT_EQ(Fields(r), "2040-02-06 06:28:15 w2");
    EXPECT_EQ(Seconds(Rec(1970, 1, 1)), K);
}

TEST(DatesCalendar, OutOfRangeFieldsCarryOverLikeTimegm)
{
    struct {
        DateTimeRec in;
        const char* normalised;
    } cases[] = {
        {Rec(2006, 4, 31), "2006-05-01 00:00:00"},       {Rec(2006, 13, 1), "2007-01-01 00:00:00"},
        {Rec(2006, 0, 1), "2005-12-01 00:00:00"},        {Rec(2006, 1, 1, 25), "2006-01-02 01:00:00"},
        {Rec(2006, 3, 1, 0, -1), "2006-02-28 23:59:00"}, {Rec(2004, 2, 30), "2004-03-01 00:00:00"},
        {Rec(2006, 1, 0), "2005-12-31 00:00:00"},        {Rec(2006, 1, 1, 0, 0, 3600), "2006-01-01 01:00:00"},
    };
    // Fields carry in both directions: April 31 becomes May 1, and minute -1 on March 1 2006
    // becomes 23:59 on February 28.
    for (const auto& c : cases) {
        DateTimeRec r = c.in;
        ValidateDateTime(&r);
        EXPECT_EQ(Fields(r).substr(0, 19), c.normalised) << Fields(c.in);
        EXPECT_EQ(r.dayOfWeek, CalcDayOfWeek(r.year, r.month, r.day));

        struct tm tm = {};
        tm.tm_year = c.in.year - 1900;
        tm.tm_mon = c.in.month - 1;
        tm.tm_mday = c.in.day;
        tm.tm_hour = c.in.hour;
        tm.tm_min = c.in.minute;
        tm.tm_sec = c.in.second;
        EXPECT_EQ(Seconds(c.in), uint32_t(int64_t(timegm(&tm)) + K)) << Fields(c.in);
    }
}

TEST(DatesCalendar, TruncateComparisonsAndDeltas)
{
    // Truncating limits each field and does not carry. The day limit depends on the limited year
    // and month: 2031 becomes 2019, whose February has 28 days, so day 30 becomes 28. The weekday
    // is left as given.
    DateTimeRec r = Rec(2031, 2, 30, 25, 61, 61);
    r.dayOfWeek = 4;
    TruncateDateTime(&r);
    EXPECT_EQ(Fields(r), "2019-02-28 23:59:59 w4");
    r = Rec(1900, 0, 0, -1, -1, -1);
    TruncateDateTime(&r);
    EXPECT_EQ(Fields(r).substr(0, 19), "1920-01-01 00:00:00");
    r = Rec(2016, 2, 30);
    TruncateDateTime(&r);
    EXPECT_EQ(r.day, 29);

    DateTimeRec a = Rec(2006, 3, 9, 14, 5, 9), b = a;
    b.dayOfWeek = 3;
    EXPECT_TRUE(IsDateTimeEqual(&a, &b));
    b.second = 10;
    EXPECT_FALSE(IsDateTimeEqual(&a, &b));
    EXPECT_TRUE(IsDateTimeBefore(&a, &b));
    EXPECT_FALSE(IsDateTimeAfter(&a, &b));
    EXPECT_TRUE(IsDateTimeAfter(&b, &a));
    EXPECT_FALSE(IsDateTimeBefore(&a, &a));
    EXPECT_EQ(DeltaDateTime(&b, &a), 1u);
    // The difference is unsigned, so one second backwards wraps to 0xFFFFFFFF. Use the Before and
    // After functions to order dates, not this result.
    EXPECT_EQ(DeltaDateTime(&a, &b), 0xFFFFFFFFu);
    DateTimeRec nextDay = Rec(2006, 3, 10, 14, 5, 9);
    EXPECT_EQ(DeltaDateTime(&nextDay, &a), 86400u);
}

TEST(DatesCalendar, TwelveAndTwentyFourHourForms)
{
    struct {
        uint16_t in, out;
        bool afternoon;
    } to12[] = {{0, 12, false}, {1, 1, false},  {11, 11, false},    {12, 12, true},
                {13, 1, true},  {23, 11, true}, {24, 0xFFFF, false}};
    for (const auto& c : to12) {
        uint16_t hour = c.in;
        // The 7 is a marker that shows whether afternoon was written. Hour 24 is out of range: it
        // gives 0xFFFF and leaves the flag alone.
        Boolean afternoon = 7;
        EXPECT_EQ(Convert24HourTimeTo12Hour(&hour, &afternoon) != 0, c.afternoon) << c.in;
        EXPECT_EQ(hour, c.out) << c.in;
        if (c.out == 0xFFFF)
            EXPECT_EQ(afternoon, 7) << "not written";
        else
            EXPECT_EQ(afternoon != 0, c.afternoon) << c.in;
    }
    uint16_t hour = 15;
    EXPECT_TRUE(Convert24HourTimeTo12Hour(&hour, nullptr));

    struct {
        uint16_t in;
        bool afternoon;
        uint16_t out;
    } to24[] = {{12, false, 0},  {12, true, 12},     {1, true, 13},     {11, true, 23},
                {11, false, 11}, {0, false, 0xFFFF}, {13, true, 0xFFFF}};
    // Twelve is the odd case: 12 AM is 0 and 12 PM stays 12, while 1 to 11 PM gain 12. Hours 0 and
    // 13 do not exist on a 12-hour clock and give 0xFFFF.
    for (const auto& c : to24) {
        hour = c.in;
        Convert12HourTimeTo24Hour(&hour, c.afternoon);
        EXPECT_EQ(hour, c.out) << c.in << (c.afternoon ? " PM" : " AM");
    }
}

TEST(DatesCalendar, NearestFlaggedDayOfTheWeek)
{
    // Flags are indexed from 0 for Sunday while day numbers start at 1, so day 6 is Friday and
    // matches friday[5]. Friday to Monday is 3 days, and from Saturday the search wraps to Sunday
    // in 1. No flag set, or a day outside 1 to 7, gives -1.
    const Boolean none[7] = {};
    const Boolean monday[7] = {0, 1, 0, 0, 0, 0, 0};
    const Boolean friday[7] = {0, 0, 0, 0, 0, 1, 0};
    const Boolean sundayAndThursday[7] = {1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeek(6, monday), 3);
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeek(6, friday), 0);
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeek(6, none), -1);
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeek(7, sundayAndThursday), 1);
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeek(1, sundayAndThursday), 0);
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeek(2, sundayAndThursday), 3);
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeek(0, monday), -1);
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeek(8, monday), -1);

    EXPECT_EQ(CalcDaysTillDayOfTheWeek(6, 2), 3);
    EXPECT_EQ(CalcDaysTillDayOfTheWeek(2, 6), 4);
    EXPECT_EQ(CalcDaysTillDayOfTheWeek(4, 4), 0);

    // 2006-03-10 is a Friday.
    DateTimeRec now = Rec(2006, 3, 10, 8, 0, 0);
    DateTimeRec alarm = Rec(2000, 1, 1, 9, 30, 0);
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeekWithTime(&now, &alarm, friday), 0);
    now.hour = 9, now.minute = 30;
    // An alarm at exactly the current time has passed. With Friday as the one flagged day the
    // result is -1, not 7: the search does not come back to the same day next week.
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeekWithTime(&now, &alarm, friday), -1);
    now.hour = 23;
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeekWithTime(&now, &alarm, friday), -1);
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeekWithTime(&now, &alarm, monday), 3);
    const Boolean everyDay[7] = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeekWithTime(&now, &alarm, everyDay), 1);
    // The record's own day of week counts when it is set.
    now.dayOfWeek = 2;
    // Day 2 is Monday though the date is a Friday. At 23:30 a Monday alarm for 9:30 is over, hence
    // -1; going by the date would give 3.
    EXPECT_EQ(CalcDaysTillNearestDayOfTheWeekWithTime(&now, &alarm, monday), -1);
}

TEST(DatesText, DurationsAndDates)
{
    uint32_t d = 9, h = 9, m = 9, s = 9;
    SecondsToTimeComponents(93784, &d, &h, &m, &s);
    EXPECT_EQ(d, 1u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(m, 3u);
    EXPECT_EQ(s, 4u);
    SecondsToTimeComponents(59, nullptr, nullptr, nullptr, &s);
    EXPECT_EQ(s, 59u);

    struct {
        uint32_t seconds;
        bool units;
        const char* text;
    } durations[] = {{93784, true, "1d 02h 03m 04s"},
                     {93784, false, "1:02:03:04"},
                     {5, true, "0d 00h 00m 05s"},
                     {0xFFFFFFFF, false, "49710:06:28:15"},
                     {1209599, true, "13d 23h 59m 59s"}};
    for (const auto& c : durations) {
        unsigned char text[256];
        SecondsToTimeComponentsString(c.seconds, text, c.units);
        EXPECT_EQ(Str(text), c.text);
    }

    struct {
        DateTimeRec date;
        bool withTime;
        const char* text;
    } dates[] = {{Rec(2006, 3, 9, 14, 5, 9), true, "2006-3-9 2:5:9 PM"},
                 {Rec(2006, 3, 9, 14, 5, 9), false, "2006-3-9"},
                 {Rec(2006, 12, 25, 0, 0, 0), true, "2006-12-25 12:0:0 AM"},
                 {Rec(2006, 12, 25, 12, 30, 0), true, "2006-12-25 12:30:0 PM"},
                 {Rec(1999, 1, 1, 11, 59, 59), true, "1999-1-1 11:59:59 AM"}};
    for (const auto& c : dates) {
        unsigned char text[256];
        DateTimeSecondsToString(Seconds(c.date), c.withTime, text);
        EXPECT_EQ(Str(text), c.text);
    }
}

TEST(DatesText, LongDateRecords)
{
    LongDateRec l;
    SecondsToLongDateTime(Seconds(Rec(2006, 3, 9, 14, 5, 9)), &l);
    EXPECT_EQ(l.era, 0);
    EXPECT_EQ(l.year, 2006);
    EXPECT_EQ(l.month, 3);
    EXPECT_EQ(l.day, 9);
    EXPECT_EQ(l.hour, 14);
    EXPECT_EQ(l.minute, 5);
    EXPECT_EQ(l.second, 9);
    EXPECT_EQ(l.dayOfWeek, 5);
    EXPECT_EQ(l.dayOfYear, 68);
    // Day 68 of the year falls in week (68 - 1) / 7 + 1 = 10.
    EXPECT_EQ(l.weekOfYear, 10); // 2006-01-01 was a Sunday
    EXPECT_EQ(l.pm, 1);
    DateTimeRec r = Rec(2006, 1, 7, 9);
    DateTimeToLongDateTime(&r, &l);
    EXPECT_EQ(l.weekOfYear, 1);
    EXPECT_EQ(l.dayOfWeek, 7);
    EXPECT_EQ(l.pm, 0);
    // The long form reaches past 2040.
    LongSecondsToDate(LongDateTime(0x100000000LL), &l);
    EXPECT_EQ(l.year, 2040);
    EXPECT_EQ(l.hour, 6);
    EXPECT_EQ(l.second, 16);
}

TEST(DatesScales, FixedDistancesAndRoundTrips)
{
    // A record of all zeros counts as never set and gives 8 hours west. One nonzero field, as in
    // utcSet, is enough for a zero offset to be taken as UTC. The 0x80 in the top byte of east
    // must not leak into its offset.
    const MachineLocation unset = {0, 0, 0};
    const MachineLocation east = Location(3600, 0x80);
    const MachineLocation west = Location(-18000);
    const MachineLocation utcSet = {1, 0, 0};
    EXPECT_EQ(GetGMTDelta(&unset), -28800);
    EXPECT_EQ(GetGMTDelta(&east), 3600);
    EXPECT_EQ(GetGMTDelta(&west), -18000);
    EXPECT_EQ(GetGMTDelta(&utcSet), 0);

    const uint32_t s = Seconds(Rec(2006, 3, 9, 14, 5, 9));
    EXPECT_EQ(MacToUTCSeconds(s, &unset), s - K + 28800);
    EXPECT_EQ(MacToUTCSeconds(s, &east), s - K - 3600);
    EXPECT_EQ(MacToUnixSeconds(K), 0u);
    EXPECT_EQ(UnixToMacSeconds(0), K);
    // 1900 was not a leap year, so 1900 to 1904 is 4 * 365 = 1460 days, or 126144000 seconds.
    EXPECT_EQ(MacToNTPSeconds(0, &utcSet), 126144000u);
    EXPECT_EQ(MacToAppleSingleSeconds(Seconds(Rec(2000, 1, 1)), &utcSet), 0u);
    EXPECT_EQ(MacToAppleSingleSeconds(Seconds(Rec(2000, 1, 1, 1)), &east), 0u);

    // The samples include both ends of the range, where adding or taking off a distance leaves 32
    // bits. The round trips need the wrap on the way out to be undone on the way back.
    const uint32_t samples[] = {0, 1, K, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, s};
    for (const MachineLocation* loc : {&unset, &east, &west, &utcSet}) {
        for (uint32_t x : samples) {
            EXPECT_EQ(MacToUnixSeconds(UnixToMacSeconds(x)), x);
            EXPECT_EQ(UTCToMacSeconds(MacToUTCSeconds(x, loc), loc), x);
            EXPECT_EQ(NTPToMacSeconds(MacToNTPSeconds(x, loc), loc), x);
            EXPECT_EQ(AppleSingleToMacSeconds(MacToAppleSingleSeconds(x, loc), loc), x);
            UTCDateTime utc;
            AppleSingleToUTCDateTime(x, loc, &utc);
            EXPECT_EQ(UTCDateTimeToAppleSingleSeconds(utc, loc), x);
            EXPECT_EQ(utc.fraction, 0);
        }
    }

    // AppleSingle seconds are signed; the UTC form holds 48 bits.
    UTCDateTime utc;
    AppleSingleToUTCDateTime(0, &utcSet, &utc);
    EXPECT_EQ(utc.highSeconds, 0);
    EXPECT_EQ(utc.lowSeconds, kMacToAppleSingleEpochSeconds);
    AppleSingleToUTCDateTime(0x7FFFFFFF, &east, &utc);
    // 2147483647 plus the 3029529600 seconds from 1904 to 2000 passes 2^32, so the carry lands in
    // highSeconds.
    EXPECT_EQ(utc.highSeconds, 1);
    EXPECT_EQ(utc.lowSeconds, uint32_t(0x7FFFFFFFull + kMacToAppleSingleEpochSeconds + 3600));
    AppleSingleToUTCDateTime(uint32_t(-86400), &utcSet, &utc);
    EXPECT_EQ(utc.highSeconds, 0);
    EXPECT_EQ(utc.lowSeconds, kMacToAppleSingleEpochSeconds - 86400);
    // The result has 32 bits, so the high part and the fraction have no effect; lowSeconds is
    // still the value from above and gives -86400 again.
    utc.highSeconds = 0x1234;
    utc.fraction = 0x8000;
    EXPECT_EQ(UTCDateTimeToAppleSingleSeconds(utc, &utcSet), uint32_t(-86400));
}

TEST(DatesScales, MachineZoneComesFromTheCLibrary)
{
    // 2006-01-15 12:00 UTC (winter) and 2006-07-15 12:00 UTC (summer).
    const int64_t winter = 1137326400, summer = 1152964800;
    {
        ScopedTimeZone zone("UTC0");
        ScopedClock clock(winter);
        // A machine in UTC has offset 0, not the never-set 8 hours west.
        EXPECT_EQ(GetGMTDelta(nullptr), 0);
        uint32_t now = 0;
        GetDateTime(&now);
        EXPECT_EQ(now, uint32_t(winter + K));
        EXPECT_EQ(GetUTCSeconds(nullptr), uint32_t(winter));
        EXPECT_EQ(MacToUTCSeconds(now, nullptr), uint32_t(winter));
    }
    {
        // POSIX zones count hours west of UTC, so EST5 is five hours behind. Daylight time runs
        // from the second Sunday of March to the first Sunday of November, which puts the winter
        // time at 07:00 and the summer one at 08:00.
        ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
        ScopedClock clock(winter);
        EXPECT_EQ(GetGMTDelta(nullptr), -18000);
        uint32_t now = 0;
        GetDateTime(&now);
        EXPECT_EQ(now, uint32_t(winter + K - 18000));
        EXPECT_EQ(GetUTCSeconds(nullptr), uint32_t(winter));
        const MachineLocation east = Location(3600);
        // With a location given, its offset is taken off the machine's local time in place of the
        // machine's own: 07:00 less one hour is 06:00.
        EXPECT_EQ(GetUTCSeconds(&east), uint32_t(winter - 18000 - 3600));
        DateTimeRec r;
        GetTime(&r);
        EXPECT_EQ(Fields(r), "2006-01-15 07:00:00 w1");
        EXPECT_EQ(GetCurrentYear(), 2006);
        EXPECT_EQ(GetCurrentMonth(), 1);
        EXPECT_EQ(GetCurrentDay(), 15);
        EXPECT_EQ(GetCurrentHour(), 7);
        EXPECT_EQ(GetCurrentMinute(), 0);
        EXPECT_EQ(GetCurrentSecond(), 0);
        EXPECT_EQ(GetCurrentDayOfWeek(), 1);
    }
    {
        ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
        ScopedClock clock(summer);
        EXPECT_EQ(GetGMTDelta(nullptr), -14400);
        EXPECT_EQ(GetCurrentHour(), 8);
        EXPECT_EQ(NTPToMacSeconds(MacToNTPSeconds(12345, nullptr), nullptr), 12345u);
    }
    {
        // The minus sign puts this zone east of UTC, so 12:00 UTC is 17:30 here.
        ScopedTimeZone zone("IST-5:30");
        ScopedClock clock(winter);
        EXPECT_EQ(GetGMTDelta(nullptr), 19800);
        EXPECT_EQ(GetCurrentHour(), 17);
        EXPECT_EQ(GetCurrentMinute(), 30);
    }
}

TEST(DatesScales, RealClockIsNearTheSystemTime)
{
    ScopedTimeZone zone("UTC0");
    const uint32_t before = uint32_t(time(nullptr));
    const uint32_t utc = GetUTCSeconds(nullptr);
    const uint32_t after = uint32_t(time(nullptr));
    // time() may read a coarser clock than the one behind GetUTCSeconds: allow one second.
    EXPECT_LE(before, utc + 1);
    EXPECT_LE(utc, after + 1);


    // The stopwatches count processor ticks since a reading.
    const uint32_t start = ProcessorTicks() - 250;
    EXPECT_GE(ElapsedSeconds(start), 2.5f);
    EXPECT_GE(ElapsedMilliseconds(start), 2500.0f);
}

TEST(DatesRFC822, Texts)
{
    const uint32_t expected = Seconds(Rec(1994, 11, 6, 8, 49, 37));
    // The value is in UTC, so the zone's offset is taken off: 10:19:37 +0130 is 08:49:37. 0 means
    // the text was refused. In the samples the two-digit years 00 and 20 become 2000 and 2020,
    // while 21 becomes 1921. The day name is not checked against the date: 1 January 2000 was a
    // Saturday and passes as Mon.
    struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", expected},
        {"Sunday, 6 Nov 94 08:49:37 GMT", expected},
        {"Sun, 06 Nov 1994 00:49:37 -0800", expected},
        {"Sun, 06 Nov 1994 00:49:37 PST", expected},
        {"Sun, 06 Nov 1994 01:49:37 pdt", expected},
        {"Sun, 06 Nov 1994 10:19:37 +0130", expected},
        {"Sun, 06 Nov 1994 09:49:37 + 0100 (CET)", expected},
        {"  06 nov 1994 08:49:37 ut", expected},
        {"Sun, 06 Nov 1994 08:49 GMT", expected - 37},
        {"Sun,06-Nov-1994 08:49:37 GMT", expected},
        {"Mon, 1 Jan 00 00:00:00 GMT", Seconds(Rec(2000, 1, 1))},
        {"Mon, 1 Jan 20 00:00:00 GMT", Seconds(Rec(2020, 1, 1))},
        {"Mon, 1 Jan 21 00:00:00 GMT", Seconds(Rec(1921, 1, 1))},
        {"Sun, 06 Nov 1994 08:49:37", 0},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", 0},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 XYZ", 0},
        {"Sun, 06 Nov 1994 08:49:37 *", 0},
        {"Sun, 006 Nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1 08:49:37 GMT", 0},
        {"Sun, 06 Nov 19940 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 008:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:9:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:7 GMT", 0},
        {"Sun, 06 Nov 1994 08 49 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 -800", 0},
        {"Sun, 06 Nov 1994 08:49:37 +", 0},
        {"Sun, Nov 06 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov", 0},
        {"", 0},
        {"  ", 0},
    };
    for (const auto& c : cases) {
        DateTimeRec r{};
        // The count is the length of the text, and 0 means read up to the NUL. Both forms have to
        // agree.
        EXPECT_EQ(RFC822TextToDateTime(c.text, uint32_t(strlen(c.text)), &r), c.value) << c.text;
        EXPECT_EQ(RFC822TextToDateTime(c.text, 0, nullptr), c.value) << c.text << " (NUL-terminated)";
    }
    DateTimeRec r{};
    EXPECT_EQ(RFC822TextToDateTime("Sun, 06 Nov 1994 00:49:37 -0800", 0, &r), expected);
    EXPECT_EQ(Fields(r), "1994-11-06 08:49:37 w1");
    // The count bounds the text: the zone cut off is missing.
    EXPECT_EQ(RFC822TextToDateTime("Sun, 06 Nov 1994 08:49:37 GMT", 26, nullptr), 0u);
    EXPECT_EQ(RFC822TextToDateTime(nullptr, 10, nullptr), 0u);
    // The day names put Sunday last, at 6, whereas dayOfWeek has Sunday as 1, so the two cannot
    // share an index.
    EXPECT_STREQ(kRFC822DayStrings[6], "sun");
    EXPECT_STREQ(kRFC822MonthStrings[11], "dec");
    EXPECT_EQ(kRFC822Zones[9].offset, -7 * 3600);
}

} // namespace
