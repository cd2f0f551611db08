#pragma once
// A field object: one column of an open dataset, reading and writing the value
// of the dataset's current record. Created by TDataSet when it opens and owned
// by it; a TField& is valid until the dataset closes.

#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Value.h"

#include <string>

class TDataSet;

class TField {
public:
    TField(TDataSet& dataSet, int index, const TFieldDef& def);

    const std::string& FieldName() const { return m_def.Name; }
    TFieldType DataType() const { return m_def.DataType; }
    int Size() const { return m_def.Size; }
    const TFieldDef& Def() const { return m_def; }
    int Index() const { return m_index; }
    TDataSet& DataSet() const { return m_dataSet; }

    TValue Value() const;
    // Converts `value` to this field's type (CoerceValue) and stores it in the
    // record being edited. Raises when the dataset is not in edit or insert state.
    void SetValue(const TValue& value);
    bool IsNull() const { return Value().IsNull(); }

    // Text form of the value (Value.h); the empty text for NULL.
    std::string AsString() const;
    // Parses the text by this field's type (ValueFromText) and stores it.
    void SetAsString(const std::string& text);
    void Clear() { SetValue(TValue::Null()); }

private:
    TDataSet& m_dataSet;
    int m_index;
    TFieldDef m_def;
};
