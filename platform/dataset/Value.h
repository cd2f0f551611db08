#pragma once
// A field value: NULL or one typed value. Values are plain data and may be copied
// between threads freely.
//
// Text forms (the same everywhere: grid, export, load, dBase), independent of
// the user's locale so that everything written reads back:
//   integer   decimal, optional '-'
//   float     '.' as decimal point, the shortest text that reads back to the same double
//   decimal   the exact decimal text as held ("-12.50")
//   date      yyyy-mm-dd; infinity / -infinity for the infinite dates
//   time      hh:mm:ss, then a fraction when there is one: .zzz when it is a
//             whole number of milliseconds (".790"), else its six digits of
//             microseconds without trailing zeros (".79328")
//   datetime  yyyy-mm-dd hh:mm:ss with the time's fraction, then the UTC
//             offset when it has one, as PostgreSQL writes it: +00, -04,
//             +05:30, +05:30:15 (seconds only when there are any);
//             infinity / -infinity when its date is infinite
//   boolean   True / False
//   text      as is (UTF-8)
//   bytes     the raw bytes
//   NULL      the empty text
//
// Dates, times and date-times compare by their parts (== and <): equal when
// every part is equal (so a date-time with the offset +00 is not equal to the
// same date-time without an offset), ordered part by part in the order they
// are written (date, time, then no offset before an offset, then the offset),
// with -infinity before every date and infinity after. That is the order of
// the written values, not of instants: date-times with different offsets are
// not put into the order of the moments they name.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

struct TDate {
    int Year = 1;
    int Month = 1;
    int Day = 1;
    // 0 for a date of the calendar; +1 for infinity, after every date, and -1
    // for -infinity, before every date (PostgreSQL's infinite dates). An
    // infinite date's other parts mean nothing: Infinity and MinusInfinity,
    // and every parser, leave them at 0001-01-01, so that infinite dates are
    // equal exactly when they are infinite the same way.
    std::int8_t Infinite = 0;
    static constexpr TDate Infinity() { return TDate{1, 1, 1, 1}; }
    static constexpr TDate MinusInfinity() { return TDate{1, 1, 1, -1}; }
    bool IsInfinite() const { return Infinite != 0; }
    bool operator==(const TDate&) const = default;
    bool operator<(const TDate& other) const {
        if (Infinite != other.Infinite)
            return Infinite < other.Infinite;
        if (Year != other.Year)
            return Year < other.Year;
        if (Month != other.Month)
            return Month < other.Month;
        return Day < other.Day;
    }
    // Days counted from 1 January of year 1 (that day is 1), proleptic
    // Gregorian. An infinite date has none: raises Exception, so that no
    // caller does arithmetic with one by mistake (check IsInfinite first).
    std::int64_t DayNumber() const;
    static TDate FromDayNumber(std::int64_t dayNumber);
    // A date of the calendar in the years 1 to 9999; false for the infinities.
    bool IsValid() const;
};

struct TTime {
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Usec = 0; // microseconds, 0..999999
    bool operator==(const TTime&) const = default;
    bool operator<(const TTime& other) const {
        if (Hour != other.Hour)
            return Hour < other.Hour;
        if (Minute != other.Minute)
            return Minute < other.Minute;
        if (Second != other.Second)
            return Second < other.Second;
        return Usec < other.Usec;
    }
    std::int64_t UsecOfDay() const { return ((Hour * 60LL + Minute) * 60 + Second) * 1'000'000 + Usec; }
    // Values outside one day are taken modulo a day (86400000000 is 00:00:00).
    static TTime FromUsecOfDay(std::int64_t usec);
    bool IsValid() const;
};

