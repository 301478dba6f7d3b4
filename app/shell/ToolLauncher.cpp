/*
 * Turns buttons into launchers for tool windows. connectToolButtons reads each button's "title"
 * property once for its icon and tip; clicks and drops read it again from the sender and pass it
 * to OpenToolWindowByName.
 */
#include "app/shell/ToolLauncher.h"

#include "app/shell/WindowOpeners.h"
#include "desktop/EnhancedButton.h"
#include "desktop/LocalizedStrings.h"

#include <QAbstractButton>
#include <QIcon>

// The title is used unchanged in both names: "Help" gives ":/korvane/toolicons/Help.svg" here and
// "kToolTipHelpKey" below.
QString ToolIconPath(const QString& title) { return QStringLiteral(":/korvane/toolicons/%1.svg").arg(title); }

QString ToolTipKey(const QString& title) { return QStringLiteral("kToolTip%1Key").arg(title); }

void ToolLauncher::toolButtonClicked(QObject* sender)
{
    // No path list at all, unlike a drop, which passes its list even if it is empty.
    if (sender)
        OpenToolWindowByName(sender->property("title").toString(), sender, std::nullopt);
}

void ToolLauncher::filesDropped(QObject* sender, const QStringList& paths)
{
    if (sender)
        OpenToolWindowByName(sender->property("title").toString(), sender, paths);
}

void ToolLauncher::helpButtonClicked() { OpenHelpFile(); }

void ToolLauncher::connectToolButtons(QObject* context, QWidget* root)
{
    // The buttons show only their icons: their names (the tool tips) show on pointing at them
    // also while another window is active, without a click into the launcher first.
    root->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        const QString title = button->property("title").toString();
        const bool help = button->objectName() == QLatin1String("helpButton");
        // Other buttons below the root, without a title and not the help button, stay untouched
        // for their owner to connect.
        if (title.isEmpty() && !help)
            continue;
        const QString iconName = help ? QStringLiteral("Help") : title;
        button->setIcon(QIcon(ToolIconPath(iconName)));
        button->setToolTip(LocalizedString(ToolTipKey(iconName)));
        if (help) {
            QObject::connect(button, &QAbstractButton::clicked, context, [this] { helpButtonClicked(); });
            continue;
        }
        QObject::connect(button, &QAbstractButton::clicked, context, [this, button] { toolButtonClicked(button); });
        // Only an EnhancedButton reports drops. It calls back into this launcher, which must
        // therefore outlive the button's use of it.
        if (auto* dropTarget = qobject_cast<EnhancedButton*>(button))
            dropTarget->setDelegate(this);
    }
}
