/*
 * Runs one statement on a MySQL session through the client library and hands its rows out one at a
 * time as they arrive. The constructor sends the text and either notes the affected rows or opens
 * a streaming result and describes its columns; Next() then turns each row into values by the
 * decoding chosen per column. Until the last row is read or the cursor is destroyed, the session
 * can take no other statement. Results after the first are read and dropped, so that the session
 * is left ready for the next statement. Failures go through Fail(), which tells a lost session
 * from other errors.
 */
#include "data/access/MysqlCursor.h"

#include "data/access/DriverError.h"
#include "platform/core/Exception.h"

#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mysql.h>
#include <string_view>
#include <utility>

namespace {

// MariaDB's number of the binary character set: BINARY, VARBINARY and BLOB
// columns; text columns carry their own character set.
constexpr unsigned int BinaryCharset = 63;

// The largest net_write_timeout the server takes (a year, in seconds).
const char* const PatientWrites = "SET SESSION net_write_timeout = 31536000";

// The Qt type Qt's driver gives a column of this type code and these flags;
// the type mapping tells text from bytes by it. Bytes are the columns of the
// binary character set: Qt's driver also takes a text column of a binary
// collation (utf8mb4_bin, which sets BINARY_FLAG) for bytes, and showed its
// text as hex.
QMetaType::Type QtTypeOf(enum_field_types type, unsigned int flags, unsigned int charset) {
    const bool isUnsigned = (flags & UNSIGNED_FLAG) != 0;
    switch (type) {
    case MYSQL_TYPE_TINY:
        return isUnsigned ? QMetaType::UChar : QMetaType::Char;
    case MYSQL_TYPE_SHORT:
        return isUnsigned ? QMetaType::UShort : QMetaType::Short;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
        return isUnsigned ? QMetaType::UInt : QMetaType::Int;
    // YEAR is a plain Int whatever its unsigned flag says.
    case MYSQL_TYPE_YEAR:
        return QMetaType::Int;
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_LONGLONG:
        return isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong;
    // Double only describes the column. DecodeOf() leaves these types to its default, so their
    // values travel as the text the server sent and a long DECIMAL is not rounded on the way to
    // ValueFromStored().
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return QMetaType::Double;
    case MYSQL_TYPE_DATE:
        return QMetaType::QDate;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return QMetaType::QDateTime;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_GEOMETRY:
    case MYSQL_TYPE_JSON:
        return charset == BinaryCharset ? QMetaType::QByteArray : QMetaType::QString;
    default: // TIME (its range exceeds a day), ENUM, SET and the rest: text
        return QMetaType::QString;
    }
}

// Chooses once per column how Next() reads the bytes, since the server sends the values of such a
// query as text. Binary or Text is decided by the same character set test as in QtTypeOf(), so a
// column's described type and its values agree.
TMysqlCursor::TDecode DecodeOf(const MYSQL_FIELD& field) {
    using enum TMysqlCursor::TDecode;
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return Integer;
    case MYSQL_TYPE_BIT:
        return Bit;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return DateTime;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_GEOMETRY:
        return field.charsetnr == BinaryCharset ? Binary : Text;
    default:
        return Text;
    }
}

// `count` digits at `p` as a number; false when one is no digit.
bool Digits(const char* p, int count, int& value) {
    // On failure `value` keeps the digits read so far, so callers must use it only when the result
    // is true. The length is not checked here; the caller makes sure that `count` characters
    // exist.
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// "yyyy-mm-dd" at the start of `text`.
bool ReadDate(std::string_view text, TDate& date) {
    // The size test comes first because the later ones index up to position 9. Text after the date
    // is allowed, which ReadDateTime() relies on.
    return text.size() >= 10 && text[4] == '-' && text[7] == '-' && Digits(text.data(), 4, date.Year) &&
           Digits(text.data() + 5, 2, date.Month) && Digits(text.data() + 8, 2, date.Day);
}

// "yyyy-mm-dd hh:mm:ss[.f...]": the fraction (at most six digits, as the
// server sends it) as microseconds.
bool ReadDateTime(std::string_view text, TDateTime& value) {
    TTime& t = value.Time;
    if (!ReadDate(text, value.Date) || text.size() < 19 || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || !Digits(text.data() + 11, 2, t.Hour) || !Digits(text.data() + 14, 2, t.Minute) ||
        !Digits(text.data() + 17, 2, t.Second))
        return false;
    t.Usec = 0;
    if (text.size() == 19)
        return true;
    // A point with no digit after it is refused.
    if (text[19] != '.' || text.size() == 20)
        return false;
    // Six digits at most, read as microseconds.
    if (text.size() > 26)
        return false;
    int micro = 0;
    // The first digit counts 100000 microseconds and each further one a tenth of that, so a short
    // fraction needs no padding: ".25" gives 200000 + 50000 = 250000.
    int scale = 100000;
    for (std::size_t i = 20; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        micro += (text[i] - '0') * scale;
        scale /= 10;
    }
    t.Usec = micro;
    return true;
}

} // namespace

