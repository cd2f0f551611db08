#include "query/QueryFile.h"

#include "export/ExportFile.h"
#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "query/ParameterLine.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString SectionLine = QString::fromLatin1(ParametersSectionText);

// Splits at CR LF, LF or a lone CR; a line end after the last line adds no
// empty line.
QStringList SplitLines(const QString& text) {
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QByteArrayView WithoutByteOrderMark(QByteArrayView bytes) {
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
}

// The bytes as UTF-8, an invalid sequence read as U+FFFD. A U+FEFF at the
// start is text here (the file's own byte-order mark is gone already), so it
// is kept, where Qt's decoders would drop it as a second mark.
QString FromUtf8KeepingFeff(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// Strict: Qt's decoder refuses overlong forms, surrogates and values above
// U+10FFFF; Stateless makes a sequence cut short at the end an error too.
bool IsStrictUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString ignored = decoder(bytes);
    return !decoder.hasError();
}

// The text part and the parameter part of the file's text.
TQueryFileContent ParseQueryFileText(const QString& text) {
    const QStringList lines = SplitLines(text);
    qsizetype section = -1;
    for (qsizetype i = lines.size() - 1; i >= 0 && section < 0; --i)
        if (IsParametersSectionLine(lines[i]))
            section = i;
    TQueryFileContent content;
    if (section < 0) {
        content.Lines = lines;
        return content;
    }
    content.Lines = lines.mid(0, section);
    for (qsizetype i = section + 1; i < lines.size(); ++i) {
        const QString line = TrimBlanks(lines[i]);
        if (!line.isEmpty())
            content.ParameterLines.append(line);
    }
    return content;
}

// Text in UTF-8 or in a Windows code page never holds a NUL byte; the editor
// would end the text at the first one.
bool HoldsNul(QByteArrayView bytes) {
    return bytes.contains('\0');
}

constexpr char HoldsNulText[] = "not a text file: it holds NUL bytes";

[[noreturn]] void Fail(const char* what, const QString& fileName, const QString& reason) {
    throw Exception(std::string("Unable to ") + what + " the query file " + fileName.toStdString() + ": " +
                    reason.toStdString());
}

} // namespace

bool IsParametersSectionLine(const QString& line) {
    return TrimBlanks(line) == SectionLine;
}

QByteArray FormatQueryFile(const TQueryFileContent& content) {
    bool section = !content.ParameterLines.isEmpty();
    for (const QString& line : content.Lines)
        section = section || IsParametersSectionLine(line);
    QString text;
    for (const QString& line : content.Lines)
        text += line + QStringLiteral("\r\n");
    if (section) {
        text += SectionLine + QStringLiteral("\r\n");
        for (const QString& line : content.ParameterLines)
            text += line + QStringLiteral("\r\n");
    }
    // A text that itself starts with U+FEFF gets a byte-order mark in front,
    // since reading drops one: the text reads back whole.
    if (text.startsWith(QChar(0xFEFF)))
        return "\xEF\xBB\xBF" + text.toUtf8();
    return text.toUtf8();
}

TQueryFileRead DecodeQueryFile(const QByteArray& data, int ansiCodePage) {
    if (HoldsNul(data))
        throw Exception(HoldsNulText);
    const QByteArrayView bytes = WithoutByteOrderMark(data);
    if (IsStrictUtf8(bytes))
        return {ParseQueryFileText(FromUtf8KeepingFeff(bytes)), 0};
    const std::string text = CodePageToUtf8(std::string_view(bytes.data(), bytes.size()), ansiCodePage);
    return {ParseQueryFileText(QString::fromStdString(text)), ansiCodePage};
}

TQueryFileContent ParseQueryFile(const QByteArray& data) {
    return ParseQueryFileText(FromUtf8KeepingFeff(WithoutByteOrderMark(data)));
}

void WriteQueryFile(const QString& fileName, const TQueryFileContent& content) {
    const QByteArray data = FormatQueryFile(content);
    // Written beside the file and put in its place when whole: a failure
    // (a full disk) keeps the old file and names the system's reason.
    try {
        TExportFile file(fileName.toStdString());
        file.Write(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        file.Close();
    } catch (const Exception& e) {
        throw Exception("Unable to write the query file " + fileName.toStdString() + ": " + e.Message());
    }
}

TQueryFileRead ReadQueryFile(const QString& fileName, int ansiCodePage) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail("read", fileName, file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Fail("read", fileName, file.errorString());
    if (HoldsNul(data))
        throw Exception(fileName.toStdString() + " is " + HoldsNulText);
    return DecodeQueryFile(data, ansiCodePage);
}

QString CodePageDisplayName(int codePage) {
    if (codePage == 0 || codePage == 65001)
        return QStringLiteral("UTF-8");
    if (codePage == 874 || (codePage >= 1250 && codePage <= 1258))
        return QStringLiteral("Windows-") + QString::number(codePage);
    return QString::fromStdString(CodePageName(codePage));
}

QString QueryFileFolder(const QString& fileName) {
    return QFileInfo(fileName).absolutePath();
}

void RememberQueryDir(TSettings& settings, const QString& fileName) {
    settings.Write(SettingsKeys::QueryDir, QueryFileFolder(fileName).toStdString());
}
