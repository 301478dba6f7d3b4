/*
 * Sets and reads text colour through a widget's palette, edits slash-separated paths as plain
 * strings, and numbers button groups. A null widget or group is accepted: setters do nothing,
 * readers return an invalid colour or -1.
 */
#include "app/toolwindows/ToolWindowFields.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QPalette>
#include <QWidget>

void SetFieldTextColor(QWidget* field, const QColor& color)
{
    if (!field)
        return;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, color);
    field->setPalette(palette);
}

void SetFieldDefaultTextColor(QWidget* field)
{
    SetFieldTextColor(field, QApplication::palette().color(QPalette::Text));
}

QColor FieldTextColor(const QWidget* field)
{
    return field ? field->palette().color(QPalette::Text) : QColor();
}

QString ExpandTildeInPath(const QString& path)
{
    // mid(1) drops only the tilde, so "~/Music" keeps its slash after the home folder. "~bob/x"
    // matches neither form and comes back unchanged.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString AppendPathComponent(const QString& path, const QString& name)
{
    if (path.isEmpty())
        return name;
    QString joined = path;
    // Stopping at one character keeps the root: "/" + "b" gives "/b", while "a//" shrinks to "a"
    // and gives "a/b".
    while (joined.size() > 1 && joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    return joined + name;
}

QString LastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

void NumberMatrixRows(QButtonGroup* matrix)
{
    if (!matrix)
        return;
    int row = 0;
    for (QAbstractButton* button : matrix->buttons())
        matrix->setId(button, row++);
}

int SelectedMatrixRow(const QButtonGroup* matrix)
{
    return matrix ? matrix->checkedId() : -1;
}
