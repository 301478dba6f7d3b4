// korvane-cm: edits the common tags of a file from the file manager's context menu.
#include "plugin/KorvaneCMProgram.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    // Only the editor shows windows: installing the menus and the usage need no display.
    std::unique_ptr<QCoreApplication> app;
    if (KorvaneCMCommandOf(KorvaneCMArguments(argc, argv)) == KorvaneCMCommand::kEditPaths)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvane-cm"));
    // By their bytes: QCoreApplication::arguments() would decode them as UTF-8. Read again once Qt
    // has taken its own options out.
    const QStringList arguments = KorvaneCMArguments(argc, argv);
    QTextStream errors(stderr);
    int code = KorvaneCMRun(arguments, errors);
    errors.flush();
    return code;
}
