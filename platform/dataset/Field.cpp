#include "platform/dataset/Field.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/TextForms.h"

TField::TField(TDataSet& dataSet, int index, const TFieldDef& def)
    : m_dataSet(dataSet), m_index(index), m_def(def) {}

TValue TField::Value() const {
    return m_dataSet.GetFieldValue(m_index);
}

// The dataset converts the value to this field's type.
void TField::SetValue(const TValue& value) {
    m_dataSet.SetFieldValue(m_index, value);
}

void TField::SetAsString(const std::string& text) {
    m_dataSet.SetFieldValue(m_index, ValueFromText(text, DataType()));
}
