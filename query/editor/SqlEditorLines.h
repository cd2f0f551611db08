#pragma once
// The editor's text as a list of lines, the way the query frame, the query
// files and the script history read and write it. A line holds no line break;
// the whole text is every line followed by CR LF, so an editor with no lines
// has the empty text and one with a single empty line has "\r\n". Changes made
// here are the program's, not the user's: each is one change of the text
// (OnChange once), leaves the Modified flag alone and empties the undo and
// redo lists, since an undo step recorded before it would no longer fit the
// text. Line breaks inside a given text ("\r\n", "\n" or "\r") start new lines.
// Owned by its TSqlEditor; user-interface thread only.

#include <QString>
#include <QStringList>

class TSqlEditor;

class TSqlEditorLines {
public:
    explicit TSqlEditorLines(TSqlEditor& editor) : m_editor(editor) {}
    TSqlEditorLines(const TSqlEditorLines&) = delete;
    TSqlEditorLines& operator=(const TSqlEditorLines&) = delete;

    int Count() const;
    // Line i, from 0. An index outside 0..Count()-1 raises Exception.
    QString Get(int i) const;
    QString operator[](int i) const { return Get(i); }
    void Set(int i, const QString& line);
    void Add(const QString& line);
    // Puts a line before line i; i == Count() adds it at the end.
    void Insert(int i, const QString& line);
    void Delete(int i);
    void Clear();

    // Every line followed by CR LF.
    QString Text() const;
    // Splits at CR LF, LF or CR; a break at the very end starts no further line.
    void SetText(const QString& text);
    void Assign(const QStringList& lines);
    QStringList ToStringList() const;

    // The lines of a text by the rule of SetText.
    static QStringList SplitLines(const QString& text);

private:
    void CheckIndex(int i, int limit) const;
    TSqlEditor& m_editor;
};
