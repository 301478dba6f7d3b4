// A check of a window's layout: no two visible sibling controls share pixels, and no control
// reaches outside its parent (where it would be cut). It walks the window's visible widgets,
// entering containers (plain widgets, frames, group boxes, stacks, tabs, splitters, a scroll
// area's content) but not the insides of compound controls (combo boxes, spin boxes, line edits,
// lists and tables), whose parts Qt places itself.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace korvane::test
{

// One line per problem, naming the window, the parent and the controls with their rectangles;
// empty when the layout is clean.
QStringList LayoutProblems(QWidget* window, const QString& windowName);

} // namespace korvane::test
