// A small program around CheckSingleInstance for the tests: started with a
// path, it prints "läuft" when it may run (and "aktiviert" each time a later
// start asks it to come to the front) and runs until its standard input
// closes; or it prints "beendet" and ends with 0 when another copy for the
// path runs.
//
//   norvex-single-probe PATH [--multiple]

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    const auto instance = norvex::CheckSingleInstance(args.at(1), args.contains(QStringLiteral("--multiple")));
    if (!instance) {
        std::puts("beendet");
        return 0;
    }
    QObject::connect(instance.get(), &norvex::TSingleInstance::Aktivieren, [] {
        std::puts("aktiviert");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    std::puts("läuft");
    std::fflush(stdout);
    return app.exec();
}
