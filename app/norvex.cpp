// norvex: the program's main window.

#include "main/SecretStore.h"
#include "main/ui/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvex"));
    QApplication::setApplicationVersion(QStringLiteral(NORVEX_VERSION));

    // The program directory: NORVEX_HOME, else the directory of the program.
    QString home = qEnvironmentVariable("NORVEX_HOME");
    if (home.isEmpty())
        home = QCoreApplication::applicationDirPath();

    norvex::TfrmMain form(home, std::make_unique<norvex::TKeychainSecretStore>());
    form.show();
    return app.exec();
}
