#include "platform/dataset/Field.h"

#include "platform/dataset/DataSet.h"

TField::TField(TDataSet& dataSet, int index, const TFieldDef& def)
    : m_dataSet(dataSet), m_index(index), m_def(def) {}

TValue TField::Value() const {
    return m_dataSet.GetFieldValue(m_index);
}

// The dataset converts the value to this field's type.
void TField::SetValue(const TValue& value) {
    m_dataSet.SetFieldValue(m_index, value);
}

// The dataset gives and takes the text form, as the value would (see TDataSet).
std::string TField::AsString() const {
    return m_dataSet.GetFieldText(m_index);
}

void TField::SetAsString(const std::string& text) {
    m_dataSet.SetFieldText(m_index, text);
}
