#pragma once
// TParamGrid (the frame's ParamGrid): a query tab's parameters, one row each
// with the name (without the colon), the type name and the value as text, in
// the order of their adding, under the headings "Parameter", "Type", "Value".
//
// The grid's enabled state tells whether there are parameters: with none it
// shows one empty row and is disabled; with n it shows n rows and is enabled.
// Parameters are counted from 0 here (row 0 is the first parameter; the
// headings are the header, not a row). Only the value is edited in place;
// editing it changes the cell and nothing else. HasParametersChanged is
// emitted after every operation that sets the state, so the Edit and Delete
// buttons can follow it.
//
// Names are compared without regard to letter case (Unicode rules) wherever
// the grid looks one up. A font given to the grid reaches its headings too,
// and its rows grow to hold a line of it.
//
// A Qt widget owned by its parent; user-interface thread only.

#include "query/ParameterLine.h"

#include <QStringList>
#include <QTableWidget>

class TParams;

class TParamGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TParamGrid(QWidget* parent = nullptr);

    bool HasParameters() const { return m_hasParameters; }
    int ParameterCount() const { return m_hasParameters ? rowCount() : 0; }
    TParameterRow Parameter(int row) const;
    void SetParameter(int row, const TParameterRow& parameter);
    // The first row whose name equals `name` without regard to case; -1 if none.
    int FindParameter(const QString& name) const;
    // The top row of the selection, else the current row, else row 0.
    int SelectedParameter() const;

    // Appends a parameter: a new last row when there are parameters, else the
    // empty row is used. Enables the grid.
    void AddParameterRow(const TParameterRow& parameter);
    void AddParameterRow(const QString& name, const QString& typeName, const QString& value);
    // Parses a parameter line and appends it; an empty line adds nothing.
    void AddParameterLine(const QString& line);
    // Appends one parameter line per parameter to `lines`; nothing when there
    // are none.
    void CollectParameterLines(QStringList& lines) const;
    QStringList ParameterLines() const;
    // Removes one parameter; the only one leaves the empty, disabled grid.
    void DeleteParameter(int row);
    // Back to the empty, disabled grid.
    void ClearParameters();

    // Gives each parameter of `params` the type (FieldTypeFromName of the
    // row's type name) and the value text of the first row of its name;
    // parameters without a row stay as they are.
    void ApplyParametersTo(TParams& params) const;

signals:
    void HasParametersChanged(bool hasParameters);

protected:
    void changeEvent(QEvent* event) override; // a new font reaches headings and rows

private:
    void FitRowsToFont();
    void SetRow(int row, const TParameterRow& parameter);
    void SetHasParameters(bool hasParameters);

    bool m_hasParameters = false;
};
