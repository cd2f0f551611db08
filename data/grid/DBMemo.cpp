#include "data/grid/DBMemo.h"

#include "data/grid/GridText.h"
#include "platform/ui/Application.h"

#include <exception>

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { TextEdited(); });
}

TDBMemo::~TDBMemo() {
    RelinkDataSource(m_source, nullptr, this);
}

void TDBMemo::SetDataSource(TDataSource* source) {
    if (RelinkDataSource(m_source, source, this))
        Refresh();
}

void TDBMemo::SetField(const QString& fieldName) {
    m_fieldName = fieldName;
    Refresh();
}

void TDBMemo::SetField(int fieldIndex) {
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (dataSet && dataSet->Active() && fieldIndex >= 0 && fieldIndex < dataSet->FieldCount())
        SetField(QString::fromStdString(dataSet->Fields(fieldIndex).FieldName()));
    else
        SetField(QString());
}

TField* TDBMemo::BoundField() const {
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (m_fieldName.isEmpty() || !dataSet || !dataSet->Active())
        return nullptr;
    return dataSet->FindField(m_fieldName.toStdString());
}

bool TDBMemo::IsBound() const {
    return BoundField() != nullptr;
}

bool TDBMemo::CanEditValue() const {
    TField* field = BoundField();
    if (!field || !field->DataSet().CanModify() || field->DataSet().IsEmpty())
        return false;
    // Text is edited as it is typed. Other values would fail to convert at
    // every keystroke on their way to a valid number or date, and binary values
    // are shown as a hex dump, which is not the value itself: those are edited
    // in the grid.
    return IsStringType(field->DataType()) || IsTextBlobType(field->DataType());
}

void TDBMemo::Refresh() {
    if (m_writing)
        return; // the notification of our own write: the text is already right
    QString text;
    if (TField* field = BoundField()) {
        try {
            text = FullText(field->Value(), field->DataType());
        } catch (const std::exception&) {
            text.clear(); // a value that cannot be read shows nothing
        }
    }
    m_showing = true;
    if (text != toPlainText())
        setPlainText(text);
    setReadOnly(!CanEditValue());
    // Keyboard selection and copy still work when read-only.
    if (isReadOnly())
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_showing = false;
}

void TDBMemo::TextEdited() {
    if (m_showing || isReadOnly())
        return;
    TField* field = BoundField();
    if (!field)
        return;
    m_writing = true;
    try {
        TDataSet& dataSet = field->DataSet();
        if (dataSet.State() == TDataSetState::dsBrowse)
            dataSet.Edit();
        field->SetAsString(toPlainText().toStdString());
    } catch (...) {
        m_writing = false;
        ShowDefaultError(std::current_exception());
        Refresh();
        return;
    }
    m_writing = false;
}
