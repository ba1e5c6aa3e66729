#pragma once
// The OK / CANCEL row of the password boxes: ids 1 and 2 as object names
// (tests find them by id), accessible names from their captions, OK the
// default button, wired to the dialog's accept and reject.
class QDialog;
class QDialogButtonBox;

QDialogButtonBox *MakePswDialogButtons(QDialog *dialog);
