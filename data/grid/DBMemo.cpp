#include "data/grid/DBMemo.h"

#include "data/grid/GridText.h"

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Keyboard selection and copy still work in a read-only viewer.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

TDBMemo::~TDBMemo() {
    if (m_source)
        m_source->RemoveListener(this);
}

void TDBMemo::SetDataSource(TDataSource* source) {
    if (source == m_source)
        return;
    if (m_source)
        m_source->RemoveListener(this);
    m_source = source;
    if (m_source)
        m_source->AddListener(this);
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

bool TDBMemo::IsBound() const {
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    return !m_fieldName.isEmpty() && dataSet && dataSet->Active() &&
           dataSet->FindField(m_fieldName.toStdString());
}

void TDBMemo::Refresh() {
    QString text;
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (!m_fieldName.isEmpty() && dataSet && dataSet->Active()) {
        if (TField* field = dataSet->FindField(m_fieldName.toStdString())) {
            try {
                text = FullText(field->Value(), field->DataType());
            } catch (const std::exception&) {
                text.clear(); // a value that cannot be read shows nothing
            }
        }
    }
    if (text != toPlainText())
        setPlainText(text);
}
