#pragma once

#include <QString>
#include <QStringList>

namespace norvex {

class TProgramSession;

// What a maintenance operation asks of the window (or of a test): the
// user's answer, messages, progress and the moment the work begins.
class TWartungHost {
public:
    enum class Knoepfe { JaNein, OkAbbrechen };
    virtual ~TWartungHost() = default;
    // A question; true for "Ja" (or "OK").
    virtual bool Frage(const QString& text, Knoepfe knoepfe = Knoepfe::JaNein) = 0;
    // An information message.
    virtual void Meldung(const QString& text) { (void)text; }
    // After the user agreed, before the work: the window shows the tab
    // "&Verarbeitung" and disables its actions.
    virtual void Beginnt() {}
    // The progress line (TfrmMain.ProzessProgress).
    virtual void Progress(qint64 position, qint64 total, bool log, const QString& text)
    {
        (void)position, (void)total, (void)log, (void)text;
    }
    // The main window's title.
    virtual void Titel(const QString& text) { (void)text; }
};

// The clean-up and reconstruction of the two stores on the settings tab:
// "Daten bereinigen", "Archiv bereinigen", "Daten Import". Each asks first
// and does nothing without "Ja". The stores report their own progress per
// row through their notices. Whatever a run changed in the stores is saved
// on every exit (SaveStores), also when it ends with an error.
class TDatenpflege {
public:
    static constexpr int CleanupTage = 200;
    static constexpr int ImportTage = 20;

    static QString CleanupHinweis();
    static QString Cleanup2Hinweis();
    static QString ImportHinweis();

    TDatenpflege(TProgramSession& session, TWartungHost& host);

    struct Bereinigt {
        bool lief = false;
        int auftraege = 0;   // rows or files of orders deleted
        int rechnungen = 0;  // rows or files of invoices deleted
    };
    // Deletes the orders created and the invoices dated more than 200 days
    // ago from the two tables; the files stay, no invoice goes back to the
    // incoming basket.
    Bereinigt DatenCleanup();
    // Deletes the invoice files of "ArchivR" and the order files of
    // "ArchivA" that no row names. The question says how many files that
    // are; when it is more invoice files or more orders than the tables
    // hold rows (tables lost or emptied), a second question must be
    // answered "Ja" as well.
    Bereinigt ArchivCleanup();
    static QString Cleanup2Frage(int rechnungsDateien, int auftraege, int auftragsDateien);
    static QString Cleanup2Warnung(int rechnungsDateien, int rechnungen, int auftraege, int auftragsZeilen);

    struct Importiert {
        bool lief = false;
        int rechnungen = 0;  // invoice rows added
        int auftraege = 0;   // order rows added
        int verknuepft = 0;  // invoice rows linked to their order
        int nichtVerknuepft = 0;
        int unklar = 0;      // order rows whose send state is unknown after the import
    };
    // Rows for the invoice and order files of the last 20 days that have
    // none, and the invoices linked to the orders found. Stops with the
    // archive's error at the first invoice number already archived. An
    // order row rebuilt without proof of its transmission is marked so and
    // handed over nowhere until the user marks it; DAKOTA's protocols
    // (DAKOTA_PROTFILE) are asked for such rows, and what they show as
    // sent is marked sent at DAKOTA's time. The rows left unknown are
    // named in the log.
    Importiert DatenImport();

private:
    int sendeStatusKlaeren();

    TProgramSession& m_session;
    TWartungHost& m_host;
};

} // namespace norvex
