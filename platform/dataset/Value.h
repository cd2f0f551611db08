#pragma once
// A field value: NULL or one typed value. Values are plain data and may be copied
// between threads freely.
//
// Text forms (the same everywhere: grid, export, load, dBase), independent of
// the user's locale so that everything written reads back:
//   integer   decimal, optional '-'
//   float     '.' as decimal point, the shortest text that reads back to the same double
//   decimal   the exact decimal text as held ("-12.50")
//   date      yyyy-mm-dd
//   time      hh:mm:ss, with .zzz when there are milliseconds
//   datetime  yyyy-mm-dd hh:mm:ss, with .zzz when there are milliseconds
//   boolean   True / False
//   text      as is (UTF-8)
//   bytes     the raw bytes
//   NULL      the empty text

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

struct TDate {
    int Year = 1;
    int Month = 1;
    int Day = 1;
    bool operator==(const TDate&) const = default;
    // Days counted from 1 January of year 1 (that day is 1), proleptic Gregorian.
    std::int64_t DayNumber() const;
    static TDate FromDayNumber(std::int64_t dayNumber);
    bool IsValid() const;
};

struct TTime {
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Msec = 0;
    bool operator==(const TTime&) const = default;
    std::int64_t MsecOfDay() const { return ((Hour * 60LL + Minute) * 60 + Second) * 1000 + Msec; }
    // Values outside one day are taken modulo a day (86400000 is 00:00:00).
    static TTime FromMsecOfDay(std::int64_t msec);
    bool IsValid() const;
};

struct TDateTime {
    TDate Date;
    TTime Time;
    bool operator==(const TDateTime&) const = default;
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
    // first. A float or decimal reads as an integer only when it is whole.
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