st_mysql* MysqlHandleOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The variant's data may be read as a MYSQL* only if it holds one, so the type name is
    // compared first. Another provider's handle gives null, which the constructor reports as not
    // connected.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0))
        return nullptr;
    return *static_cast<MYSQL* const*>(handle.data());
}

// The server gives up on a session whose client leaves its rows unread for longer than
// net_write_timeout. As rows here wait until Next() asks for them, the timeout is raised before
// the statement runs.
TMysqlCursor::TMysqlCursor(st_mysql* handle, const std::string& text, const std::string& shownText)
    : m_handle(handle), m_text(shownText.empty() ? text : shownText) {
    if (!m_handle)
        throw Exception("Not connected to a database");
    // Once per session: the session id changes whenever the handle connects
    // anew, so a handle at an old address gets it again.
    thread_local std::vector<std::pair<MYSQL*, unsigned long>> patient;
    const std::pair<MYSQL*, unsigned long> session{m_handle, mysql_thread_id(m_handle)};
    // A failed SET is not reported and the session is not remembered, so the statement still runs
    // and the next cursor tries again.
    if (std::find(patient.begin(), patient.end(), session) == patient.end() &&
        mysql_real_query(m_handle, PatientWrites, std::char_traits<char>::length(PatientWrites)) == 0) {
        // Keeps the list at 16 sessions per thread. One that was dropped merely gets the SET once
        // more.
        if (patient.size() >= 16)
            patient.erase(patient.begin());
        patient.push_back(session);
    }

    if (mysql_real_query(m_handle, text.data(), text.size()) != 0)
        Fail();
    const unsigned int count = mysql_field_count(m_handle);
    if (count == 0) {
        // Read before the following results are fetched, because each of them replaces the count
        // held by the handle.
        m_rowsAffected = static_cast<int>(mysql_affected_rows(m_handle));
        m_done = true;
        DropFollowingResults(true);
        return;
    }
    // mysql_use_result leaves the rows on the wire, where mysql_store_result would load them all
    // into memory first.
    m_result = mysql_use_result(m_handle);
    if (!m_result)
        Fail();
    const MYSQL_FIELD* fields = mysql_fetch_fields(m_result);
    m_columns.reserve(count);
    m_decode.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        const MYSQL_FIELD& field = fields[i];
        TColumnInfo column;
        column.Name.assign(field.name ? field.name : "", field.name ? field.name_length : 0);
        column.TypeId = static_cast<int>(field.type);
        column.Length = static_cast<int>(field.length);
        column.Precision = static_cast<int>(field.decimals);
        column.MetaType = QtTypeOf(field.type, field.flags, field.charsetnr);
        m_columns.push_back(std::move(column));
        m_decode.push_back(DecodeOf(field));
    }
}

TMysqlCursor::~TMysqlCursor() {
    if (m_result)
        mysql_free_result(m_result); // reads and drops the rows still unread
    m_result = nullptr;
    try {
        DropFollowingResults(false);
    } catch (...) {
        // A destructor cannot report.
    }
}

void TMysqlCursor::Fail() {
    const TDriverErrorParts parts{mysql_error(m_handle), {}, std::to_string(mysql_errno(m_handle))};
    const std::string text = DriverErrorText(TDriverKind::MySQL, parts, m_text);
    if (IsConnectionLostError(TDriverKind::MySQL, parts))
        throw EConnectionLost(text);
    throw Exception(text);
}

