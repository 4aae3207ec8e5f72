#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

const char* const Usage =
    "Aufruf: norvex-batch [--home VERZEICHNIS] BEFEHL [ARGUMENTE]\n"
    "\n"
    "Befehle:\n"
    "  process         Verarbeitungslauf über den Eingangskorb\n"
    "  check DATEI...  prüft Rechnungsdateien, ändert nichts\n"
    "  resolve IK      Empfängerermittlung einer IK\n"
    "\n"
    "Optionen:\n"
    "  --home DIR      Programmverzeichnis (sonst NORVEX_HOME, sonst das Verzeichnis des Programms)\n"
    "  --help          diese Hilfe\n"
    "  --version       Programmversion\n";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvex-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVEX_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << QString::fromUtf8(Usage);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        out << "norvex-batch " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }
    err << "norvex-batch: Befehl noch nicht verfügbar: " << args.join(QLatin1Char(' ')) << "\n";
    return 2;
}
