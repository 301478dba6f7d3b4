/*
 * Translates the dynamic properties of a form into item tags and button ids, then reads radio
 * groups and text fields in terms of them. ApplyNibTags has to run before rows are read or
 * selected, since both go by the ids it sets.
 */
#include "app/toolwindows/ToolWindowControls.h"

#include "desktop/Categories.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

void ApplyNibTags(QWidget* form)
{
    if (!form)
        return;
    for (QComboBox* popUp : form->findChildren<QComboBox*>()) {
        const QVariant tags = popUp->property("itemTags");
        if (!tags.isValid())
            continue;
        // Empty parts are dropped, so later tags move up: "4,,6" gives 4 to item 0 and 6 to item
        // 1. Surplus tags or items are left alone, and text that is no integer becomes 0.
        const QStringList list = tags.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (int index = 0; index < list.size() && index < popUp->count(); ++index)
            NSPopUpButtonExtensions::setTagOfItem(popUp, index, list[index].trimmed().toInt());
    }
    for (QButtonGroup* matrix : form->findChildren<QButtonGroup*>())
        for (QAbstractButton* button : matrix->buttons()) {
            const QVariant row = button->property("row");
            if (row.isValid())
                matrix->setId(button, row.toInt());
        }
}

int MatrixSelectedRow(const QButtonGroup* matrix)
{
    return matrix ? matrix->checkedId() : -1;
}

bool MatrixSelectRow(QButtonGroup* matrix, int row)
{
    QAbstractButton* button = matrix ? matrix->button(row) : nullptr;
    if (!button)
        return false;
    button->setChecked(true);
    return true;
}

QString FieldText(const QLineEdit* field)
{
    const QString text = field ? field->text() : QString();
    return text.isNull() ? QStringLiteral("") : text;
}
