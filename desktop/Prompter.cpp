#include "desktop/Prompter.h"

#include <QMessageBox>
#include <QPushButton>

#include <atomic>

namespace
{

std::atomic<Prompter*> gPrompter{nullptr};

} // namespace

Prompter* Prompter::sharedPrompter()
{
    if (Prompter* installed = gPrompter.load())
        return installed;
    static MessageBoxPrompter standard;
    return &standard;
}

void Prompter::setSharedPrompter(Prompter* prompter)
{
    gPrompter = prompter;
}

int MessageBoxPrompter::runAlert(QWidget* window, const QString& title, const QString& text,
                                 const QString& defaultButton, const QString& alternateButton,
                                 const QString& otherButton, Style style)
{
    QMessageBox box(window);
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box.setIcon(style == kStyleCritical        ? QMessageBox::Critical
                : style == kStyleInformational ? QMessageBox::Information
                                               : QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(text);
    QPushButton* defaultPush =
        box.addButton(defaultButton.isEmpty() ? QStringLiteral("OK") : defaultButton, QMessageBox::AcceptRole);
    QPushButton* alternatePush =
        alternateButton.isEmpty() ? nullptr : box.addButton(alternateButton, QMessageBox::RejectRole);
    QPushButton* otherPush = otherButton.isEmpty() ? nullptr : box.addButton(otherButton, QMessageBox::ActionRole);
    box.setDefaultButton(defaultPush);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (alternatePush && clicked == alternatePush)
        return 0;
    if (otherPush && clicked == otherPush)
        return -1;
    return clicked == defaultPush ? 1 : (alternatePush ? 0 : 1);
}
