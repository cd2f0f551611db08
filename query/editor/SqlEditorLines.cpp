/*
 * Presents the view's text as a list of lines and changes it by line index. Reads ask the view
 * directly, while changes run inside the editor's ChangeLines, which hands them the view. A break
 * is a single "\n" in the view, so incoming text is normalised first and CR LF is put back only
 * when the whole text is read. Scintilla counts one line even in an empty text, so the editor's
 * m_noLines tells "no lines" from "one empty line", and changes that cross that border must set
 * it.
 */
#include "query/editor/SqlEditorLines.h"

#include "platform/core/Exception.h"
#include "query/editor/SqlEditor.h"
#include "query/editor/SqlEditorView.h"

namespace {

// The pairs go first: with single "\r" replaced before them, "a\r\nb" would become "a\n\nb", one
// line too many.
QString ToLf(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

// "a\r\n\nb" gives "a", "" and "b"; "\n" gives one empty line, and an empty text gives none.
QStringList TSqlEditorLines::SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

void TSqlEditorLines::CheckIndex(int i, int limit) const {
    if (i < 0 || i >= limit)
        throw Exception("Line index out of bounds (" + std::to_string(i) + ")");
}

int TSqlEditorLines::Count() const {
    const TSqlEditorView& view = *m_editor.m_view;
    // The flag counts only while the text is empty; with any text in the view, Scintilla's own
    // line count holds.
    if (m_editor.m_noLines && view.Sci(QsciScintillaBase::SCI_GETLENGTH) == 0)
        return 0;
    return static_cast<int>(view.Sci(QsciScintillaBase::SCI_GETLINECOUNT));
}

QString TSqlEditorLines::Get(int i) const {
    CheckIndex(i, Count());
    return m_editor.LineText(i);
}

void TSqlEditorLines::Set(int i, const QString& line) {
    CheckIndex(i, Count());
    m_editor.ChangeLines([&](TSqlEditorView& view) {
        const QByteArray bytes = ToLf(line).toUtf8();
        // The range ends before the line's break, so the next line stays separate. A break inside
        // `line` adds lines.
        view.Sci(QsciScintillaBase::SCI_SETTARGETRANGE,
                 static_cast<unsigned long>(view.Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, i)),
                 view.Sci(QsciScintillaBase::SCI_GETLINEENDPOSITION, i));
        view.SciText(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()),
                     bytes.constData());
    });
}

void TSqlEditorLines::Add(const QString& line) {
    // The break goes in front of the new line, except before the first. Adding "" to no lines
    // appends no bytes, so only the flag takes Count from 0 to 1.
    const bool empty = Count() == 0;
    m_editor.ChangeLines([&](TSqlEditorView& view) {
        const QByteArray bytes = (empty ? QString() : QStringLiteral("\n")).toUtf8() + ToLf(line).toUtf8();
        view.SciText(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()),
                     bytes.constData());
        m_editor.m_noLines = false;
    });
}

void TSqlEditorLines::Insert(int i, const QString& line) {
    const int count = Count();
    CheckIndex(i, count + 1);
    if (i == count) {
        Add(line);
        return;
    }
    m_editor.ChangeLines([&](TSqlEditorView& view) {
        const QByteArray bytes = ToLf(line).toUtf8() + '\n';
        view.SciText(QsciScintillaBase::SCI_INSERTTEXT,
                     static_cast<unsigned long>(view.Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, i)),
                     bytes.constData());
    });
}

void TSqlEditorLines::Delete(int i) {
    const int count = Count();
    CheckIndex(i, count);
    m_editor.ChangeLines([&](TSqlEditorView& view) {
        // Emptying the text alone would still leave one empty line, hence the flag.
        if (count == 1) {
            view.SciText(QsciScintillaBase::SCI_SETTEXT, 0, "");
            m_editor.m_noLines = true;
        } else if (i < count - 1) {
            const long start = view.Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, i);
            view.Sci(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(start),
                     view.Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, i + 1) - start);
        } else {
            const long start = view.Sci(QsciScintillaBase::SCI_GETLINEENDPOSITION, i - 1);
            view.Sci(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(start),
                     view.Sci(QsciScintillaBase::SCI_GETLENGTH) - start);
        }
    });
}

void TSqlEditorLines::Clear() {
    Assign({});
}

QString TSqlEditorLines::Text() const {
    if (Count() == 0)
        return {};
    QString text = ToLf(m_editor.m_view->text());
    text.replace(u'\n', QStringLiteral("\r\n"));
    text += QStringLiteral("\r\n");
    return text;
}

void TSqlEditorLines::SetText(const QString& text) {
    Assign(SplitLines(text));
}

void TSqlEditorLines::Assign(const QStringList& lines) {
    m_editor.ChangeLines([&](TSqlEditorView& view) {
        const QByteArray bytes = ToLf(lines.join(u'\n')).toUtf8();
        view.SciText(QsciScintillaBase::SCI_SETTEXT, 0, bytes.constData());
        view.Sci(QsciScintillaBase::SCI_SETEMPTYSELECTION, 0);
        // An empty list and a list with one empty line both join to "", so the flag comes from the
        // list, not the text.
        m_editor.m_noLines = lines.isEmpty();
    });
}

QStringList TSqlEditorLines::ToStringList() const {
    QStringList lines;
    const int count = Count();
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(m_editor.LineText(i));
    return lines;
}
