#include "query/ScriptHistory.h"

void TScriptHistory::PushHistory() {
    m_entries.push_back(m_host.CurrentScript());
    m_index = Count() - 1;
    m_host.SetPreviousEnabled(CanGoBack());
    m_changed = false;
}

void TScriptHistory::btnHistPrevClick() {
    if (!CanGoBack())
        return;
    m_host.ClearUndoHistory();
    if (m_changed)
        StoreCurrent();
    Show(m_index - 1);
    Finish();
}

void TScriptHistory::btnHistNextClick() {
    m_host.ClearUndoHistory();
    if (m_changed) {
        if (m_index == Count())
            PushHistory();
        else
            StoreCurrent();
    }
    if (m_index < Count() - 1) {
        Show(m_index + 1);
    } else {
        // At the last entry or at a new script: start an empty script, unless
        // the editor is empty already.
        if (IsEmptyScript(m_host.CurrentScript().Text))
            return;
        m_host.ClearEditor();
        if (m_index == Count() - 1)
            m_index = Count();
    }
    Finish();
}

void TScriptHistory::Clear() {
    m_entries.clear();
    m_index = 0;
    m_charts.clear();
}

void TScriptHistory::RememberChart(const QString& statement, const TChartChoice& choice) {
    m_charts[statement] = choice;
}

const TChartChoice* TScriptHistory::ChartFor(const QString& statement) const {
    const auto at = m_charts.find(statement);
    return at == m_charts.end() ? nullptr : &at->second;
}

// The shown entry takes the edited state; a new script becomes the last entry.
void TScriptHistory::StoreCurrent() {
    if (m_index == Count()) {
        m_entries.push_back(m_host.CurrentScript());
        m_index = Count() - 1;
    } else {
        m_entries[static_cast<std::size_t>(m_index)] = m_host.CurrentScript();
    }
}

void TScriptHistory::Show(int i) {
    m_index = i;
    // A copy: the host may read the history while it shows the entry.
    const TScript script = Entry(i);
    m_host.ShowScript(script);
}

void TScriptHistory::Finish() {
    m_host.SetPreviousEnabled(CanGoBack());
    m_changed = false;
}

// An editor holding nothing or one empty line.
bool TScriptHistory::IsEmptyScript(const QStringList& text) {
    return text.isEmpty() || (text.size() == 1 && text.front().isEmpty());
}
