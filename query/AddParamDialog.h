#pragma once
// TfAddParam: the dialog that adds or edits one query parameter, captioned
// "Add Parameter" when it adds and "Edit Parameter" when it edits: the name (edParam), the type (cbType, a
// choice of the 36 type names, "ADT" chosen when the dialog is created) and the value (edValue); "Ok"
// confirms (the default button), "Cancel" or Escape cancels.
//
// ExecuteAddParam creates the dialog, runs it through Ui().ExecDialog and
// destroys it. User-interface thread only.

#include "query/ParameterLine.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

class TfAddParam : public QDialog {
    Q_OBJECT
public:
    explicit TfAddParam(QWidget* parent = nullptr);

    // Fills the fields; the type is found among the choices without regard to
    // case, and none is chosen when it is not there (an empty type name).
    void SetParameter(const TParameterRow& parameter);
    // The fields as they stand.
    TParameterRow Parameter() const;

    QLineEdit* edParam = nullptr;
    QComboBox* cbType = nullptr;
    QLineEdit* edValue = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Shows the dialog, filled from `initial` when given; the fields on "Ok",
// nothing on "Cancel". Its title is "Edit Parameter" when `initial` is given,
// else "Add Parameter".
std::optional<TParameterRow> ExecuteAddParam(QWidget* parent, const std::optional<TParameterRow>& initial);
