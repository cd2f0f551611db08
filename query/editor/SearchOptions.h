#pragma once
// The search option bits handed to the editor's search and replace, and the
// answers a replace-text handler gives before each prompted replacement. The
// bits are one byte: the main window remembers them in this form, the find
// dialog edits them and TSqlEditor::FindReplaceText reads them. Plain values,
// usable from any thread.

#include <cstdint>

using SearchOptions = std::uint8_t;

namespace SearchOption {
inline constexpr SearchOptions MatchCase = 1;     // letter case must match
inline constexpr SearchOptions WholeWords = 2;    // only occurrences bounded by non-word characters
inline constexpr SearchOptions Backwards = 4;     // search towards the start of the text
inline constexpr SearchOptions EntireText = 8;    // start at the scope's end instead of at the caret
inline constexpr SearchOptions SelectedOnly = 16; // search inside the selection (ignored without one)
inline constexpr SearchOptions Replace = 32;      // replace the occurrence found
inline constexpr SearchOptions ReplaceAll = 64;   // go on through every further occurrence
inline constexpr SearchOptions Prompt = 128;      // ask the replace-text handler before each replacement
} // namespace SearchOption

// What the replace-text handler answers for one occurrence.
enum class TReplaceAnswer {
    Replace,    // replace this occurrence
    Skip,       // leave it and go on
    ReplaceAll, // replace this and every further occurrence without asking again
    Cancel,     // stop the operation here
};
