/*
 * Compares the rectangles of visible sibling widgets, level by level, and turns each clash into a
 * line of text. LayoutProblems starts a recursive walk that passes one list down, so problems of
 * an outer container come before those inside it. Rectangles are in the parent's coordinates, so
 * siblings compare directly.
 */
#include "support/LayoutChecks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QSizeGrip>
#include <QSplitter>
#include <QTabBar>
#include <QWidget>

namespace korvane::test
{

namespace
{

QString Describe(const QWidget* widget)
{
    const QRect r = widget->geometry();
    const QString name =
        widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
    // For example "QLabel (10,20 80x16)": position within the parent, then size.
    return QStringLiteral("%1 (%2,%3 %4x%5)").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Compound controls draw and place their own parts.
bool IsCompound(const QWidget* widget)
{
    // QScrollArea is left out of the last case because Walk enters its content itself.
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QLabel*>(widget) ||
           qobject_cast<const QProgressBar*>(widget) || qobject_cast<const QTabBar*>(widget) ||
           qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QHeaderView*>(widget) ||
           (qobject_cast<const QAbstractScrollArea*>(widget) && !qobject_cast<const QScrollArea*>(widget));
}

void Walk(QWidget* parent, const QString& windowName, QStringList& problems)
{
    QList<QWidget*> children;
    for (QObject* object : parent->children()) {
        // Layouts and other non-widget children give null here; a child that is a window of its
        // own is not placed inside this parent.
        auto* child = qobject_cast<QWidget*>(object);
        // A dialog's size grip is drawn in its corner over whatever is there, as everywhere.
        if (!child || child->isWindow() || !child->isVisible() || child->geometry().isEmpty() ||
            qobject_cast<QSizeGrip*>(child))
            continue;
        children << child;
    }
    // Content under a viewport may be larger than it and scrolled away, so only overlaps count
    // there.
    const bool scrolled = parent->objectName() == QLatin1String("qt_scrollarea_viewport");
    const QRect inside = parent->rect();
    for (int i = 0; i < children.size(); ++i) {
        QWidget* child = children[i];
        if (!scrolled && !inside.contains(child->geometry()))
            problems << QStringLiteral("%1: %2 reaches outside %3").arg(windowName, Describe(child), Describe(parent));
        // Starting at i + 1 reports a pair once. Touching edges pass: 10 wide at x 0 covers 0 to
        // 9, its neighbour at x 10 starts after it.
        for (int j = i + 1; j < children.size(); ++j) {
            if (child->geometry().intersects(children[j]->geometry()))
                problems << QStringLiteral("%1: %2 overlaps %3 in %4")
                                .arg(windowName, Describe(child), Describe(children[j]), Describe(parent));
        }
    }
    for (QWidget* child : children) {
        if (auto* area = qobject_cast<QScrollArea*>(child)) {
            // Going straight to the content skips the viewport and scroll bars.
            if (QWidget* content = area->widget(); content && content->isVisible())
                Walk(content, windowName, problems);
            continue;
        }
        if (!IsCompound(child))
            Walk(child, windowName, problems);
    }
}

} // namespace

QStringList LayoutProblems(QWidget* window, const QString& windowName)
{
    QStringList problems;
    // Children of a hidden window are not visible, so show the window first; null or hidden gives
    // an empty list.
    if (window && window->isVisible())
        Walk(window, windowName, problems);
    return problems;
}

} // namespace korvane::test
