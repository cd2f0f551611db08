/*
 * Ten tool buttons drive one dataset, reached through the data source, and their enabled states
 * are derived afresh from it in UpdateButtons. A click enters BtnClick, which recomputes the
 * states, runs the matching dataset call or handler, recomputes again and then emits Clicked. The
 * enum value, the position in Looks, the slot in m_buttons and the slot in the state array are one
 * and the same number, so a new button has to be added at the same place in the enum and in Looks,
 * with NavigateBtnCount raised.
 */
#include "data/grid/DBNavigator.h"

#include "data/grid/NavigatorIcons.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>
#include <exception>

namespace {

struct TButtonLook {
    const char* Name; // the button's object name
    const char* Hint;
};

// Indexed by the value of TNavigateBtn: nbPost is 7, so the eighth entry holds the post button's
// look.
const TButtonLook Looks[NavigateBtnCount] = {
    {"go-first", "First record"},     {"go-previous", "Prior record"},  {"go-next", "Next record"},
    {"go-last", "Last record"},       {"list-add", "Insert record"},    {"list-remove", "Delete record"},
    {"document-edit", "Edit record"}, {"dialog-ok-apply", "Post edit"}, {"dialog-cancel", "Cancel edit"},
    {"view-refresh", "Refresh data"},
};

bool IsEditing(const TDataSet& dataSet) {
    return dataSet.State() == TDataSetState::dsEdit || dataSet.State() == TDataSetState::dsInsert;
}

// Whether the dataset stands on its last record, as far as it can tell
// without reading further.
bool StandsOnLast(TDataSet& dataSet) {
    // With row access, the highest held row is the last only once all rows are held. With 30 rows
    // held and RecNo 29 the answer is true if AllRowsHeld, otherwise false, which keeps Next
    // enabled so that it can lead to further rows.
    if (dataSet.Eof())
        return true;
    if (const TRowAccess* rows = dataSet.RowAccess())
        return rows->AllRowsHeld() && dataSet.RecNo() >= rows->RowsHeld() - 1;
    // A negative count is taken as unknown and answers false. With a count of 5, RecNo 4 is the
    // last record.
    const int count = dataSet.RecordCount();
    return count >= 0 && dataSet.RecNo() >= count - 1;
}

} // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    qRegisterMetaType<TNavigateBtn>("TNavigateBtn"); // for queued connections and signal spies
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < NavigateBtnCount; ++i) {
        auto* button = new QToolButton(this);
        const TButtonLook& look = Looks[i];
        const auto which = static_cast<TNavigateBtn>(i);
        button->setIcon(NavigatorIcon(which, palette().color(QPalette::ButtonText)));
        button->setText(QString::fromLatin1(look.Hint));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setToolTip(tr(look.Hint));
        button->setAutoRaise(true);
        // A click leaves the keyboard focus in the widget that had it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setObjectName(QString::fromLatin1(look.Name));
        // Captured by value, so each button keeps its own action after the loop has moved on.
        connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
        layout->addWidget(button);
        m_buttons[static_cast<std::size_t>(i)] = button;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
    RelinkDataSource(m_source, nullptr, this);
}

void TDBNavigator::SetDataSource(TDataSource* source) {
    if (RelinkDataSource(m_source, source, this))
        UpdateButtons();
}

// Order and duplicates in the list make no difference, and an empty list hides the whole row.
void TDBNavigator::SetVisibleButtons(const std::vector<TNavigateBtn>& buttons) {
    for (int i = 0; i < NavigateBtnCount; ++i) {
        bool shown = false;
        for (TNavigateBtn b : buttons)
            shown = shown || static_cast<int>(b) == i;
        m_buttons[static_cast<std::size_t>(i)]->setVisible(shown);
    }
}

QToolButton* TDBNavigator::Button(TNavigateBtn button) const {
    // A value outside the enum raises std::out_of_range here.
    return m_buttons.at(static_cast<std::size_t>(button));
}

void TDBNavigator::UpdateButtons() {
    // Everything starts as off, so a missing source, a missing dataset or a closed one disables
    // the whole row without a branch of its own.
    std::array<bool, NavigateBtnCount> on{};
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (dataSet && dataSet->Active()) {
        const bool editing = IsEditing(*dataSet);
        const bool inserting = dataSet->State() == TDataSetState::dsInsert;
        const bool canModify = dataSet->CanModify();
        // An open dataset without a current record is treated like an empty one.
        const bool empty = dataSet->IsEmpty() || dataSet->RecNo() < 0;
        const bool back = !empty && !dataSet->Bof() && dataSet->RecNo() > 0;
        const bool forward = !empty && !StandsOnLast(*dataSet);
        // Inserting keeps these two enabled even when the dataset was empty and there is no
        // earlier record by number.
        on[static_cast<int>(TNavigateBtn::nbFirst)] = back || inserting;
        on[static_cast<int>(TNavigateBtn::nbPrior)] = back || inserting;
        on[static_cast<int>(TNavigateBtn::nbNext)] = forward;
        on[static_cast<int>(TNavigateBtn::nbLast)] = forward;
        on[static_cast<int>(TNavigateBtn::nbInsert)] = canModify;
        on[static_cast<int>(TNavigateBtn::nbDelete)] = canModify && (!empty || inserting);
        on[static_cast<int>(TNavigateBtn::nbEdit)] = canModify && !empty && !editing;
        on[static_cast<int>(TNavigateBtn::nbPost)] = editing;
        on[static_cast<int>(TNavigateBtn::nbCancel)] = editing;
        on[static_cast<int>(TNavigateBtn::nbRefresh)] = true;
    }
    for (int i = 0; i < NavigateBtnCount; ++i)
        m_buttons[static_cast<std::size_t>(i)]->setEnabled(on[static_cast<std::size_t>(i)]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
    // The states may be stale, since a change of the read-only switch sends no notification, and
    // this method can also be called from code without a click.
    UpdateButtons();
    if (!Button(button)->isEnabled())
        return;
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (!dataSet)
        return;
    try {
        switch (button) {
        case TNavigateBtn::nbFirst:
            dataSet->First();
            break;
        case TNavigateBtn::nbPrior:
            dataSet->Prior();
            break;
        case TNavigateBtn::nbNext:
            dataSet->Next();
            break;
        case TNavigateBtn::nbLast:
            if (OnLast)
                OnLast();
            else
                dataSet->Last();
            break;
        case TNavigateBtn::nbInsert:
            dataSet->Append();
            break;
        case TNavigateBtn::nbDelete:
            // Declining leaves the method at once, so Clicked is not emitted.
            if (m_confirmDelete && AskConfirm(this, tr("Delete record?")) != TMsgButton::Yes)
                return;
            dataSet->Delete();
            break;
        case TNavigateBtn::nbEdit:
            dataSet->Edit();
            break;
        case TNavigateBtn::nbPost:
            dataSet->Post();
            break;
        case TNavigateBtn::nbCancel:
            dataSet->Cancel();
            break;
        case TNavigateBtn::nbRefresh:
            if (OnRefresh) {
                OnRefresh();
            } else {
                dataSet->Close();
                dataSet->Open();
            }
            break;
        }
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
    // Reached after a failed action too, so Clicked tells that the action was tried, not that it
    // succeeded.
    UpdateButtons();
    emit Clicked(button);
}
