#pragma once

#include "main/session/AuftragAuswahl.h"
#include "transfer/SmtpMailer.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace norvex {

class Table;
class TAuftragSTore;
class TOrderMail;
class TProgramSession;

// What the order actions ask of whoever shows them: questions, messages,
// the file view, the cover-sheet print, the outgoing basket's rebuild and
// the progress of mail sending. The main window answers with message boxes
// and its views; tests answer from a script.
class TAuftragHost {
public:
    virtual ~TAuftragHost() = default;

    // Question with the buttons Yes and No; true for Yes.
    virtual bool FrageJaNein(const QString& caption, const QString& text) = 0;
    // A warning with the buttons Yes and No; true for Yes.
    virtual bool WarnungJaNein(const QString& caption, const QString& text) = 0;
    virtual void Information(const QString& text) = 0;
    // An order that was not sent, with the reason naming it.
    virtual void Warnung(const QString& text) = 0;
    // The text window with the file's lines (throws norvex::Error when the
    // file cannot be read).
    virtual void ZeigeDatei(const QString& path) = 0;
    // Prints (or previews) the cover sheets of the listed orders ('3','17').
    virtual void DruckeBegleitzettel(const QString& idList, bool preview) = 0;
    // ReadAusgangskorb.
    virtual void AusgangskorbLesen() = 0;
    // (mails sent, total, connected, text) of the mailer.
    virtual void MailProgress(int sent, int total, bool connected, const QString& text) = 0;
    // "HH:NN:SS text" into the log.
    virtual void Log(const QString& text) = 0;
};

// The actions of the category "Auftrag" on the orders of the order store:
// deleting, showing an order's files, printing cover sheets, e-mailing and
// marking sent, not sent, encrypted and not encrypted. GUI-free; the
// outgoing basket and the order archive grid call them with what they show,
// tests call them without a window.
//
// E-mail leaves through TOrderMail: the data file encrypted for its
// recipient, never in clear. An order that is refused (no deliverable
// address, no certificate, no data file, the server down or refusing) stays
// unsent and is named in a warning with the reason.
class TAuftragAktionen {
public:
    // The message of the actions that work only on the outgoing basket.
    static const QString NurImAusgangskorb;

    TAuftragAktionen(TProgramSession& session, TAuftragHost& host);

    // "Löschen": the order row of the (first) selected item, or of the
    // grid's current row; its files stay in "ArchivA". True when deleted.
    bool Loeschen(const TAuftragAuswahl& auswahl);
    // "Begleitzettel ansehen", "Auftragsdatei anzeigen", "Nutzdaten
    // anzeigen": the order's ".BGL", ".AUF.LOG" or data file in the text
    // window.
    void BegleitzettelAnsehen(const TAuftragAuswahl& auswahl);
    void AuftragsdateiAnzeigen(const TAuftragAuswahl& auswahl);
    void NutzdatenAnzeigen(const TAuftragAuswahl& auswahl);
    // "Begleitzettel drucken": each selected item's cover sheet printed;
    // on the grid each marked row's, or the current row's as a preview.
    void BegleitzettelDrucken(const TAuftragAuswahl& auswahl);
    // "Alle Begleitzettel drucken" (only on the outgoing basket) and its
    // preview (also while the outgoing basket is on screen).
    void AlleBegleitzettelDrucken(const TAuftragAuswahl& auswahl);
    void AlleBegleitzettelVorschau(const TAuftragAuswahl& auswahl);

    // "Email erzeugen": the (first) selected order, or the grid's current
    // row. Returns true when it was marked sent.
    bool EmailErzeugen(const TAuftragAuswahl& auswahl);
    // "Alle Emails versenden" (only on the outgoing basket): every item's
    // order; the basket is rebuilt afterwards. Returns the number sent.
    int AlleEmailsVersenden(const TAuftragAuswahl& auswahl);
    // "Email ist versandt", "Alle Emails sind versandt", "Email nicht
    // versandt". Return the number of orders marked.
    int EmailVersandt(const TAuftragAuswahl& auswahl);
    int AlleEmailsVersandt(const TAuftragAuswahl& auswahl);
    int EmailNichtVersandt(const TAuftragAuswahl& auswahl);
    // "verschlüsselt" / "Nicht verschlüsselt": the first selected order or
    // the grid's current row. True when one was marked.
    bool Verschluesselt(const TAuftragAuswahl& auswahl);
    bool NichtVerschluesselt(const TAuftragAuswahl& auswahl);

    // The order store announces every unsent order ("insert") to the
    // outgoing basket: its rebuild.
    void OffeneMelden();

    // "'3','17','18'": the id list of the cover-sheet print.
    static QString BuildIdList(const QList<qint64>& ids);

private:
    // The one order an action on a single order works on: the first
    // selected item of the basket, the grid's current row; none elsewhere.
    std::optional<qint64> einer(const TAuftragAuswahl& auswahl) const;
    // Locates the order; false (and nothing happens) when it is gone.
    bool finde(qint64 id);
    void zeige(const TAuftragAuswahl& auswahl, const QString& suffix);
    bool mailProgramm() const;
    // Sends one order as one of `total`; with the mail program the user is
    // asked whether it left. True when it was marked sent; otherwise
    // `reason` names the order and why (empty when the user said it did
    // not leave).
    bool senden(TOrderMail& mail, qint64 id, int total, QString& reason);
    // Locates the order; true when it is there and not sent.
    bool unversandt(qint64 id);
    std::unique_ptr<TOrderMail> mailer();
    // Locates each order and applies the mark; the number marked.
    int markiere(const QList<qint64>& ids, void (TAuftragSTore::*mark)());

    TProgramSession& m_session;
    TAuftragHost& m_host;
};

} // namespace norvex
