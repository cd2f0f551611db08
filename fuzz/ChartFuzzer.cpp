// Fuzz target: the chart's data side (chart/ChartData.h, chart/ChartThin.h)
// over a result of any columns and values: the default choice of axes, a
// choice of any column names checked against the columns, the series built
// from rows that arrive in two fetches, and their thinning to the pixels of
// the plot, over the full range as the chart shows it first and over a range
// of any values as a zoom gives one.
//
// Values are made as the database layer makes them (ValueFromStored over the
// column's type), so a column holds what a typeless SQLite column can hand
// over: numbers of any size (infinities too), texts that are no value of the
// type, NULLs.
//
// Input (FuzzReader.h): a column count byte, per column a type byte and a
// name byte, a flags byte (bit 0: the default choice, else the choice that
// follows), the choice's X and Y name bytes, the row count of the first
// fetch, the pixel count (16-bit), the zoom's two ends (64-bit float bits),
// then values: per value a class byte and its parts, row by row.

#include "FuzzReader.h"
#include "chart/ChartData.h"
#include "chart/ChartThin.h"
#include "data/access/TypeMap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

const TFieldType ColumnTypes[] = {
    TFieldType::ftInteger, TFieldType::ftLargeint, TFieldType::ftSmallint, TFieldType::ftFloat,
    TFieldType::ftBCD,     TFieldType::ftDate,     TFieldType::ftTime,     TFieldType::ftDateTime,
    TFieldType::ftString,  TFieldType::ftMemo,     TFieldType::ftBoolean,  TFieldType::ftBlob,
    TFieldType::ftUnknown,
};

double FloatOf(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The rows held so far; the second fetch makes the rest visible.
class TRows : public TChartRows {
public:
    std::vector<TChartColumn> Cols;
    std::vector<std::vector<TValue>> Values;
    int Visible = 0;

    std::vector<TChartColumn> Columns() const override { return Cols; }
    int RowCount() const override { return Visible; }
    TValue ValueAt(int row, int column) const override {
        return Values.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
    }
    bool AllRowsHeld() const override { return Visible == static_cast<int>(Values.size()); }
};

TValue StoredValue(TFuzzReader& input, TFieldType type) {
    TStoredValue stored;
    std::string text;
    const std::uint8_t kind = input.Byte();
    stored.Kind = static_cast<TStoredValue::Class>(kind % 5);
    switch (stored.Kind) {
    case TStoredValue::Class::Integer:
        stored.Integer = input.Signed64();
        break;
    case TStoredValue::Class::Float:
        stored.Float = FloatOf(input.Number(8));
        break;
    case TStoredValue::Class::Text:
    case TStoredValue::Class::Blob:
        text = input.Text();
        stored.Text = text;
        break;
    default:
        break;
    }
    TFieldDef def;
    def.DataType = type;
    return ValueFromStored(stored, def);
}

void CheckThinned(const TChartData& chart, const std::vector<double>& y, double xMin, double xMax,
                  int pixels) {
    const std::vector<TChartPoint> thin = ThinToPixels(chart.X(), y, xMin, xMax, pixels);
    Check(thin.size() <= 2 * chart.X().size());
    Check(thin.empty() || !std::isnan(thin.back().Y));
    if (chart.XAscending() && pixels > 0 && xMin <= xMax)
        Check(thin.size() <= 5 * static_cast<std::size_t>(pixels) + 2);
}

// The range the chart shows before any zoom (TResultChart::FullRange).
void FullRange(const TChartData& chart, double& xMin, double& xMax) {
    const std::vector<double>& x = chart.X();
    xMin = 0;
    xMax = 1;
    if (x.empty())
        return;
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    xMin = *low;
    xMax = *high;
    if (chart.AxisKind() == TChartAxisKind::Category) {
        xMin -= 0.5;
        xMax += 0.5;
    } else if (xMax <= xMin) {
        xMin -= 1;
        xMax += 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzReader input(data, size);
    TRows rows;
    const int columnCount = input.Byte() % 7;
    for (int c = 0; c < columnCount; ++c) {
        const TFieldType type = ColumnTypes[input.Byte() % (sizeof ColumnTypes / sizeof ColumnTypes[0])];
        rows.Cols.push_back({std::string(1, static_cast<char>('a' + input.Byte() % 8)), type});
    }
    const std::uint8_t flags = input.Byte();
    TChartChoice choice = DefaultChartChoice(rows.Cols);
    const std::string x(1, static_cast<char>('a' + input.Byte() % 8));
    const std::uint8_t yNames = input.Byte();
    if ((flags & 1) == 0) {
        choice.X = x;
        choice.Y.clear();
        for (int k = 0; k < 8; ++k)
            if (yNames & (1u << k))
                choice.Y.push_back(std::string(1, static_cast<char>('a' + k)));
    }
    const int firstFetch = input.Byte();
    const int pixels = static_cast<int>(input.Number(2)) - 8;
    const double zoomMin = FloatOf(input.Number(8));
    const double zoomMax = FloatOf(input.Number(8));

    while (!input.AtEnd() && !rows.Cols.empty()) {
        std::vector<TValue> row;
        for (const TChartColumn& column : rows.Cols)
            row.push_back(StoredValue(input, column.DataType));
        rows.Values.push_back(std::move(row));
    }
    if (!ChoiceFits(choice, rows.Cols))
        return 0; // the chart offers no such choice

    TChartData chart(rows.Cols, choice);
    rows.Visible = std::min(firstFetch, static_cast<int>(rows.Values.size()));
    chart.Append(rows);
    rows.Visible = static_cast<int>(rows.Values.size());
    chart.Append(rows);
    Check(chart.RowsRead() == rows.Visible && chart.PointCount() <= chart.RowsRead());
    Check(chart.SeriesCount() == static_cast<int>(choice.Y.size()));
    if (chart.XAscending())
        Check(std::is_sorted(chart.X().begin(), chart.X().end()));
    if (chart.AxisKind() == TChartAxisKind::Category)
        for (const double at : chart.X())
            Check(at >= 0 && at < static_cast<double>(chart.Categories().size()));

    double xMin = 0;
    double xMax = 1;
    FullRange(chart, xMin, xMax);
    for (int s = 0; s < chart.SeriesCount(); ++s) {
        Check(chart.Y(s).size() == chart.X().size());
        CheckThinned(chart, chart.Y(s), xMin, xMax, pixels);
        CheckThinned(chart, chart.Y(s), zoomMin, zoomMax, pixels);
    }
    return 0;
}
