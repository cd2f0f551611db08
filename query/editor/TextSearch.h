#pragma once
// Finding one occurrence of a text inside a range of a larger text, forwards or
// backwards, with or without letter case and whole-word matching. The editor's
// search and replace runs on this; it is plain text work on QString indexes with
// no widget involved, so any thread may call it.

#include <QString>

struct TextMatch {
    qsizetype Start = -1; // index of the first character; -1 when nothing was found
    qsizetype Length = 0;
    bool Found() const { return Start >= 0; }
};

// Characters that make up a word for whole-word matching: letters, digits, '_'.
bool IsWordCharacter(QChar c);

// Looks for `what` inside text[scopeStart, scopeEnd). Forwards it returns the
// first occurrence that starts at or after `from`; backwards the last one that
// ends at or before `from`. An empty `what` is never found.
TextMatch FindInText(const QString& text, const QString& what, qsizetype from, qsizetype scopeStart,
                     qsizetype scopeEnd, bool matchCase, bool wholeWords, bool backwards);
