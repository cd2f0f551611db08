#pragma once
// The OK and Cancel buttons every modal dialog of ours ends with: OK is the
// default button (Enter), Cancel answers Esc, and they close the dialog as
// accepted or rejected. Their object names are btnOK and btnCancel, so tests
// find them. Also the line under a dialog's fields that says, in red, why
// what was typed cannot be accepted. User-interface thread.

class QDialog;
class QDialogButtonBox;
class QLabel;
class QWidget;

// Creates the box as a child of `dialog`; the caller places it in its layout.
QDialogButtonBox* CreateOkCancelButtons(QDialog& dialog);

// A hidden, word-wrapped plain-text label in red, named lbProblem, as a
// child of `parent`; the dialog shows it with the reason and places it.
QLabel* CreateProblemLabel(QWidget& parent);
