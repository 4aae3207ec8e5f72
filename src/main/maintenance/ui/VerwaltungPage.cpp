/*
 * Builds the "Verwaltung" tab: a "Stammdaten" group whose three buttons each open their tables
 * through TdmVerwaltung and then show the matching window modally, with the template clean-up
 * panel below taking the remaining height. Every button goes through run, which reports a failure
 * to open as a critical message and then shows no window. SetBusy switches the buttons and the
 * panel together.
 */
#include "main/maintenance/ui/VerwaltungPage.h"

#include "core/Error.h"
#include "entry/Verwaltung.h"
#include "entry/ui/FrmAdressen.h"
#include "entry/ui/FrmTarife.h"
#include "entry/ui/FrmVersicherte.h"
#include "main/maintenance/ui/VorlagenPanel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace norvex {

TVerwaltungPage::TVerwaltungPage(TFrameHost& host, TdmVerwaltung& dm, QWidget* parent)
    : TPage(parent)
    , m_host(host)
    , m_dm(dm)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Stammdaten"));
    group->setObjectName(QStringLiteral("gbStammdaten"));
    auto* buttons = new QHBoxLayout(group);
    // Creates one button with its object name and caption, wires its click to the given member
    // slot and appends it to the button row; the row is captured by reference and is used only
    // inside this constructor.
    auto make = [&](const char* name, const QString& caption, void (TVerwaltungPage::*slot)()) {
        auto* b = new QPushButton(caption);
        b->setObjectName(QLatin1String(name));
        b->setMinimumWidth(120);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    btnTarife = make("btnTarife", QStringLiteral("Tarife"), &TVerwaltungPage::btnTarifeClick);
    btnAdressen = make("btnAdressen", QStringLiteral("Adressen"), &TVerwaltungPage::btnAdressenClick);
    btnVersicherte = make("btnVersicherte", QStringLiteral("Versicherte"), &TVerwaltungPage::btnVersicherteClick);
    // The stretch after the three buttons keeps them packed at the left edge.
    buttons->addStretch(1);
    layout->addWidget(group);
    m_bereinigung = new TVorlagenPanel(host, dm);
    // Stretch factor 1: the clean-up panel takes the height left below the button group.
    layout->addWidget(m_bereinigung, 1);
}

void TVerwaltungPage::SetBusy(bool busy)
{
    for (QPushButton* b : {btnTarife, btnAdressen, btnVersicherte})
        b->setEnabled(!busy);
    m_bereinigung->SetBusy(busy);
}

void TVerwaltungPage::run(const std::function<void()>& open, const std::function<QDialog*()>& make)
{
    try {
        // open comes first: when the tables cannot be opened the Error is shown and make is never
        // called, so no window appears.
        open();
    } catch (const Error& e) {
        m_host.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), e.message());
        return;
    }
    // The unique_ptr owns the window although it has a Qt parent, so the window is deleted when
    // run returns, after its modal loop has ended.
    std::unique_ptr<QDialog> window(make());
    // OnWindow sees the window before exec blocks.
    if (OnWindow)
        OnWindow(*window);
    window->exec();
}

void TVerwaltungPage::btnTarifeClick()
{
    run([this] { m_dm.OpenTarife(); }, [this] { return new TfrmTarife(m_dm, window()); });
}

void TVerwaltungPage::btnAdressenClick()
{
    run([this] { m_dm.OpenAdressen(); }, [this] { return new TfrmAdressen(m_dm, window()); });
}

void TVerwaltungPage::btnVersicherteClick()
{
    run([this] { m_dm.OpenVersicherte(); }, [this] { return new TfrmVersicherte(m_dm, false, window()); });
}

} // namespace norvex
