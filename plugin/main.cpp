// korvane-cm: edits the common tags of a file from the file manager's context menu.
#include "plugin/KorvaneCMProgram.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvane-cm"));
    // By their bytes: QApplication::arguments() would decode them as UTF-8.
    const QStringList arguments = KorvaneCMArguments(argc, argv);
    QTextStream errors(stderr);
    int code = KorvaneCMRun(arguments, errors);
    errors.flush();
    return code;
}
