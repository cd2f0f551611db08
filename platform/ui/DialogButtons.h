#pragma once
// The OK and Cancel buttons every modal dialog of ours ends with: OK is the
// default button (Enter), Cancel answers Esc, and they close the dialog as
// accepted or rejected. Their object names are btnOK and btnCancel, so tests
// find them. User-interface thread.

class QDialog;
class QDialogButtonBox;

// Creates the box as a child of `dialog`; the caller places it in its layout.
QDialogButtonBox* CreateOkCancelButtons(QDialog& dialog);
