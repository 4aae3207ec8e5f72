// The update from the main window under the offscreen platform: "Update
// [Daten]" (a hidden entry of the menu "Über") with the real download dialog
// against an FTP server on loopback, and the dialog's end when there is no
// update; with pictures of the dialog as the user sees it.

#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/update/UpdateDownload.h"
#include "main/window/ui/MainWindow.h"
#include "main/update/ui/UpdateDlgForm.h"
#include "support/Ed25519Key.h"
#include "support/FtpServer.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"
#include "support/UpdateFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace norvex {
namespace {

using testing::fileBytes;

// Fixture with two trees in one temporary directory: a copy of the demo under "norvex" as the
// program's home, and an FTP root under "server" whose "ftp-pub" folder holds what the server
// offers.
class UpdateDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(key.valid());
        home = m_tmp.filePath(QStringLiteral("norvex"));
        server = m_tmp.filePath(QStringLiteral("server"));
        ASSERT_TRUE(QDir().mkpath(server + QStringLiteral("/ftp-pub")));
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), home);
    }
    void startWindow()
    {
        // Written before the window is built, with the port of the running FTP server, so each
        // test starts the server before calling startWindow().
        testing::writeUpdateSettings(home, ftp.port(), key.publicKey());
        form = std::make_unique<TfrmMain>(home, std::make_unique<TMemorySecretStore>());
        // Message boxes are collected instead of shown, so a test can assert afterwards that none
        // came.
        form->SetMessageHandler(
            [this](QMessageBox::Icon, const QString&, const QString& text) { messages << text; });
        form->show();
        // Delivers the posted startup event now instead of waiting for an event loop, so the
        // session has started by the assert below.
        QCoreApplication::sendPostedEvents(form.get(), TfrmMain::WM_STARTUP);
        ASSERT_TRUE(form->Session().Started());
    }

    QTemporaryDir m_tmp;
    testing::Ed25519Key key;
    testing::FtpServer ftp;
    QString home;
    QString server;
    std::unique_ptr<TfrmMain> form;
    QStringList messages;
};

TEST_F(UpdateDlgTest, UpdateDatenDownloadsUnpacksAndClosesTheWindow)
{
    // The archive holds the stand entry, a new KT_BASE.XML and a 600 kB file; the large file makes
    // the transfer last long enough for the bar to pass 100 kB while the dialog is still up.
    testing::publishSigned(server + QStringLiteral("/ftp-pub/updateData.zip"),
                           {testing::updateStand("Daten", "2026-12-01"), {"KT_BASE.XML", "<neu/>"},
                            {"Neu/liesmich.txt", QByteArray(600 * 1024, 'x')}},
                           key);
    ASSERT_TRUE(ftp.start(server, 200 * 1024));
    startWindow();

    // The entries are present in the menu "Über", but hidden.
    auto* ueber = form->menuBar()->findChild<QMenu*>(QStringLiteral("mnuUeber"));
    ASSERT_NE(ueber, nullptr);
    for (const char* name : {"actUpdateDaten", "actUpdateProgramm"}) {
        QAction* action = form->Action(QLatin1String(name));
        EXPECT_TRUE(ueber->actions().contains(action)) << name;
        EXPECT_FALSE(action->isVisible()) << name;
    }

    // A picture of the dialog in the middle of the transfer.
    QStringList seen;
    // Polls every 20 ms while the modal dialog runs inside trigger(). Once a status text has been
    // recorded, later ticks return at once, so exactly one picture is taken: the first tick on
    // which the bar shows more than 100 kB.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
        auto* dialog = qobject_cast<TUpdateDlgForm*>(QApplication::activeModalWidget());
        if (!dialog || !seen.isEmpty())
            return;
        auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("pbDownload"));
        if (bar->value() > 100 * 1024) {
            seen << dialog->findChild<QLabel*>(QStringLiteral("lblStatus"))->text();
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Update läuft..."));
            EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("btnAbbruch"))->text(),
                      QStringLiteral("Abbruch"));
            testing::screenshot(*dialog, QStringLiteral("Update_laeuft"));
        }
    });
    watch.start();
    // The watch's checks happen while this call runs, because the dialog is modal; it is stopped
    // only after the dialog has ended.
    form->Action(QStringLiteral("actUpdateDaten"))->trigger();
    watch.stop();

    ASSERT_EQ(seen.size(), 1);
    // Only the total, 600kB, is fixed; the amount before it is whatever had arrived at the
    // snapshot.
    EXPECT_TRUE(seen.at(0).endsWith(QStringLiteral("kB von 600kB"))) << seen.at(0).toStdString();
    EXPECT_EQ(fileBytes(home + QStringLiteral("/Stammdaten/KT_BASE.XML")), "<neu/>");
    EXPECT_EQ(fileBytes(home + QStringLiteral("/Stammdaten/Neu/liesmich.txt")).size(), 600 * 1024);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(form->Session().StoresReleased());
    // After unpacking, the session has released its stores and logged that the program ends and
    // must be restarted.
    EXPECT_TRUE(form->Session().LogLines().join(QLatin1Char('\n')).contains(
        QStringLiteral("Prozess: Programm wird beendet. Bitte neu starten")));
    // The window closes through its shutdown sequence.
    for (int i = 0; i < 200 && form->isVisible(); ++i)
        QTest::qWait(50);
    // The loop above waits up to 200 × 50 ms, about 10 s, for the shutdown sequence to hide the
    // window.
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->CanClose());
    // The unpacked file survives the shutdown.
    EXPECT_EQ(fileBytes(home + QStringLiteral("/Stammdaten/KT_BASE.XML")), "<neu/>");
}

TEST_F(UpdateDlgTest, WithoutAnUpdateTheDialogSaysSoAndCloses)
{
    // Nothing is published in ftp-pub, so the server has no archive to offer.
    ASSERT_TRUE(ftp.start(server));
    TUpdateDownload download;
    download.StartDownload(QStringLiteral("127.0.0.1"), ftp.port(), m_tmp.filePath(QStringLiteral("updateKT.zip")),
                           QStringLiteral("ftp-pub/updateData.zip"));
    download.SetPublicKey(key.publicKey());
    download.SetTaktMs(20);
    TUpdateDlgForm dialog(download);
    // The dialog shows "Verbinden..." as soon as it is built, before open().
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(), QStringLiteral("Verbinden..."));
    dialog.open();
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("btnAbbruch"));
    // Waits up to 300 × 50 ms, about 15 s, until the button is relabelled; the label has a space
    // on each side.
    for (int i = 0; i < 300 && button->text() != QStringLiteral(" Schliessen "); ++i)
        QTest::qWait(50);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(),
              QStringLiteral("Kein Update verfügbar."));
    EXPECT_EQ(button->text(), QStringLiteral(" Schliessen "));
    testing::screenshot(dialog, QStringLiteral("Update_kein_Update"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Clicking the relabelled button rejects the dialog and hides it.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
} // namespace norvex
