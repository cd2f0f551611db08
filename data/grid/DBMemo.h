#pragma once
// TDBMemo: the memo viewer, a QPlainTextEdit bound to a TDataSource and one
// column. It shows the whole text (FullText of GridText.h) of the current
// record's value of that column, and follows every scroll, record change,
// reopening and column change. When the dataset can be modified and the column
// is a text column, the user edits the value in place: the first change puts the
// dataset into edit state and every change is written to the field, so moving
// to another record posts it like any other edit. Otherwise it is read-only. The column is kept by name, so a
// dataset reopened with other columns never leaves it pointing at a stale field: a name the dataset does not
// have shows nothing. Unbound (empty name) it is empty.
//
// Ownership: the data source is not owned and must outlive the memo or be
// detached first. User-interface thread.

#include "platform/dataset/DataSource.h"

#include <QPlainTextEdit>
#include <QString>

class TDBMemo : public QPlainTextEdit, private TDataSetObserver {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);
    ~TDBMemo() override;

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return m_source; }

    // Binds the memo to a field by name (empty: unbinds) or by index in the
    // open dataset (-1 or out of range: unbinds).
    void SetField(const QString& fieldName);
    void SetField(int fieldIndex);
    void ClearField() { SetField(QString()); }
    QString FieldName() const { return m_fieldName; }
    // The bound field exists in the open dataset.
    bool IsBound() const;

    // Shows the value again (done on every notification).
    void Refresh();
    // Whether the user can edit the shown value now.
    bool CanEditValue() const;

private:
    void TextEdited();
    TField* BoundField() const;

    void DataSetChanged() override { Refresh(); }
    void RecordChanged() override { Refresh(); }
    void Scrolled() override { Refresh(); }
    void StateChanged() override { Refresh(); }

    TDataSource* m_source = nullptr;
    QString m_fieldName;
    bool m_showing = false; // the text is being set from the field
    bool m_writing = false; // the field is being set from the text
};
