// norvex: the program's main window.

#include "platform/ProgramHome.h"
#include "platform/SingleInstance.h"
#include "main/session/SecretStore.h"
#include "main/window/ui/MainWindow.h"

#include <QApplication>
#include <QMessageBox>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A request to end (the desktop session logging out, `kill`) closes the
// window as "Beenden" does, so the stores are saved and the log written.
// The handler only writes a byte; the event loop reads it.
int g_quitPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_quitPipe[0], &c, 1);
}

void closeOnQuitSignals(QWidget& window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_quitPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_quitPipe[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window]() {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_quitPipe[1], &c, 1);
        window.close();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace
#endif

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvex"));
    QApplication::setApplicationVersion(QStringLiteral(NORVEX_VERSION));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("norvex")));
    QGuiApplication::setDesktopFileName(QStringLiteral("norvex"));

    // The program directory: --home DIR, else NORVEX_HOME, else the
    // directory of the program when it is one, else the user's own.
    QString homeArgument;
    const QStringList args = QApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--home"));
    if (at > 0 && at + 1 < args.size())
        homeArgument = args.at(at + 1);
    const norvex::TProgramHome found = norvex::FindProgramHome(
        homeArgument, qEnvironmentVariable("NORVEX_HOME"), QCoreApplication::applicationDirPath(),
        norvex::DefaultProgramDirectory());
    if (found.dir.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Norvex"), found.error);
        return 2;
    }

    // One running copy per program directory: a second start brings the
    // running window to the front and ends without showing anything.
    const std::unique_ptr<norvex::TSingleInstance> instance = norvex::CheckSingleInstance(found.dir, false);
    if (!instance)
        return 0;

    norvex::TfrmMain form(found.dir, std::make_unique<norvex::TKeychainSecretStore>());
    QObject::connect(instance.get(), &norvex::TSingleInstance::Aktivieren, &form, [&form] {
        form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
        form.show();
        form.raise();
        form.activateWindow();
    });
#ifdef Q_OS_UNIX
    closeOnQuitSignals(form);
#endif
    form.show();
    return app.exec();
}
