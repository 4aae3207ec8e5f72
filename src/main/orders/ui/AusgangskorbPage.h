#pragma once

#include "main/orders/AuftragAktionen.h"
#include "main/common/ui/FrameHost.h"

#include <QListWidget>

#include <functional>
#include <optional>

namespace norvex {

class TPopupX;
class TformModal;

// The outgoing basket view `ausgangskorb`: one item per unsent order, its
// caption "A_TRANSFER A_EMPF_NAME", its data the order's "A_ID". It follows
// the order store's notifications (Notify). Several items can be selected;
// it has no info tip.
class TAusgangsListe : public QListWidget {
    Q_OBJECT

public:
    // Item roles: the order id and the mail state (kKeinIcon, or the icon
    // index 0 "not sent" / 1 "sent").
    static constexpr int kDataRole = Qt::UserRole;
    static constexpr int kIconRole = Qt::UserRole + 1;
    static constexpr int kKeinIcon = -1;
    static constexpr int kIconNichtVersandt = 0;
    static constexpr int kIconVersandt = 1;

    explicit TAusgangsListe(QWidget* parent = nullptr);

    // "insert" adds an item; "delete" removes the first item with this id;
    // "emailversandt" sets icon 1; "emailnichtversandt" sets icon 0 or, when
    // no item has the id, adds one. Other words are ignored here.
    void Notify(const QString& action, qint64 id, const QString& text);

    // The ids of all items and of the selected ones, in display order.
    QList<qint64> Ids() const;
    QList<qint64> SelectedIds() const;
    // The first item with this id, or null.
    QListWidgetItem* FindId(qint64 id) const;

private:
    void add(const QString& caption, qint64 id);
    static void setIcon(QListWidgetItem* item, int index);
};

// The tab "&Ausgangskorb" and the outgoing basket view it shares with the
// tab "&Verarbeitung". It rebuilds the view from the order store
// (ReadAusgangskorb), follows the store's notifications, opens the shared
// context menu on it, and runs the window's actions of the category
// "Auftrag" (TAuftragAktionen) for the view, or for the order archive grid
// when the menu was opened there (SetArchivAuswahl). It asks the actions'
// questions in message boxes and shows their failures in the error box.
class TAusgangskorbPage : public TPage, public TAuftragHost {
    Q_OBJECT

public:
    // How a question is answered: (icon, caption, text) -> Yes.
    using FrageHandler = std::function<bool(QMessageBox::Icon, const QString& caption, const QString& text)>;
    // What the order archive grid shows when the shared menu was opened on
    // `control`; none when `control` is not the grid.
    using ArchivAuswahl = std::function<std::optional<TAuftragAuswahl>(const QWidget* control)>;
    // Prints or previews the cover sheets of an id list (TfrmMain::PrintBegleitzettel).
    using Drucker = std::function<void(const QString& idList, bool preview)>;

    TAusgangskorbPage(TFrameHost& host, TPopupX& popupX, TformModal& formModal, Drucker drucker,
                      TMailProgress progress, QWidget* parent = nullptr);
    ~TAusgangskorbPage() override;

    TAusgangsListe* Ausgangskorb() const { return ausgangskorb; }

    // Clears the view and lets the order store announce its open orders.
    void ReadAusgangskorb();
    // The order store's notification: the view's part (Notify), and
    // "progress" / "progressnolog" as the progress line (with or without
    // log line).
    void AusgangskorbNotify(const QString& action, qint64 data, const QString& text);
    // "'3','17'": the ids of all items in display order.
    QString BuildIdList() const;

    void SetFrageHandler(FrageHandler handler) { m_frage = std::move(handler); }
    void SetArchivAuswahl(ArchivAuswahl auswahl) { m_archiv = std::move(auswahl); }

    // What an action works on: the view when the shared menu was opened on
    // it, the order archive grid when it was opened there.
    TAuftragAuswahl Auswahl() const;

    void Started() override;

    // TAuftragHost
    bool FrageJaNein(const QString& caption, const QString& text) override;
    bool WarnungJaNein(const QString& caption, const QString& text) override;
    void Information(const QString& text) override;
    void Warnung(const QString& text) override;
    void ZeigeDatei(const QString& path) override;
    void DruckeBegleitzettel(const QString& idList, bool preview) override;
    void AusgangskorbLesen() override { ReadAusgangskorb(); }
    void MailProgress(int sent, int total, bool connected, const QString& text) override;
    void Log(const QString& text) override;

private:
    // Runs an action unless a long one is under way or the program's data
    // are not loaded; `lang` runs it as a long operation (mail). A failure
    // goes to the error box.
    void ausfuehren(const std::function<void(TAuftragAktionen&, const TAuftragAuswahl&)>& op, bool lang = false);
    void verbinde(const char* actionName, const std::function<void(TAuftragAktionen&, const TAuftragAuswahl&)>& op,
                  bool lang = false);
    bool frage(QMessageBox::Icon icon, const QString& caption, const QString& text);

    TFrameHost& m_host;
    TPopupX& m_popupX;
    TformModal& m_formModal;
    Drucker m_drucker;
    TMailProgress m_progress;
    TAusgangsListe* ausgangskorb = nullptr;
    std::unique_ptr<TAuftragAktionen> m_aktionen;
    FrageHandler m_frage;
    ArchivAuswahl m_archiv;
};

} // namespace norvex
