#include "cli/CommandLine.h"

#include <QString>
#include <QStringList>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return KorvaneMain(arguments);
}
