#pragma once
// The data side of a result's chart, in plain C++: which columns can be
// plotted and how, the default choice of axes, and the series built from the
// rows a dataset holds.
//
// X is one column: numbers, dates, date-times and times give a value axis
// (dates and times as milliseconds since 1970-01-01 00:00, the form a time
// axis takes); text gives categories in the order they first appear. Y is one
// or more numeric columns (integers, floating and exact decimals); a column of
// any other type is never a Y. A row whose X is NULL has no place and is left
// out; a NULL Y is NaN in its series, which the drawing turns into a gap.
//
// TChartData grows as rows arrive: Append reads only the rows it has not read
// yet, so a chart that follows a fetch of a million rows reads each row once.
//
// Plain data, no threads of its own; the row source is read on the caller's
// thread.

#include "platform/dataset/FieldType.h"
#include "platform/dataset/Value.h"

#include <cstdint>
#include <string>
#include <vector>

enum class TChartKind { Line, Points, Bars };

// How an X column is placed on its axis.
enum class TChartAxisKind { Number, Date, DateTime, Time, Category };

struct TChartColumn {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    bool operator==(const TChartColumn&) const = default;
};

// What the user chose, by column names, so a choice can be carried to another
// result of the same statement and checked against its columns.
struct TChartChoice {
    std::string X;              // empty: no X (a result without columns)
    std::vector<std::string> Y; // in the order of the result's columns
    TChartKind Kind = TChartKind::Line;
    bool operator==(const TChartChoice&) const = default;
};

// Integers, floating numbers and exact decimals.
bool IsChartNumeric(TFieldType type);
// Whether a column of this type can be the X at all (numbers, dates, times,
// date-times, text); blobs, bytes and booleans cannot.
bool IsChartXType(TFieldType type);
TChartAxisKind AxisKindFor(TFieldType type);

// X the first column, Y every numeric column after it; bars for a text X,
// lines otherwise. No columns: an empty choice.
TChartChoice DefaultChartChoice(const std::vector<TChartColumn>& columns);
// Whether `choice` can be drawn over `columns`: its X names a column that can
// be an X, each Y names a numeric column, no Y twice.
bool ChoiceFits(const TChartChoice& choice, const std::vector<TChartColumn>& columns);
// Index of the column called `name` (exact), or -1.
int ColumnIndex(const std::vector<TChartColumn>& columns, const std::string& name);

// The rows a chart reads: what a dataset holds now.
class TChartRows {
public:
    virtual ~TChartRows() = default;
    virtual std::vector<TChartColumn> Columns() const = 0;
    virtual int RowCount() const = 0;
    virtual TValue ValueAt(int row, int column) const = 0;
    // False while the dataset has more rows that it has not fetched yet.
    virtual bool AllRowsHeld() const = 0;
};

// A value as a number on its axis: numbers as they are, dates and date-times
// in milliseconds since 1970-01-01 00:00, times in milliseconds of the day
// (microseconds as their fraction). NaN for NULL, for an infinite date and for
// a value that has no number (text that is not one): as X the row is left out
// as for a NULL.
double ChartNumber(const TValue& value, TChartAxisKind kind);

// The series of one choice over one row source. Rows are read in order;
// Append picks up where the last call stopped.
class TChartData {
public:
    TChartData() = default;
    TChartData(std::vector<TChartColumn> columns, TChartChoice choice);

    // Reads the rows of `rows` that have not been read yet.
    void Append(const TChartRows& rows);
    // Rows read so far (including those left out for a NULL X).
    int RowsRead() const { return m_rowsRead; }

    const TChartChoice& Choice() const { return m_choice; }
    TChartAxisKind AxisKind() const { return m_axisKind; }
    // The X of each point, shared by every series.
    const std::vector<double>& X() const { return m_x; }
    // One series per Y column, in the choice's order; NaN marks a NULL.
    int SeriesCount() const { return static_cast<int>(m_y.size()); }
    const std::vector<double>& Y(int series) const { return m_y.at(static_cast<std::size_t>(series)); }
    const std::string& SeriesName(int series) const {
        return m_choice.Y.at(static_cast<std::size_t>(series));
    }
    // For a text X: the text of each category; X() holds the category's index.
    const std::vector<std::string>& Categories() const { return m_categories; }
    // Whether X never decreases from one point to the next (thinning is then
    // exact per pixel column).
    bool XAscending() const { return m_ascending; }
    // Points (rows with a place on the X axis).
    int PointCount() const { return static_cast<int>(m_x.size()); }

private:
    std::vector<TChartColumn> m_columns;
    TChartChoice m_choice;
    TChartAxisKind m_axisKind = TChartAxisKind::Number;
    int m_xColumn = -1;
    std::vector<int> m_yColumns;
    std::vector<double> m_x;
    std::vector<std::vector<double>> m_y;
    std::vector<std::string> m_categories;
    std::vector<std::pair<std::string, int>> m_categoryIndex; // sorted by text
    bool m_ascending = true;
    int m_rowsRead = 0;
};
