// The small windows shared by several callers: the input dialog, the busy
// window and the information window's file view, under the offscreen
// platform. Each writes a picture of itself into the screenshot directory.

#include "entry/ui/FormBusy.h"
#include "entry/ui/FrmInput.h"
#include "main/common/ui/FormModal.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace norvex {
namespace {

void screenshot(QWidget& w, const char* name)
{
    const QString dir = QStringLiteral(NORVEX_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    EXPECT_TRUE(w.grab().save(file)) << file.toStdString();
}

// Enter in the one-line input answers with "OK"; in the multi-line input it
// is a line break only when that input is taller than 25 pixels.
TEST(FrmInputTest, EnterRuleByHeight)
{
    const struct {
        const char* name;
        bool multiLine;
        int height;
        bool accepted;
    } cases[] = {
        {"one-line input", false, 60, true},
        {"tall multi-line input", true, 60, false},
        {"low multi-line input", true, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmInput dlg;
        dlg.setWindowTitle(QStringLiteral("Neue Rechnung anlegen"));
        dlg.SetInfo({QStringLiteral("Geben Sie nun die Rechnungsnummer ein"), QStringLiteral(" "),
                     QStringLiteral("Bitte beachten: Diese Nummer kann später nicht mehr geändert werden..")});
        dlg.lblEingabe2->setText(QStringLiteral("Rechnungsnummer:"));
        dlg.editEingabe->setText(QStringLiteral("R2024-0006"));
        if (!c.multiLine)
            dlg.HideMultiLine();
        dlg.memoEingabe->setFixedHeight(c.height);
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QWidget* input = c.multiLine ? static_cast<QWidget*>(dlg.memoEingabe) : dlg.editEingabe;
        input->setFocus();
        if (!c.multiLine)
            screenshot(dlg, "frmInput");
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_EQ(dlg.isVisible(), !c.accepted);
        EXPECT_EQ(dlg.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
        if (c.multiLine && !c.accepted)
            EXPECT_EQ(dlg.memoEingabe->toPlainText(), QStringLiteral("\n"));
    }
}

TEST(FrmInputTest, AbbrechenCancels)
{
    TfrmInput dlg;
    EXPECT_EQ(dlg.btnOK->text(), QStringLiteral("OK"));
    EXPECT_TRUE(dlg.btnOK->isDefault());
    dlg.show();
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btnAbbrechen")), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// No border icon, no button: neither a close request nor Escape ends the
// busy window; only Finish does, with the result OK.
TEST(FormBusyTest, TheUserCannotCloseIt)
{
    TFormBusy busy;
    EXPECT_EQ(busy.windowTitle(), QStringLiteral("Verarbeitung"));
    EXPECT_EQ(busy.Text(), QStringLiteral("Verarbeitung durch Dakota läuft ..."));
    const Qt::WindowFlags flags = busy.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(busy.findChildren<QPushButton*>().isEmpty());

    int result = -1;
    bool stillShownAfterClose = false;
    bool stillShownAfterEscape = false;
    QTimer::singleShot(0, [&] {
        screenshot(busy, "FormBusy");
        busy.close();
        stillShownAfterClose = busy.isVisible();
        QTest::keyClick(&busy, Qt::Key_Escape);
        stillShownAfterEscape = busy.isVisible();
        busy.Finish();
    });
    result = busy.exec();
    EXPECT_TRUE(stillShownAfterClose);
    EXPECT_TRUE(stillShownAfterEscape);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(busy.isVisible());
}

// The file view shows a cover sheet (written as 8-bit text) in a
// fixed-pitch font; a missing file is refused with its name.
TEST(FormModalTest, FileViewShowsTheLinesInAFixedPitchFont)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("661000030_20241105_143207000.BGL"));
    testing::putFile(file, QString(QStringLiteral("Begleitzettel\r\n Empfänger 661000030\r\n Summe 59,60\r\n")).toLatin1());
    TformModal modal;
    QString text;
    bool fixedPitch = false;
    QTimer::singleShot(0, [&] {
        auto* memo = modal.findChild<QPlainTextEdit*>(QStringLiteral("memoFile"));
        text = memo->toPlainText();
        fixedPitch = QFontInfo(memo->font()).fixedPitch();
        screenshot(modal, "formModal_Datei");
        modal.accept();
    });
    modal.ShowFile(file);
    EXPECT_EQ(text, QStringLiteral("Begleitzettel\n Empfänger 661000030\n Summe 59,60\n"));
    EXPECT_TRUE(fixedPitch);
    EXPECT_EQ(modal.windowTitle(), QStringLiteral("661000030_20241105_143207000.BGL"));

    const std::string message = testing::errorOf([&] { modal.ShowFile(tmp.filePath(QStringLiteral("fehlt.BGL"))); });
    EXPECT_NE(message.find("fehlt.BGL"), std::string::npos) << message;
}

} // namespace
} // namespace norvex
