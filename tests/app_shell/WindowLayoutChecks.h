// The table of the application's Designer forms and their layout check, shared by the layout
// tests and the child runs of the screen tests.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace korvane::test
{

struct FormMaker {
    QString name;
    std::function<QWidget*()> make;
};

// Every form of app/ and desktop/, each made on a new top-level widget of its base class.
const std::vector<FormMaker>& ApplicationForms();
// LayoutProblems of every form as it opens and at its smallest.
QStringList FormLayoutProblems();

} // namespace korvane::test