struct TDateTime {
    TDate Date;
    TTime Time;
    // The UTC offset the value was given with (PostgreSQL's timestamptz as
    // the session shows it), in seconds east of UTC. Without one the value is
    // a wall-clock date and time of no zone, never converted to or from local
    // time.
    bool HasOffset = false;
    int OffsetSeconds = 0;
    // Infinite when its date is; its time and offset then mean nothing.
    bool IsInfinite() const { return Date.IsInfinite(); }
    static constexpr TDateTime Infinity() { return TDateTime{TDate::Infinity(), {}}; }
    static constexpr TDateTime MinusInfinity() { return TDateTime{TDate::MinusInfinity(), {}}; }
    bool operator==(const TDateTime&) const = default;
    bool operator<(const TDateTime& other) const {
        if (!(Date == other.Date))
            return Date < other.Date;
        if (!(Time == other.Time))
            return Time < other.Time;
        if (HasOffset != other.HasOffset)
            return other.HasOffset;
        return OffsetSeconds < other.OffsetSeconds;
    }
};

// Raw bytes are kept in a std::string but are a distinct kind from text.
struct TBytes {
    std::string Data;
    bool operator==(const TBytes&) const = default;
};

// Exact decimal number kept as its canonical text ("-12.50", "3", "0.001").
struct TDecimal {
    std::string Text;
    bool operator==(const TDecimal&) const = default;
};

class TValue {
public:
    enum class Kind { Null, Boolean, Integer, Float, Decimal, Text, Date, Time, DateTime, Bytes };

    TValue() = default;
    static TValue Null() { return TValue(); }
    static TValue FromBool(bool v) { return TValue(Storage(v)); }
    static TValue FromInt(std::int64_t v) { return TValue(Storage(v)); }
    static TValue FromFloat(double v) { return TValue(Storage(v)); }
    static TValue FromDecimal(std::string canonicalText) {
        return TValue(Storage(TDecimal{std::move(canonicalText)}));
    }
    static TValue FromText(std::string utf8) { return TValue(Storage(std::move(utf8))); }
    static TValue FromDate(TDate v) { return TValue(Storage(v)); }
    static TValue FromTime(TTime v) { return TValue(Storage(v)); }
    static TValue FromDateTime(TDateTime v) { return TValue(Storage(v)); }
    static TValue FromBytes(std::string raw) { return TValue(Storage(TBytes{std::move(raw)})); }

    // Make this value the one given, in place: as `*this = FromInt(v)` and
    // the like, without a value made and moved (for writers of many values).
    void SetBool(bool v) { m_value.emplace<bool>(v); }
    void SetInt(std::int64_t v) { m_value.emplace<std::int64_t>(v); }
    void SetFloat(double v) { m_value.emplace<double>(v); }
    void SetDate(TDate v) { m_value.emplace<TDate>(v); }
    void SetTime(TTime v) { m_value.emplace<TTime>(v); }
    void SetDateTime(const TDateTime& v) { m_value.emplace<TDateTime>(v); }
    void SetNull() { m_value.emplace<std::monostate>(); }
    void SetText(std::string_view utf8) {
        if (auto* text = std::get_if<std::string>(&m_value))
            text->assign(utf8); // keeps the room it has
        else
            m_value.emplace<std::string>(utf8);
    }

    Kind GetKind() const { return static_cast<Kind>(m_value.index()); }
    bool IsNull() const { return m_value.index() == 0; }

    // Typed reads. Each converts where a conversion is natural (an integer read
    // as float, a date read as datetime, a number from its text) and raises
    // Exception when it is not ("Cannot convert 'abc' to Integer"). NULL has no
    // typed value and raises ("Cannot convert NULL to Integer"): check IsNull
    // first. A float or decimal reads as an integer only when it is whole. A
    // date-time read as a date or time drops its offset; an infinite one has
    // no time and raises for AsTime.
    bool AsBool() const;
    std::int64_t AsInt() const;
    double AsFloat() const;
    TDate AsDate() const;
    TTime AsTime() const;
    TDateTime AsDateTime() const;
    // The text form above; Bytes give their raw bytes.
    std::string ToText() const;

    bool operator==(const TValue&) const = default;

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, TDecimal, std::string, TDate,
                                 TTime, TDateTime, TBytes>;
    explicit TValue(Storage v) : m_value(std::move(v)) {}
    Storage m_value;

public:
    const Storage& Raw() const { return m_value; }
};
