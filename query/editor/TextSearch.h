#pragma once
// Finding one occurrence of a text inside a range of a larger text, forwards or
// backwards, with or without letter case and whole-word matching. The editor's
// search and replace runs on this; it is plain text work on QString indexes with
// no widget involved, so any thread may call it.

#include <QString>

struct TTextMatch {
    qsizetype Start = -1; // index of the first character; -1 when nothing was found
    qsizetype Length = 0;
    bool Found() const { return Start >= 0; }
};

// Characters that make up a word for whole-word matching: letters, digits, '_'.
bool IsWordCharacter(QChar c);

// Looks for `what` inside text[scopeStart, scopeEnd). Forwards it returns the
// first occurrence that starts at or after `from`; backwards the last one that
// ends at or before `from`. An empty `what` is never found.
TTextMatch FindInText(const QString& text, const QString& what, qsizetype from, qsizetype scopeStart,
                      qsizetype scopeEnd, bool matchCase, bool wholeWords, bool backwards);

// Walks through the occurrences of a text as a replace operation meets them in
// the text it is changing, while working on the unchanged text: indexes are
// those of `text` as given. After Next() has returned an occurrence the caller
// either replaces it (and says so with Replaced()) or leaves it; the next call
// goes on behind it in the search direction. Whole-word matching looks at the
// characters next to an occurrence as they stand after the replacements made
// so far, exactly as a search in the changed text would.
class TOccurrenceScanner {
public:
    TOccurrenceScanner(const QString& text, const QString& what, const QString& replacement, qsizetype from,
                       qsizetype scopeStart, qsizetype scopeEnd, bool matchCase, bool wholeWords,
                       bool backwards);

    TTextMatch Next();
    void Replaced();

private:
    bool IsWholeWord(const TTextMatch& match) const;

    const QString& m_text;
    QString m_what;
    QString m_replacement;
    qsizetype m_pos;
    qsizetype m_scopeStart, m_scopeEnd;
    bool m_matchCase, m_wholeWords, m_backwards;
    TTextMatch m_last;
    // The edge of the last replacement (its end forwards, its start backwards)
    // and the character that now stands beside it on the side still to search.
    qsizetype m_replacedEdge = -1;
    QChar m_besideEdge;
    bool m_hasBesideEdge = false;
};