// The result must be freed before the next one is asked for. m_done and the null m_result are set
// before anything can throw, so a later Next() returns false and the destructor does not free
// twice.
void TMysqlCursor::Finish() {
    m_done = true;
    mysql_free_result(m_result);
    m_result = nullptr;
    DropFollowingResults(true);
}

// Needed after a CALL or a text of several statements, as unread results make the next query fail
// with "commands out of sync". A status above 0 is an error, below 0 means no more results. With
// `raise` false, as in the destructor, an error just ends the loop.
void TMysqlCursor::DropFollowingResults(bool raise) {
    while (mysql_more_results(m_handle)) {
        const int status = mysql_next_result(m_handle);
        if (status > 0) {
            if (raise)
                Fail();
            return;
        }
        if (status < 0)
            return;
        // Null here means a statement without rows, which leaves nothing to free.
        if (MYSQL_RES* result = mysql_store_result(m_handle))
            mysql_free_result(result);
    }
}

// Fills `row` with exactly defs.Count() values: columns beyond the definitions are ignored, and
// definitions beyond the columns get null. When it returns false, `row` is left as it was.
bool TMysqlCursor::Next(const TFieldDefs& defs, std::vector<TValue>& row) {
    if (m_done)
        return false;
    MYSQL_ROW values = mysql_fetch_row(m_result);
    if (!values) {
        // A null row means either the end or a failure, and only the error number tells which.
        // m_done is set before Fail() throws, so the broken result is not read again.
        if (mysql_errno(m_handle) != 0) {
            m_done = true;
            Fail();
        }
        Finish();
        return false;
    }
    const unsigned long* lengths = mysql_fetch_lengths(m_result);
    const int count = std::min(defs.Count(), static_cast<int>(m_decode.size()));
    row.clear();
    row.reserve(static_cast<std::size_t>(defs.Count()));
    for (int i = 0; i < count; ++i) {
        const TFieldDef& def = defs[i];
        if (!values[i]) {
            row.push_back(TValue::Null());
            continue;
        }
        // The length comes from the library because a value may contain zero bytes. The view
        // points into the library's row buffer, which the next fetch replaces.
        const std::string_view bytes(values[i], lengths[i]);
        TStoredValue stored;
        stored.Kind = TStoredValue::Class::Text;
        stored.Text = bytes;
        switch (m_decode[static_cast<std::size_t>(i)]) {
        case TDecode::Integer: {
            std::int64_t number = 0;
            const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), number);
            // The whole text must be consumed. 18446744073709551615, the largest BIGINT UNSIGNED,
            // is out of range and stays text.
            if (error == std::errc() && end == bytes.data() + bytes.size()) {
                stored.Kind = TStoredValue::Class::Integer;
                stored.Integer = number;
            }
            break; // beyond a signed 64-bit number: its text
        }
        case TDecode::Bit: {
            // BIT arrives as raw bytes, highest first: 0x01 0x02 gives 1 * 256 + 2 = 258.
            std::uint64_t number = 0;
            for (char c : bytes)
                number = (number << 8) | static_cast<unsigned char>(c);
            if (number <= static_cast<std::uint64_t>(INT64_MAX)) {
                stored.Kind = TStoredValue::Class::Integer;
                stored.Integer = static_cast<std::int64_t>(number);
                break;
            }
            // Beyond a signed 64-bit number: its decimal text.
            row.push_back(TValue::FromText(std::to_string(number)));
            continue;
        }
        // Becomes a date directly only if the definition is ftDate and nothing follows the ten
        // characters; otherwise the text goes to ValueFromStored().
        case TDecode::Date:
            if (TDate date;
                def.DataType == TFieldType::ftDate && ReadDate(bytes, date) && bytes.size() == 10) {
                row.push_back(TValue::FromDate(date));
                continue;
            }
            break;
        case TDecode::DateTime:
            if (TDateTime value;
                (def.DataType == TFieldType::ftDateTime || def.DataType == TFieldType::ftTimeStamp) &&
                ReadDateTime(bytes, value)) {
                row.push_back(TValue::FromDateTime(value));
                continue;
            }
            break;
        case TDecode::Binary:
            stored.Kind = TStoredValue::Class::Blob;
            break;
        case TDecode::Text:
            break;
        }
        row.push_back(ValueFromStored(stored, def));
    }
    for (int i = count; i < defs.Count(); ++i)
        row.push_back(TValue::Null());
    return true;
}
