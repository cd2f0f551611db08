#include "data/access/PgCursor.h"

#include "data/access/CancelRequest.h"
#include "data/access/DriverError.h"
#include "data/access/Params.h"
#include "platform/core/Exception.h"
#include "platform/dataset/TextForms.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

namespace {

// Type OIDs of the values sent and read.
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    DateOid = 1082,
    TimeOid = 1083,
    TimestampOid = 1114,
    TimestamptzOid = 1184,
    TimetzOid = 1266,
    BitOid = 1560,
    VarbitOid = 1562,
    NumericOid = 1700,
};

// libpq's header size of a variable-length value, which type modifiers count.
constexpr int VarHeaderSize = 4;

// Rows read and dropped at a close before the rest is cancelled on the server.
constexpr int DrainBeforeCancel = 1000;

// The Qt type Qt's driver gives a column of this OID (the type mapping falls
// back on it for types it has no rule of its own for).
QMetaType::Type QtTypeOf(Oid type) {
    switch (type) {
    case BoolOid:
        return QMetaType::Bool;
    case Int8Oid:
        return QMetaType::LongLong;
    case Int2Oid:
    case Int4Oid:
    case OidOid:
    case 24: // regproc
    case 28: // xid
    case 29: // cid
        return QMetaType::Int;
    case NumericOid:
    case Float4Oid:
    case Float8Oid:
        return QMetaType::Double;
    case DateOid:
        return QMetaType::QDate;
    case TimeOid:
    case TimetzOid:
        return QMetaType::QTime;
    case TimestampOid:
    case TimestamptzOid:
        return QMetaType::QDateTime;
    case ByteaOid:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

TPgCursor::TDecode DecodeOf(Oid type) {
    using enum TPgCursor::TDecode;
    switch (type) {
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
        return Integer;
    case Float4Oid:
    case Float8Oid:
        return Float;
    case BoolOid:
        return Boolean;
    case ByteaOid:
        return Bytea;
    case DateOid:
        return Date;
    case TimeOid:
        return Time;
    case TimestampOid:
    case TimestamptzOid:
        return DateTime;
    case NumericOid:
        return Decimal;
    default:
        return Text;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// bytea's text output: hex ("\x0aff") read here, the older escape form by
// libpq.
bool ReadBytea(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
        if (text.size() % 2 != 0)
            return false;
        out.reserve((text.size() - 2) / 2);
        for (std::size_t i = 2; i < text.size(); i += 2) {
            const int hi = HexDigit(text[i]);
            const int lo = HexDigit(text[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
        }
        return true;
    }
    std::string zeroEnded(text);
    std::size_t length = 0;
    unsigned char* bytes =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(zeroEnded.c_str()), &length);
    if (!bytes)
        return false;
    out.assign(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
    return true;
}

// The server's numeric text is already the dataset's canonical decimal
// ("-12.50": no leading zeros but one before the point, the column's scale of
// digits after it) unless it is NaN, an infinity or of fewer digits.
bool IsCanonicalDecimal(std::string_view text, int scale) {
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t integerStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    const std::size_t integerDigits = i - integerStart;
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0'))
        return false;
    std::size_t fractionDigits = 0;
    if (i < text.size()) {
        if (text[i] != '.')
            return false;
        ++i;
        const std::size_t fractionStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        fractionDigits = i - fractionStart;
        if (fractionDigits == 0 || i != text.size())
            return false;
    }
    // A negative zero is written without its sign.
    if (integerStart == 1 && text.find_first_not_of("0.", 1) == std::string_view::npos)
        return false;
    return scale <= 0 || fractionDigits >= static_cast<std::size_t>(scale);
}

bool IsTextType(TFieldType type) {
    return IsStringType(type) || type == TFieldType::ftMemo;
}

// The text form sent for a value, with the type the server is told (0: the
// server infers it from where the parameter stands).
struct TSentValue {
    std::string Text;
    Oid Type = 0;
    bool Null = false;
    bool Binary = false;
};

TSentValue SentValue(const TValue& value) {
    TSentValue sent;
    char buffer[TemporalTextSize];
    switch (value.GetKind()) {
    case TValue::Kind::Null:
        sent.Null = true;
        break;
    case TValue::Kind::Boolean:
        sent.Text = value.AsBool() ? "t" : "f";
        sent.Type = BoolOid;
        break;
    case TValue::Kind::Integer:
    case TValue::Kind::Float:
    case TValue::Kind::Decimal:
    case TValue::Kind::Text:
        sent.Text = value.ToText();
        break;
    case TValue::Kind::Date:
        sent.Text.assign(buffer, FormatDateTo(buffer, value.AsDate()));
        sent.Type = DateOid;
        break;
    case TValue::Kind::Time:
        sent.Text.assign(buffer, FormatTimeTo(buffer, value.AsTime()));
        sent.Type = TimeOid;
        break;
    case TValue::Kind::DateTime: {
        const std::string_view text(buffer, FormatDateTimeTo(buffer, value.AsDateTime()));
        sent.Text = text;
        // A date-time written with its offset ("...+02") is a timestamptz.
        const std::size_t timeAt = text.find(' ');
        const bool hasOffset =
            timeAt != std::string_view::npos && text.find_first_of("+-", timeAt) != std::string_view::npos;
        sent.Type = hasOffset ? TimestamptzOid : TimestampOid;
        break;
    }
    case TValue::Kind::Bytes:
        sent.Text = value.ToText();
        sent.Type = ByteaOid;
        sent.Binary = true;
        break;
    }
    return sent;
}

// "$n" for each marker's '?'.
std::string NumberedText(const std::string& positional, const std::vector<std::size_t>& markers) {
    return ReplaceMarkers(positional, markers, [](std::size_t i, std::string& out) {
        out += '$';
        out += std::to_string(i + 1);
    });
}

} // namespace

pg_conn* PostgresHandleOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.data());
}

TPgCursor::TPgCursor(pg_conn* handle, const std::string& text, const std::vector<std::size_t>& markers,
                     const std::vector<TValue>& values, const std::string& shownText, const TPgCopyIn* copyIn)
    : m_handle(handle), m_text(shownText), m_copyIn(copyIn) {
    if (!m_handle || PQstatus(m_handle) != CONNECTION_OK)
        throw EConnectionLost(m_handle ? PQerrorMessage(m_handle) : "Not connected to a database");
    int sent;
    if (markers.empty()) {
        sent = PQsendQuery(m_handle, text.c_str());
    } else {
        if (markers.size() != values.size())
            throw Exception("The statement has " + std::to_string(markers.size()) + " parameters, " +
                            std::to_string(values.size()) + " values were given");
        const std::string numbered = NumberedText(text, markers);
        std::vector<TSentValue> forms;
        forms.reserve(values.size());
        for (const TValue& value : values)
            forms.push_back(SentValue(value));
        std::vector<Oid> types;
        std::vector<const char*> texts;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const TSentValue& form : forms) {
            types.push_back(form.Type);
            texts.push_back(form.Null ? nullptr : form.Text.c_str());
            lengths.push_back(static_cast<int>(form.Text.size()));
            formats.push_back(form.Binary ? 1 : 0);
        }
        sent = PQsendQueryParams(m_handle, numbered.c_str(), static_cast<int>(forms.size()), types.data(),
                                 texts.data(), lengths.data(), formats.data(), 0);
    }
    if (!sent)
        Fail(nullptr);
    m_singleRow = PQsetSingleRowMode(m_handle) == 1;
    Start();
}

TPgCursor::~TPgCursor() {
    if (m_result)
        PQclear(m_result);
    m_result = nullptr;
    if (m_done)
        return;
    // Rows still to come are read and dropped; when there are many, the
    // server is asked to stop sending them, and the next statement waits
    // until that request has been dealt with, so it can never stop that one.
    std::shared_ptr<TCancelRequest> cancel;
    int drained = 0;
    while (PGresult* result = PQgetResult(m_handle)) {
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        if (status == PGRES_COPY_IN)
            PQputCopyEnd(m_handle, "no data");
        if (status == PGRES_SINGLE_TUPLE && ++drained == DrainBeforeCancel)
            if (PGcancel* request = PQgetCancel(m_handle))
                cancel = SendPgCancel(std::shared_ptr<pg_cancel>(request, PQfreeCancel));
        if (PQstatus(m_handle) != CONNECTION_OK)
            break;
    }
    if (cancel) {
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::seconds(CancelConnectTimeoutSeconds + 1);
        while (!cancel->Done && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TPgCursor::Fail(pg_result* result) {
    TDriverErrorParts parts;
    if (result) {
        parts.DatabaseText = PQresultErrorMessage(result);
        if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            parts.NativeCode = state;
        PQclear(result);
    } else {
        parts.DatabaseText = PQerrorMessage(m_handle);
    }
    if (!parts.NativeCode.empty())
        parts.DatabaseText += "(" + parts.NativeCode + ")";
    m_done = true;
    try {
        DropRest(false);
    } catch (...) {
        // The first error is the one reported.
    }
    const std::string text = DriverErrorText(TDriverKind::PostgreSQL, parts, m_text);
    if (PQstatus(m_handle) != CONNECTION_OK || IsConnectionLostError(TDriverKind::PostgreSQL, parts))
        throw EConnectionLost(text);
    throw Exception(text);
}

void TPgCursor::DropRest(bool raise) {
    PGresult* firstError = nullptr;
    while (PGresult* result = PQgetResult(m_handle)) {
        switch (PQresultStatus(result)) {
        case PGRES_COPY_IN:
            PQputCopyEnd(m_handle, "COPY FROM STDIN takes no data here");
            break;
        case PGRES_COPY_OUT: {
            char* data = nullptr;
            while (PQgetCopyData(m_handle, &data, 0) > 0)
                PQfreemem(data);
            break;
        }
        case PGRES_FATAL_ERROR:
        case PGRES_BAD_RESPONSE:
            if (raise && !firstError) {
                firstError = result;
                continue;
            }
            break;
        default:
            break;
        }
        PQclear(result);
        if (PQstatus(m_handle) != CONNECTION_OK)
            break;
    }
    if (firstError)
        Fail(firstError);
    if (raise && PQstatus(m_handle) != CONNECTION_OK)
        Fail(nullptr);
}

void TPgCursor::Describe(pg_result* result) {
    const int count = PQnfields(result);
    m_columns.reserve(static_cast<std::size_t>(count));
    m_decode.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Oid type = PQftype(result, i);
        // Length and digits as Qt's driver reads them from the type modifier.
        int length = PQfsize(result, i);
        int precision = PQfmod(result, i);
        switch (type) {
        case TimestampOid:
        case TimestamptzOid:
            precision = 3;
            break;
        case NumericOid:
            if (precision != -1) {
                length = precision >> 16;
                precision = (precision - VarHeaderSize) & 0xffff;
            }
            break;
        case BitOid:
        case VarbitOid:
            length = precision;
            precision = -1;
            break;
        default:
            if (length == -1 && precision >= VarHeaderSize) {
                length = precision - VarHeaderSize;
                precision = -1;
            }
            break;
        }
        TColumnInfo column;
        column.Name = PQfname(result, i);
        column.TypeId = static_cast<int>(type);
        column.Length = length;
        column.Precision = precision;
        column.MetaType = QtTypeOf(type);
        m_columns.push_back(std::move(column));
        m_decode.push_back(DecodeOf(type));
    }
}

void TPgCursor::Start() {
    while (true) {
        PGresult* result = PQgetResult(m_handle);
        if (!result)
            Fail(nullptr);
        switch (PQresultStatus(result)) {
        case PGRES_SINGLE_TUPLE:
            Describe(result);
            m_result = result;
            m_row = 0;
            return;
        case PGRES_TUPLES_OK:
            Describe(result);
            if (PQntuples(result) > 0) {
                m_result = result;
                m_row = 0;
                m_singleRow = false; // the whole result came at once
                return;
            }
            PQclear(result);
            m_done = true;
            DropRest(true);
            return;
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY: {
            const char* changed = PQcmdTuples(result);
            m_rowsAffected = changed && *changed ? std::atoi(changed) : 0;
            PQclear(result);
            m_done = true;
            DropRest(true);
            return;
        }
        case PGRES_COPY_IN:
            PQclear(result);
            if (m_copyIn && m_copyIn->Data) {
                SendCopyData();
                m_copyIn = nullptr;
            } else {
                // No data follows: the server ends the COPY with its error.
                PQputCopyEnd(m_handle, "COPY FROM STDIN takes no data here");
            }
            continue;
        case PGRES_COPY_OUT: {
            PQclear(result);
            char* data = nullptr;
            while (PQgetCopyData(m_handle, &data, 0) > 0)
                PQfreemem(data);
            continue; // then the COPY's own end
        }
        default:
            Fail(result);
        }
    }
}

void TPgCursor::SendCopyData() {
    // Pieces of 64 KiB, so a stop is seen between them.
    constexpr std::size_t Piece = 64 * 1024;
    const std::string& data = *m_copyIn->Data;
    for (std::size_t at = 0; at < data.size(); at += Piece) {
        if (m_copyIn->Stop && m_copyIn->Stop->load()) {
            PQputCopyEnd(m_handle, "stopped by the user");
            return;
        }
        const int length = static_cast<int>(std::min(Piece, data.size() - at));
        if (PQputCopyData(m_handle, data.data() + at, length) != 1)
            return; // the session failed; its result says why
    }
    PQputCopyEnd(m_handle, nullptr);
}

bool TPgCursor::Next(const TFieldDefs& defs, std::vector<TValue>& row) {
    if (m_done)
        return false;
    while (!m_result || m_row >= PQntuples(m_result)) {
        const bool wasWhole = m_result && !m_singleRow;
        if (m_result)
            PQclear(m_result);
        m_result = nullptr;
        if (wasWhole) {
            m_done = true;
            DropRest(true);
            return false;
        }
        PGresult* result = PQgetResult(m_handle);
        if (!result) {
            m_done = true;
            if (PQstatus(m_handle) != CONNECTION_OK)
                Fail(nullptr);
            return false;
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_SINGLE_TUPLE) {
            m_result = result;
            m_row = 0;
        } else if (status == PGRES_TUPLES_OK) {
            PQclear(result);
            m_done = true;
            DropRest(true);
            return false;
        } else {
            m_done = true;
            Fail(result);
        }
    }

    const int count = std::min(defs.Count(), static_cast<int>(m_decode.size()));
    row.resize(static_cast<std::size_t>(defs.Count()));
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        TValue& value = row[static_cast<std::size_t>(i)];
        if (PQgetisnull(m_result, m_row, i)) {
            value = TValue::Null();
            continue;
        }
        const std::string_view text(PQgetvalue(m_result, m_row, i),
                                    static_cast<std::size_t>(PQgetlength(m_result, m_row, i)));
        const TFieldDef& def = defs[i];
        switch (m_decode[static_cast<std::size_t>(i)]) {
        case TDecode::Integer: {
            std::int64_t number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error == std::errc() && end == text.data() + text.size() && IsIntegerType(def.DataType)) {
                value.SetInt(number);
                continue;
            }
            break;
        }
        case TDecode::Float: {
            double number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error == std::errc() && end == text.data() + text.size() && IsFloatType(def.DataType)) {
                value.SetFloat(number);
                continue;
            }
            break;
        }
        case TDecode::Boolean:
            if (def.DataType == TFieldType::ftBoolean && text.size() == 1 &&
                (text[0] == 't' || text[0] == 'f')) {
                value.SetBool(text[0] == 't');
                continue;
            }
            break;
        case TDecode::Bytea:
            if (ReadBytea(text, bytes)) {
                value = TValue::FromBytes(std::move(bytes));
                continue;
            }
            break;
        case TDecode::Text:
            if (IsTextType(def.DataType)) {
                value.SetText(text);
                continue;
            }
            break;
        // The server writes dates and times in ISO form (DateStyle ISO), so
        // they parse straight into the field's type.
        case TDecode::Date:
            if (def.DataType == TFieldType::ftDate)
                if (const std::optional<TDate> date = ParseDate(text)) {
                    value.SetDate(*date);
                    continue;
                }
            break;
        case TDecode::Time:
            if (def.DataType == TFieldType::ftTime)
                if (const std::optional<TTime> time = ParseTime(text)) {
                    value = TValue::FromTime(*time);
                    continue;
                }
            break;
        case TDecode::DateTime:
            if (def.DataType == TFieldType::ftDateTime || def.DataType == TFieldType::ftTimeStamp)
                if (const std::optional<TDateTime> stamp = ParseDateTime(text)) {
                    value = TValue::FromDateTime(*stamp);
                    continue;
                }
            break;
        case TDecode::Decimal:
            if (IsCanonicalDecimal(text, def.Scale) && IsDecimalType(def.DataType)) {
                value = TValue::FromDecimal(std::string(text));
                continue;
            }
            break;
        }
        TStoredValue stored;
        stored.Kind = TStoredValue::Class::Text;
        stored.Text = text;
        value = ValueFromStored(stored, def);
    }
    for (int i = count; i < defs.Count(); ++i)
        row[static_cast<std::size_t>(i)] = TValue::Null();
    ++m_row;
    return true;
}
