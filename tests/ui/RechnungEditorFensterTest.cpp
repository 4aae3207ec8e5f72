// The main window with the real invoice editor: the input basket opens the
// invoice in it, editable, and the editor's print command shows the invoice
// preview of the same invoice.

#include "entry/ui/FormXMLRechnung6.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/common/ui/KorbListe.h"
#include "main/window/ui/MainWindow.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(RechnungEditorFensterTest, TheInputBasketOpensTheEditorWhosePrintShowsThePreview)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString home = tmp.filePath(QStringLiteral("norvex"));
    testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), home);
    const QString invoice = home + QStringLiteral("/eingabe/A.xml");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/eingabe")));
    testing::putFile(invoice, testing::fileBytes(QStringLiteral(NORVEX_DEMO_DIR "/import/R2024-0001.xml")));

    TfrmMain f(home, std::make_unique<TMemorySecretStore>());
    QStringList messages;
    f.SetMessageHandler([&](QMessageBox::Icon, const QString&, const QString& text) { messages << text; });
    f.show();
    QApplication::setActiveWindow(&f);
    QCoreApplication::sendPostedEvents(&f, TfrmMain::WM_STARTUP);
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.Session().Started());
    f.ShowTab(QStringLiteral("tsEingabe"));
    auto* basket = f.findChild<TKorbListe*>(QStringLiteral("lvEingabekorb"));
    ASSERT_NE(basket, nullptr);
    ASSERT_TRUE(basket->SelectOnly(QStringLiteral("A.xml"))) << basket->Captions().join(QLatin1Char(' ')).toStdString();

    bool editorShown = false;
    bool previewShown = false;
    // Looks for the editor once it shows modally (the basket may process
    // events before it opens it).
    QTimer poll;
    int tries = 0;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* editor = qobject_cast<TformXMLRechnung6*>(QApplication::activeModalWidget());
        if (!editor) {
            if (++tries > 250) {
                poll.stop();
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
            }
            return;
        }
        poll.stop();
        editorShown = true;
        EXPECT_TRUE(editor->Editierbar());
        EXPECT_EQ(editor->Rechnung().Datei(), invoice);
        // The print command: the preview of the invoice, modal over the
        // editor; closed again here.
        QTimer::singleShot(0, [&] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            previewShown = preview != nullptr;
            if (QWidget* w = QApplication::activeModalWidget(); w && w != editor)
                w->close();
        });
        for (QPushButton* b : editor->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Drucken") && b->isVisible()) {
                b->click();
                break;
            }
        }
        editor->reject();
    });
    poll.start();
    basket->setFocus();
    QTest::keyClick(basket, Qt::Key_Return);

    EXPECT_TRUE(editorShown);
    EXPECT_TRUE(previewShown);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QFile::exists(invoice)) << "closing without delete keeps the invoice";
    f.close();
}

} // namespace
} // namespace norvex
