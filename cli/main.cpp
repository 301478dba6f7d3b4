#include "cli/CommandLine.h"
#include "engine/NativePaths.h"

#include <QString>
#include <QStringList>

int main(int argc, char** argv)
{
    InstallInterruptHandlers();
    // The source path (argument 1) is a file's name: kept as its bytes, whatever they are.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << (i == 1 ? PathFromNativeBytes(QByteArray(argv[i])) : QString::fromLocal8Bit(argv[i]));
    return KorvaneMain(arguments);
}
