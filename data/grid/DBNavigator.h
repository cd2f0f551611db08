#pragma once
// TDBNavigator: the record navigator, a row of flat tool buttons bound to a
// TDataSource: first, prior, next, last, insert, delete, edit, post, cancel,
// refresh. Buttons show the desktop theme's icons ("go-first", "go-previous",
// "go-next", "go-last", "list-add", "list-remove", "document-edit",
// "dialog-ok-apply", "dialog-cancel", "view-refresh") and a short text where
// the theme has none; each has a tool tip.
//
// Enabling follows the dataset at every notification: nothing without an open
// dataset; first/prior when not on the first record (and while inserting),
// next/last when not on the last; insert when the dataset can modify; delete
// when it can modify and holds a record (or is inserting one); edit when it can
// modify, holds a record and is in browse state; post and cancel only in edit or
// insert state; refresh when open. A change of the dataset's read-only switch
// sends no notification: call UpdateButtons() after it.
//
// Actions: moves, Append (insert), Edit, Post, Cancel; delete asks "Delete
// record?" (Confirm box, Yes/No) first unless SetConfirmDelete(false); refresh
// runs the OnRefresh handler when one is set (the Data page's own refresh),
// otherwise closes and reopens the dataset; last runs OnLast when set,
// otherwise the dataset's Last. Errors go to the default error
// display (ShowDefaultError). Clicked is emitted after the action has run.
//
// Ownership: buttons are children; the data source is not owned and must
// outlive the navigator or be detached first. User-interface thread.

#include "platform/dataset/DataSource.h"

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QToolButton;

enum class TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};

inline constexpr int NavigateBtnCount = 10;

class TDBNavigator : public QWidget, private TDataSetObserver {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return m_source; }

    // Which buttons are shown, in their fixed order (all by default).
    void SetVisibleButtons(const std::vector<TNavigateBtn>& buttons);
    QToolButton* Button(TNavigateBtn button) const;

    void SetConfirmDelete(bool confirm) { m_confirmDelete = confirm; }
    bool ConfirmDelete() const { return m_confirmDelete; }
    // Replaces the default refresh (close and reopen the dataset).
    std::function<void()> OnRefresh;
    // Replaces the default last (the dataset's Last, which reads every row
    // at once): a starter of a fetch that keeps the window answering.
    std::function<void()> OnLast;

    // Runs a button's action as a click does (nothing when it is disabled).
    void BtnClick(TNavigateBtn button);
    // Recomputes the enabled states (done on every notification).
    void UpdateButtons();

signals:
    void Clicked(TNavigateBtn button);

private:
    void DataSetChanged() override { UpdateButtons(); }
    void RecordChanged() override { UpdateButtons(); }
    void Scrolled() override { UpdateButtons(); }
    void StateChanged() override { UpdateButtons(); }

    TDataSource* m_source = nullptr;
    std::array<QToolButton*, NavigateBtnCount> m_buttons{};
    bool m_confirmDelete = true;
};
