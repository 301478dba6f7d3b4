/*
 * Looks up named expressions by title among the records inherited from the stored pop-up, and
 * saves the list a last time on destruction.
 */
#include "app/toolwindows/ExpressionPopUpButton.h"

#include <QLineEdit>

ExpressionPopUpButton::ExpressionPopUpButton(QWidget* parent)
    : StoredExpressionPopUp(kExpressionGroupCatalogLines, parent)
{
}

ExpressionPopUpButton::~ExpressionPopUpButton()
{
    // Called here because virtual calls made from the base destructor no longer reach this class's
    // recordsToStore.
    saveItemsToPreferences();
}

int ExpressionPopUpButton::itemExists(const QString& title) const
{
    const QList<QVariantMap> records = itemRecords();
    // The first match wins: a title held by both records[0] and records[2] gives 1.
    for (int position = 0; position < records.size(); ++position)
        if (records[position].value(QLatin1String(kExpressionTitleKey)).toString() == title)
            return position + 1;
    return -1;
}

void ExpressionPopUpButton::addItemWithTitle(const QString& title, const QString& metaDataString)
{
    StoredExpressionPopUp::addItemWithTitle(title, metaDataString, QString(), false);
}

QString ExpressionPopUpButton::getMetaDataStringForCurrentItem() const
{
    return getMetaDataStringForTitle(currentText(), QLatin1String(kExpressionMetaDataString1Key));
}

QString ExpressionPopUpButton::getSecondMetaDataStringForCurrentItem() const
{
    return getMetaDataStringForTitle(currentText(), QLatin1String(kExpressionMetaDataString2Key));
}
