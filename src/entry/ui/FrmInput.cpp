/*
 * Implements a small modal input dialog. It has a bold read-only information box coloured like a
 * button face, an optional label with a multi-line input, and a label with a one-line input. OK
 * and Abbrechen are wired to accept and reject. The dialog filters the multi-line input's key
 * presses itself. Whether Enter makes a line break or clicks OK is worked out again from the
 * input's height whenever the window is shown or activated, and the filter only reads that cached
 * flag.
 */
#include "entry/ui/FrmInput.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvex {

namespace {
// Taller than this, the multi-line input keeps Enter for line breaks.
constexpr int kEnterHeight = 25;
} // namespace

TfrmInput::TfrmInput(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInput"));
    auto* layout = new QVBoxLayout(this);

    memoInfo = new QPlainTextEdit;
    memoInfo->setObjectName(QStringLiteral("memoInfo"));
    memoInfo->setReadOnly(true);
    memoInfo->setFrameShape(QFrame::NoFrame);
    // NoFocus keeps the initial focus and Tab on the two inputs; the box only displays what
    // SetInfo writes.
    memoInfo->setFocusPolicy(Qt::NoFocus);
    QFont bold = memoInfo->font();
    bold.setBold(true);
    memoInfo->setFont(bold);
    QPalette face = memoInfo->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    memoInfo->setPalette(face);
    memoInfo->setFixedHeight(80);
    layout->addWidget(memoInfo);

    lblEingabe1 = new QLabel;
    lblEingabe1->setObjectName(QStringLiteral("lblEingabe1"));
    layout->addWidget(lblEingabe1);
    memoEingabe = new QPlainTextEdit;
    memoEingabe->setObjectName(QStringLiteral("memoEingabe"));
    // At 60 pixels the input is taller than kEnterHeight, so as built it keeps Enter for line
    // breaks. The Enter-to-OK path applies only if the input ends up 25 pixels tall or less.
    memoEingabe->setFixedHeight(60);
    memoEingabe->installEventFilter(this);
    lblEingabe1->setBuddy(memoEingabe);
    layout->addWidget(memoEingabe);

    lblEingabe2 = new QLabel;
    lblEingabe2->setObjectName(QStringLiteral("lblEingabe2"));
    layout->addWidget(lblEingabe2);
    editEingabe = new QLineEdit;
    editEingabe->setObjectName(QStringLiteral("editEingabe"));
    lblEingabe2->setBuddy(editEingabe);
    layout->addWidget(editEingabe);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"));
    btnAbbrechen->setObjectName(QStringLiteral("btnAbbrechen"));
    // Only OK is auto-default, so Enter in the one-line input activates OK and never Abbrechen.
    btnAbbrechen->setAutoDefault(false);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAbbrechen);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 300);
}

void TfrmInput::SetInfo(const QStringList& lines)
{
    memoInfo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmInput::HideMultiLine()
{
    lblEingabe1->hide();
    memoEingabe->hide();
}

bool TfrmInput::event(QEvent* e)
{
    // The height is read at show and activation, when the layout has given the input its real
    // size. For example, a height of 60 sets the flag true and 20 sets it false.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        m_memoTakesEnter = memoEingabe->height() > kEnterHeight;
    return QDialog::event(e);
}

bool TfrmInput::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == memoEingabe && e->type() == QEvent::KeyPress && !m_memoTakesEnter) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // click() is used instead of accept() so everything connected to OK's clicked signal
            // runs as for a mouse click. Returning true keeps the newline out of the text.
            btnOK->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace norvex
