#pragma once
// TStringList: numbered lines of text (std::string, UTF-8) with a change
// callback, the form in which queries hold their statement text. Lines are read,
// replaced, appended, inserted, deleted or assigned as a whole; every change
// calls OnChange once (a batch between BeginUpdate and EndUpdate calls it once at
// the end). Text() joins the lines with "\n".
//
// Owned by value by its query; used by one thread at a time.

#include <functional>
#include <string>
#include <vector>

class TStringList {
public:
    std::function<void()> OnChange;

    int Count() const { return static_cast<int>(m_lines.size()); }
    const std::string& operator[](int i) const { return m_lines.at(static_cast<std::size_t>(i)); }
    const std::string& Get(int i) const { return (*this)[i]; }
    const std::vector<std::string>& Lines() const { return m_lines; }

    void Set(int i, std::string line);
    void Add(std::string line);
    void Insert(int i, std::string line);
    void Delete(int i);
    void Clear();
    void Assign(std::vector<std::string> lines);
    // Splits at "\n" (a "\r" before it is dropped); the empty text gives no lines.
    void SetText(const std::string& text);
    // The lines joined with "\n", without a line break after the last.
    std::string Text() const;

    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();

private:
    void Changed();

    std::vector<std::string> m_lines;
    int m_updateCount = 0;
    bool m_changedInUpdate = false;
};
