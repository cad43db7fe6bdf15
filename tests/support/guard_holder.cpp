// Takes a program's single-instance guard of the folder given as the first
// argument (the program named by the second, the main program by default),
// says so on standard output, and holds it until it is killed: a first
// instance working in that folder.
#include <cstdio>

#include <QCoreApplication>
#include <QString>

#include <unistd.h>

#include "common/SingleInstance.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const bool held = argc > 2 ? SingleInstance::acquire(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]))
                               : SingleInstance::acquire(QString::fromLocal8Bit(argv[1]));
    if (!held) {
        std::puts("refused");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
