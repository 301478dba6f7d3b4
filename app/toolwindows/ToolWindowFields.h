// Small helpers the tool windows share for their path fields and option matrices.
#pragma once

#include <QColor>
#include <QString>

class QButtonGroup;
class QWidget;

// The colour of a field's text (the palette's Text role); the default text colour is the
// application palette's.
void SetFieldTextColor(QWidget* field, const QColor& color);
void SetFieldDefaultTextColor(QWidget* field);
QColor FieldTextColor(const QWidget* field);

// "~" and "~/..." with the home folder in front; any other path as it is.
QString ExpandTildeInPath(const QString& path);
// The path with `name` appended as one more component ("a/" + "b" -> "a/b", "" + "b" -> "b").
QString AppendPathComponent(const QString& path, const QString& name);
// The last component of a path, trailing slashes ignored ("/a/b/" -> "b", "/" -> "/").
QString LastPathComponent(const QString& path);

// Gives the buttons of a matrix the ids 0, 1, ... in the order they were added, so that the
// checked id is the chosen row.
void NumberMatrixRows(QButtonGroup* matrix);
// The checked row of a matrix, -1 when none is checked (or there is no matrix).
int SelectedMatrixRow(const QButtonGroup* matrix);
