/*
 * TFormBusy is a modal dialog with one large bold label that the user cannot dismiss. reject does
 * nothing, and closeEvent ignores every close except those raised while Finish is running.
 * m_finishing is true only for the duration of Finish's call to done, which ends the modal loop
 * with Accepted.
 */
#include "entry/ui/FormBusy.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace norvex {

TFormBusy::TFormBusy(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormBusy"));
    setWindowTitle(QStringLiteral("Verarbeitung"));
    setModal(true);
    // A title without any border icon: no close, no minimise, no help.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    lblBusy = new QLabel(QStringLiteral("Verarbeitung durch Dakota läuft ..."));
    lblBusy->setObjectName(QStringLiteral("lblBusy"));
    lblBusy->setAlignment(Qt::AlignCenter);
    QFont big = lblBusy->font();
    big.setBold(true);
    big.setPointSize(16);
    lblBusy->setFont(big);
    layout->addWidget(lblBusy);
    resize(480, 120);
}

void TFormBusy::SetText(const QString& text)
{
    lblBusy->setText(text);
}

QString TFormBusy::Text() const
{
    return lblBusy->text();
}

void TFormBusy::Finish()
{
    // The flag brackets done, so a close event that arrives during done is accepted and every
    // later one is refused again.
    m_finishing = true;
    done(QDialog::Accepted);
    m_finishing = false;
}

void TFormBusy::reject()
{
    // Only Finish ends the window.
}

void TFormBusy::closeEvent(QCloseEvent* event)
{
    if (m_finishing)
        event->accept();
    else
        event->ignore();
}

} // namespace norvex
