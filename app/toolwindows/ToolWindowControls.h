// What the tool windows share about reading their controls.
//
// Designer forms cannot give a pop-up's items their tags nor a radio matrix's buttons their rows,
// so a form states them as dynamic properties, which ApplyNibTags turns into what the window code
// reads, once, right after setupUi:
//   QComboBox "itemTags": comma-separated integers, one per item in order; each becomes the
//     item's tag (Qt::UserRole data, as NSPopUpButtonExtensions reads it).
//   QAbstractButton "row" (a button of a QButtonGroup): the button's id in its group, so that
//     QButtonGroup::checkedId() is the matrix's selected row.
#pragma once

#include <QString>

class QButtonGroup;
class QLineEdit;
class QWidget;

void ApplyNibTags(QWidget* form);

// The selected row of a radio matrix; -1 when no button is checked (or no matrix).
int MatrixSelectedRow(const QButtonGroup* matrix);
// Checks the button of the row; false (nothing changed) when the matrix has no such row.
bool MatrixSelectRow(QButtonGroup* matrix, int row);

// A field's text, never null: an empty field gives an empty text, which the tools read as "an
// empty value" where a null text means "not set".
QString FieldText(const QLineEdit* field);
