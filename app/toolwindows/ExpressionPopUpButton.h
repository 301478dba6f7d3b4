// The pop-up of named %-code expressions: the built-in items of its groups (catalogue lines
// unless set), then the user's saved items. It stores its whole list (built-in items included,
// as other programs reading "Expressions" expect) and leaves what to do with a choice to its
// owner, which reads getMetaDataStringForCurrentItem.
#pragma once

#include "app/toolwindows/StoredExpressions.h"

#include <QPointer>

#include <QLineEdit>

class ExpressionPopUpButton : public StoredExpressionPopUp
{
    Q_OBJECT
  public:
    // Empty until the owner calls setDefaultsForExpressionType(type, true).
    explicit ExpressionPopUpButton(QWidget* parent = nullptr);
    // Saves the list once more.
    ~ExpressionPopUpButton() override;

    // The 1-based position of the first record of the title, or -1.
    int itemExists(const QString& title) const;
    void addItemWithTitle(const QString& title, const QString& metaDataString);
    using StoredExpressionPopUp::addItemWithTitle;
    // The selected item's strings; null when it has none.
    QString getMetaDataStringForCurrentItem() const;
    QString getSecondMetaDataStringForCurrentItem() const;
    void saveItemsToPrefs() { saveItemsToPreferences(); }
    void restoreItemsFromPrefs() { restoreItemsFromPreferences(); }
    // The stored records whose "user-defined" is 1.
    int totalNumberOfuserDefinedExpressions() const { return StoredUserDefinedExpressionCount(); }

    // A field the owner may connect; the pop-up does not write it.
    void setTextFieldForMetaDataOnChange(QLineEdit* field) { _textFieldForMetaDataOnChange = field; }
    QLineEdit* textFieldForMetaDataOnChange() const { return _textFieldForMetaDataOnChange; }

  protected:
    QList<QVariantMap> recordsToStore() const override { return itemRecords(); }
    bool rebuildsOnOwnNotification() const override { return false; }

  private:
    QPointer<QLineEdit> _textFieldForMetaDataOnChange;
};
