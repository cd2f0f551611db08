#include "query/QueryFile.h"

#include "platform/core/Exception.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "query/ParameterLine.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    return text.toUtf8();
}

TQueryFileContent ParseQueryFile(const QByteArray& data) {
    QByteArrayView bytes(data);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    const QStringList lines = SplitLines(QString::fromUtf8(bytes));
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

void WriteQueryFile(const QString& fileName, const TQueryFileContent& content) {
    const QByteArray data = FormatQueryFile(content);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        Fail("write", fileName, file.errorString());
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        Fail("write", fileName, reason);
    }
    if (!file.commit())
        Fail("write", fileName, file.errorString());
}

TQueryFileContent ReadQueryFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail("read", fileName, file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Fail("read", fileName, file.errorString());
    return ParseQueryFile(data);
}

QString QueryFileFolder(const QString& fileName) {
    return QFileInfo(fileName).absolutePath();
}

void RememberQueryDir(TSettings& settings, const QString& fileName) {
    settings.Write(SettingsKeys::QueryDir, QueryFileFolder(fileName).toStdString());
}
