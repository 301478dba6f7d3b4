/*
 * Turns a choice in the menu into text: the constructor connects activated to menuItemSelected and
 * fills the list, and recordsToStore hands the base class the user items when it saves.
 */
#include "app/toolwindows/RegularExpressionPopUpButton.h"

#include <QLineEdit>

RegularExpressionPopUpButton::RegularExpressionPopUpButton(QWidget* parent)
    : StoredExpressionPopUp(kExpressionGroupRegularExpressionPairs, parent)
{
    connect(this, &QComboBox::activated, this, &RegularExpressionPopUpButton::menuItemSelected);
    // Called here and not in the base constructor, where afterRebuild would not yet reach this
    // class's override.
    restoreItemsFromPreferences();
}

QList<QVariantMap> RegularExpressionPopUpButton::recordsToStore() const
{
    QList<QVariantMap> records;
    for (const QVariantMap& record : itemRecords())
        if (IsUserDefinedExpression(record))
            records += record;
    return records;
}

void RegularExpressionPopUpButton::menuItemSelected(int index)
{
    const QVariantMap record = recordAtIndex(index);
    if (record.isEmpty())
        return;
    // A missing string leaves its field as it was, so a record without a second string does not
    // clear the second field.
    const auto fill = [&record](QLineEdit* field, const char* key) {
        if (field && record.contains(QLatin1String(key)))
            field->setText(record.value(QLatin1String(key)).toString());
    };
    fill(_textFieldForMetaData1OnChange, kExpressionMetaDataString1Key);
    fill(_textFieldForMetaData2OnChange, kExpressionMetaDataString2Key);
    if (_delegate)
        _delegate(record.value(QLatin1String(kExpressionTitleKey)).toString(), record);
    // activated is emitted for the user's choices, so this reset does not call menuItemSelected
    // again.
    setCurrentIndex(-1);
}
