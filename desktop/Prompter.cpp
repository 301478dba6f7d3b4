/*
 * Asks the user a question with up to three buttons and returns the choice as a number: 1 for the
 * default button, 0 for the alternate, -1 for the other. Callers reach the current prompter
 * through sharedPrompter(), which gives the installed one or else a standard message box.
 * cancelAnswer() picks the answer that stands for backing out, and runAlert() uses it both for
 * Escape and for a box that ends without a click.
 */
#include "desktop/Prompter.h"

#include "desktop/LocalizedStrings.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>

namespace
{

// Holds a plain pointer that is never deleted here, so an installed prompter must stay alive until
// it is replaced.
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

// A button labelled with the localized Cancel text wins, wherever it stands. Without one the
// alternate is taken, then the other, then the default: "Yes" with alternate "No" gives 0, and a
// lone "OK" gives 1. Empty labels mean absent buttons and are passed over.
int Prompter::cancelAnswer(const QString& defaultButton, const QString& alternateButton, const QString& otherButton)
{
    const QString cancel = LocalizedString("kCancelKey");
    if (!alternateButton.isEmpty() && alternateButton == cancel)
        return 0;
    if (!otherButton.isEmpty() && otherButton == cancel)
        return -1;
    if (!defaultButton.isEmpty() && defaultButton == cancel)
        return 1;
    if (!alternateButton.isEmpty())
        return 0;
    if (!otherButton.isEmpty())
        return -1;
    return 1;
}

QString Prompter::questionWindowTitle(QWidget* window)
{
    // The widget may be a child; window() below finds the top-level window whose title is wanted.
    if (!window)
        return QGuiApplication::applicationDisplayName();
    // A title's "[*]" stands for the window's edited mark.
    QString title = window->window()->windowTitle();
    title.replace(QLatin1String("[*]"), window->window()->isWindowModified() ? QStringLiteral("*") : QString());
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

int MessageBoxPrompter::runAlert(QWidget* window, const QString& title, const QString& text,
                                 const QString& defaultButton, const QString& alternateButton,
                                 const QString& otherButton, Style style)
{
    QMessageBox box(window);
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box.setWindowTitle(questionWindowTitle(window));
    box.setIcon(style == kStyleCritical        ? QMessageBox::Critical
                : style == kStyleInformational ? QMessageBox::Information
                                               : QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(text);
    // This button is always made, so the box can be answered even when all three labels are empty.
    QPushButton* defaultPush =
        box.addButton(defaultButton.isEmpty() ? QStringLiteral("OK") : defaultButton, QMessageBox::AcceptRole);
    QPushButton* alternatePush =
        alternateButton.isEmpty() ? nullptr : box.addButton(alternateButton, QMessageBox::RejectRole);
    QPushButton* otherPush = otherButton.isEmpty() ? nullptr : box.addButton(otherButton, QMessageBox::ActionRole);
    box.setDefaultButton(defaultPush);
    // Escape and the window's close button take the Cancel answer (never "Don't Save").
    const int cancel = cancelAnswer(defaultButton, alternateButton, otherButton);
    // The chosen pointer is never null: cancelAnswer() returns 0 or -1 only when that button's
    // label is not empty, and then the button was made above.
    box.setEscapeButton(cancel == 0 ? alternatePush : cancel == -1 ? otherPush : defaultPush);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // The null test matters: with no alternate button and no click both pointers are null, and
    // comparing them alone would report a 0 nobody chose.
    if (alternatePush && clicked == alternatePush)
        return 0;
    if (otherPush && clicked == otherPush)
        return -1;
    if (clicked == defaultPush)
        return 1;
    // Ended without a button (its window went away): nothing is decided.
    return cancel;
}
