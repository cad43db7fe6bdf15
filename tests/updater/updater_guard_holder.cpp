// Takes the updater's single-instance guard of the folder given as argument,
// says so on standard output, and holds it until it is killed: a first
// updater working in that folder.
#include <cstdio>

#include <QCoreApplication>
#include <QString>

#include <unistd.h>

#include "Progress.h"
#include "common/SingleInstance.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (!SingleInstance::acquire(QString::fromLocal8Bit(argv[1]), Progress::instanceName())) {
        std::puts("refused");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
