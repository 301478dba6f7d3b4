// The pop-up of named expressions used as a menu of presets: choosing an item copies its one or
// two strings into the connected fields, tells the delegate and leaves no item selected. Starts
// with the regular-expression pairs (group 4) and the user's saved items; stores only the user
// items.
#pragma once

#include "app/toolwindows/StoredExpressions.h"

#include <QPointer>

#include <functional>

#include <QLineEdit>

class RegularExpressionPopUpButton : public StoredExpressionPopUp
{
    Q_OBJECT
  public:
    // Told of each choice with the item's title and record.
    using Delegate = std::function<void(const QString& title, const QVariantMap& record)>;

    explicit RegularExpressionPopUpButton(QWidget* parent = nullptr);

    int totalNumberOfUserDefinedExpressions() const { return StoredUserDefinedExpressionCount(); }

    void setDelegate(Delegate delegate) { _delegate = std::move(delegate); }
    void setTextFieldForMetaData1OnChange(QLineEdit* field) { _textFieldForMetaData1OnChange = field; }
    void setTextFieldForMetaData2OnChange(QLineEdit* field) { _textFieldForMetaData2OnChange = field; }
    // The choice of the item at `index` (the pop-up's own action).
    void menuItemSelected(int index);

  protected:
    QList<QVariantMap> recordsToStore() const override;
    bool rebuildsOnOwnNotification() const override { return true; }
    void afterRebuild() override { setCurrentIndex(-1); }

  private:
    Delegate _delegate;
    QPointer<QLineEdit> _textFieldForMetaData1OnChange;
    QPointer<QLineEdit> _textFieldForMetaData2OnChange;
};
