#pragma once

#include "main/common/ui/FrameHost.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace norvex {

class Table;
class TKTDaten;
class TKTGridModel;

// The tab "Kostenträger-Daten": the four tables of the cost-bearer directory
// in one grid (`RadioGroup1` chooses), search and sort, the detail panels of
// the current row, the routing report of an IK with its menu, adding,
// deleting and saving cost bearers, the import of DAKOTA's acceptance
// offices and the health check ("Prüfen"). The rules are TKTDaten's; the
// page shows them and positions its rows itself.
class TKTDatenPage : public TPage {
    Q_OBJECT

public:
    explicit TKTDatenPage(TFrameHost& host, QWidget* parent = nullptr);
    ~TKTDatenPage() override;

    // Binds the session's cost-bearer directory and shows the cost-bearer table.
    void Started() override;
    void SetBusy(bool busy) override;

    // A Yes/No question; a message box unless replaced (tests answer it).
    std::function<bool(const QString& question)> Ask;

    // The rules the page works with (null before the start-up).
    TKTDaten* Daten() const { return m_daten.get(); }

    void RadioGroup1Click();
    void actKTResolveExecute();
    void actKTSaveExecute();
    void actKTAddExecute();
    void actKTDelExecute();
    void actDakotaReadAnnahmeExecute();
    void btnPruefenClick();
    // The items of `Popupy`: 0 "IK-Kostenträger anzeigen", 1 "IK-Versichertenkarte
    // anzeigen", 2 "Anschrift anzeigen", 3 "Versandkanal (E-Mailadresse) anzeigen".
    void PopupyItem(int item);
    // Shows table `auswahl` with its first column selected and `ik` in the
    // search field (which positions the grid).
    void JumpTo(int auswahl, const QString& ik);

    // The grid's selected column (-1: none).
    int SelectedColumn() const { return m_column; }
    void SelectColumn(int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bound {
        QLineEdit* edit;
        int auswahl; // the table (TKTDaten::Auswahl) the edit shows
        QString field;
    };

    void build();
    QWidget* buildKTDetail();
    QWidget* buildAnDetail();
    QWidget* buildTransDetail();
    QLineEdit* boundEdit(const char* objectName, int auswahl, const char* field, bool readOnly = false);
    void showTable();
    void search(const QString& text);
    void headerClicked(int section);
    void gridRowChanged(int row);
    // After the tables changed: the grid's rows, its current row, the detail
    // edits and "Speichern".
    void refresh();
    void fillEdits();
    void edited(const Bound& bound, const QString& text);
    void updateSave();
    void fail(const QString& message);
    // Runs `work`; an error is shown.
    void guarded(const std::function<void()>& work);

    TFrameHost& m_host;
    std::unique_ptr<TKTDaten> m_daten;
    std::unique_ptr<TKTGridModel> m_model;
    int m_column = -1;
    bool m_filling = false;
    bool m_busy = false;
    bool m_updatingSave = false;
    bool m_ohneAnschrift = false; // the current cost bearer has no address row

    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* m_auswahl = nullptr;
    QLineEdit* editSearch = nullptr;
    QPushButton* Button10 = nullptr;
    QCheckBox* cbVerweisungen = nullptr;
    QCheckBox* cbDatenEmpf = nullptr;
    QPushButton* btnPruefen = nullptr;
    QPlainTextEdit* memoIKResolve = nullptr;
    QMenu* Popupy = nullptr;
    QTableView* dbGridKT = nullptr;
    QListWidget* lbPruefung = nullptr;
    QWidget* pnlKTDetail = nullptr;
    QWidget* pnlAnDetail = nullptr;
    QWidget* pnltransdetail = nullptr;
    QPushButton* Button5 = nullptr;
    std::vector<Bound> m_bound;
};

} // namespace norvex
