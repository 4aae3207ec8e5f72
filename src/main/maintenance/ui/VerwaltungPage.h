#pragma once

#include "main/common/ui/FrameHost.h"

#include <functional>

class QDialog;
class QPushButton;

namespace norvex {

class TdmVerwaltung;
class TVorlagenPanel;

// The tab "Verwaltung": the master data buttons "Tarife", "Adressen" and
// "Versicherte". Each opens its window's tables, shows the window modally
// and releases it afterwards. Below them the clean-up of unused insured
// persons and addresses (TVorlagenPanel).
class TVerwaltungPage : public TPage {
    Q_OBJECT

public:
    TVerwaltungPage(TFrameHost& host, TdmVerwaltung& dm, QWidget* parent = nullptr);

    // Told every maintenance window before it is shown (tests answer its
    // questions); nothing by default.
    std::function<void(QDialog& window)> OnWindow;

    void SetBusy(bool busy) override;

    void btnTarifeClick();
    void btnAdressenClick();
    void btnVersicherteClick();

private:
    // Opens the tables, then shows the window made by `make` modally.
    void run(const std::function<void()>& open, const std::function<QDialog*()>& make);

    TFrameHost& m_host;
    TdmVerwaltung& m_dm;
    QPushButton* btnTarife = nullptr;
    QPushButton* btnAdressen = nullptr;
    QPushButton* btnVersicherte = nullptr;
    TVorlagenPanel* m_bereinigung = nullptr; // clean-up of unused templates
};

} // namespace norvex
