#pragma once

#include "main/archive/ArchivAnsicht.h"
#include "main/common/ui/FrameHost.h"
#include "print/ui/QRListForm.h"

#include <QMessageBox>

#include <functional>
#include <memory>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace norvex {

class TDbGrid;
class TPopupX;
class TRechnungEditor;

// The tab "Archiv Rechnung": the invoice archive grid `dbGridRechnungen`
// (several rows markable, sorted by a click on a column title, rows with
// the status "erledigt" in grey on the button face) with the search field,
// "Filtern" and its panel (invoice date from `rarchiv_ab` to `rarchiv_bis`,
// "nur offen", "nur erledigt", "alle") and the button "Drucken". It offers
// the shared context menu with the invoice actions for the archive grid,
// the submenu "Rechnung-Status" and "Gehe zu Auftrag" (also for the
// incoming basket). The rules are TArchivAnsicht's, which the tab "Archiv
// Aufträge" shares.
class TArchivRechnungPage : public TPage, public TArchivHost {
    Q_OBJECT

public:
    // How the question of the status change is answered (Yes or Abort).
    using FrageHandler = std::function<QMessageBox::StandardButton(const QString& text)>;
    // How the archive list is shown; the print preview unless replaced.
    using VorschauHandler = std::function<void(TQRListForm& report)>;

    TArchivRechnungPage(TFrameHost& host, TPopupX& popupX, QWidget* parent = nullptr);
    ~TArchivRechnungPage() override;

    TArchivAnsicht& Ansicht() { return *m_ansicht; }
    TDbGrid* Grid() const { return dbGridRechnungen; }
    TQRListForm& ListForm() { return m_listForm; }
    void SetEditor(TRechnungEditor* editor) { m_ansicht->SetEditor(editor); }
    void SetFrageHandler(FrageHandler handler) { m_frage = std::move(handler); }
    void SetVorschauHandler(VorschauHandler handler) { m_vorschau = std::move(handler); }

    // What the filter controls hold.
    TArchivFilter Filter() const;
    // True when the grid has its seven columns (R_STATUS among them).
    bool StatusUnterstuetzt() const { return m_status; }

    // ApplyArchivFilter with the controls and this tab's activity, then the
    // grid shows the table again; "Rechnung-Status" follows.
    void ApplyArchivFilter();
    // The window's active tab changed.
    void TabGewechselt();
    // "Drucken": the archive list of the table as now shown.
    void Drucken();
    // "auf <offen> setzen" / "auf <erledigt> setzen" for the marked rows.
    void StatusSetzen(const QString& status);

    void Started() override;
    void SetBusy(bool busy) override;

    // TArchivHost
    void Information(const QString& text) override;
    bool FrageJaAbbruch(const QString& text) override;
    void ZeigeTab(const QString& tabName) override;

protected:
    // Every key release in the search field applies the filter and search.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void setupColumns();
    bool aktiv() const;
    bool bereit() const;
    // Runs an operation of the archive grid; a failure goes to the error box.
    void ausfuehren(const std::function<void()>& op);
    bool aufGrid() const;
    void gotoAuftrag();

    TFrameHost& m_host;
    TPopupX& m_popupX;
    std::unique_ptr<TArchivAnsicht> m_ansicht;
    TQRListForm m_listForm;
    FrageHandler m_frage;
    VorschauHandler m_vorschau;
    bool m_gebunden = false;
    bool m_status = false;

    QLineEdit* editSuchen = nullptr;
    QCheckBox* cbFiltern = nullptr;
    QWidget* pnlFilter = nullptr;
    QDateEdit* rarchiv_ab = nullptr;
    QDateEdit* rarchiv_bis = nullptr;
    QRadioButton* rbNurOffen = nullptr;
    QRadioButton* rbNurErledigt = nullptr;
    QRadioButton* rbAlle = nullptr;
    QPushButton* btnDrucken = nullptr;
    TDbGrid* dbGridRechnungen = nullptr;
};

} // namespace norvex
