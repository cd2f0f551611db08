#pragma once
// TScriptHistory: the scripts a query tab has run, each with its parameter
// lines, and the stepping back and forth between them with "Previous script"
// and "Next script". Running a changed text appends it; stepping away from a
// shown entry after editing it stores the edits in that entry (or appends them
// when the editor held a new script); stepping past the last entry starts an
// empty script. In memory only; no limit on the number of entries.
//
// Index() is the entry shown, from 0; it equals Count() while the editor holds
// a new script that is not in the history yet. Changed() tells whether the
// editor text changed since the history last took or gave it: the frame calls
// SetChanged() on every change of the editor text and after reading a query
// file.
//
// The history reaches its frame through TScriptHistoryHost. It clears Changed()
// only after the host has replaced or emptied the editor text, so the change
// notification those edits raise does not count as the user's edit.
//
// Beside the scripts, the history keeps the chart choice (X, Y, kind) last
// made for each statement text run in the tab, so running the same text
// again shows the same chart; Clear drops them with the entries.
//
// Owns its entries by value; the host is not owned and must outlive the
// history. User-interface thread only (it drives the editor through the host).

#include "chart/ChartData.h"

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

struct TScript {
    QStringList Text;   // a copy of the editor's lines, comments included
    QStringList Params; // parameter lines; empty when there were no parameters

    bool operator==(const TScript&) const = default;
};

class TScriptHistoryHost {
public:
    virtual ~TScriptHistoryHost() = default;
    // The current state: the editor's lines and CollectParameterLines.
    virtual TScript CurrentScript() const = 0;
    // Editor lines := script.Text; delete all parameters, then AddParameterLine
    // for each of script.Params; the editor's Modified := true.
    virtual void ShowScript(const TScript& script) = 0;
    // Empties the editor; the parameters stay.
    virtual void ClearEditor() = 0;
    // Empties the editor's undo and redo lists.
    virtual void ClearUndoHistory() = 0;
    // btnHistPrev's enabled state (true exactly when Index() > 0).
    virtual void SetPreviousEnabled(bool enabled) = 0;
};

class TScriptHistory {
public:
    explicit TScriptHistory(TScriptHistoryHost& host) : m_host(host) {}

    int Count() const { return static_cast<int>(m_entries.size()); }
    int Index() const { return m_index; }
    const TScript& Entry(int i) const { return m_entries.at(static_cast<std::size_t>(i)); }
    bool CanGoBack() const { return m_index > 0; }

    bool Changed() const { return m_changed; }
    void SetChanged() { m_changed = true; }

    // Appends the current state as the new last entry and shows it as the
    // current one. Called before a statement runs, when Changed() is set.
    void PushHistory();
    // "Previous script": does nothing unless CanGoBack().
    void btnHistPrevClick();
    // "Next script".
    void btnHistNextClick();
    // Drops every entry and chart choice (the frame's close); Index() := 0.
    void Clear();

    // The chart choice for a statement text; the last one remembered wins.
    void RememberChart(const QString& statement, const TChartChoice& choice);
    // The choice remembered for exactly this text, or null.
    const TChartChoice* ChartFor(const QString& statement) const;

private:
    void StoreCurrent();
    void Show(int i);
    void Finish();
    static bool IsEmptyScript(const QStringList& text);

    TScriptHistoryHost& m_host;
    std::vector<TScript> m_entries;
    int m_index = 0;
    bool m_changed = false;
    std::map<QString, TChartChoice> m_charts;
};
