#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace norvex {

class TProgramSession;
class TRechnungEditor;

// The baskets whose views the operations reread.
enum class TKorb {
    Eingabe,      // input basket "eingabe", "*.xml"
    Eingangskorb, // incoming basket "import", "*.xml"
    Sicherungen,  // intermediate saves "*.sik" in the input basket
};

// The input dialog for one value (caption, lines of explanation, the label
// of the input and its value).
struct TEingabeFrage {
    QString Caption;
    QStringList Lines;
    QString Label;
    QString Value;
};

// Everything the basket operations ask of whoever shows them: questions,
// messages, the input dialog, the log, and the views to reread. The main
// window answers with message boxes and its list views; tests answer from a
// script.
class TKorbHost {
public:
    virtual ~TKorbHost() = default;

    // Question with the buttons Yes and Cancel; true for Yes.
    virtual bool FrageJaAbbrechen(const QString& text) = 0;
    // Question with the buttons Yes and No; true for Yes.
    virtual bool FrageJaNein(const QString& text) = 0;
    virtual void Information(const QString& text) = 0;
    virtual void Warnung(const QString& text) = 0;
    // The input dialog; true when confirmed with OK, `value` then holds what
    // was entered.
    virtual bool Eingabe(const TEingabeFrage& frage, QString& value) = 0;
    // "HH:NN:SS text" into the main window's log.
    virtual void Log(const QString& text) = 0;
    // Reread this basket's view from its directory.
    virtual void Neu(TKorb korb) = 0;
    // Selects in the input basket's view exactly the item named `name`
    // (case-sensitive); an empty name clears the selection. True when an
    // item is selected.
    virtual bool EingabeAuswaehlen(const QString& name) = 0;
    // Makes the tab with this object name current.
    virtual void ZeigeTab(const QString& tabName) = 0;
    // Hourglass cursor on (true) or off.
    virtual void Sanduhr(bool on) { (void)on; }
};

// The file operations of the baskets: creating, editing, deleting, moving,
// copying and renaming invoices, and the intermediate saves. GUI-free; the
// pages of the main window call them with the names of the selected items in
// the order of their view, tests call them without a window.
//
// Files move between baskets only by a copy that never replaces a file,
// followed by the deletion of the source. A name the user types becomes a
// file only when it is a portable file name (paths::isPortableFileName);
// otherwise a warning says so and nothing happens. A file that vanished
// between the listing and the operation is named in a warning
// ("Datei %s nicht gefunden.") and skipped. Failures of loading or
// archiving an invoice leave as norvex::Error with the German message.
class TKorbAktionen {
public:
    // `editor` may be null until the window connects one; the operations
    // that show an invoice then throw.
    TKorbAktionen(TProgramSession& session, TKorbHost& host, TRechnungEditor* editor = nullptr);

    void SetEditor(TRechnungEditor* editor) { m_editor = editor; }

    // The bare file names of a basket ("*.xml" or "*.sik", case ignored;
    // directories skipped), sorted by name.
    QStringList Dateien(TKorb korb) const;
    QString Verzeichnis(TKorb korb) const;

    // The number proposed for a new invoice: the "R_NUMMER" of the last row
    // of the invoice archive in its current order plus 1, when that is an
    // integer; empty otherwise.
    QString NummerVorschlag() const;

    // "Rechnung neu erstellen". Returns the file name of the invoice that
    // was shown, empty when none.
    QString NeueRechnung();
    // "Rechnung bearbeiten" of the input basket's item `name`.
    void Bearbeiten(const QString& name);
    // "Rechnung löschen" of items of the input or the incoming basket, after
    // one confirmation. Returns the number of files deleted.
    int Loeschen(TKorb korb, const QStringList& names);
    // "Rechnung in Eingangskorb ablegen". Returns the number moved.
    int InEingangskorb(const QStringList& names);
    // "Rechnung in Archiv verschieben" of the input basket's item `name`.
    // True when it was archived.
    bool InArchiv(const QString& name);
    // "Rechnung kopieren": "SIK_" + name beside it, its number rewritten.
    bool Kopieren(const QString& name);
    // "Rechnung umbenennen". True when renamed.
    bool Umbenennen(const QString& name);
    // "Ansicht aktualisieren": the input basket and the saves reread.
    void Aktualisieren();
    // "Rechnung ansehen" of the incoming basket's item `name`: the archived
    // file when the archive names it, else the one in the incoming basket.
    void Ansehen(const QString& name);
    // "Rechnung korrigieren" of incoming-basket items: each moves into the
    // input basket without its "FEHLER". Returns the number moved.
    int Korrigieren(const QStringList& names);
    // "Fehler-Markierung entfernen" of incoming-basket items. Returns the
    // number renamed.
    int FehlerEntfernen(const QStringList& names);

    // "Eingaben sichern": a save ".sik" of every invoice of the input basket.
    // Returns the number written.
    int Sichern();
    // "Wiederherstellen" of one save, or of every save without one. Returns
    // the number restored.
    int Wiederherstellen(const std::optional<QString>& save);
    // "Löschen" of one save, or of every save without one. Returns the
    // number deleted.
    int SicherungenLoeschen(const std::optional<QString>& save);

    // Rewrites the first "<SaRechNr>" element of the file from the old
    // name's number to the new one's (each name without its first ".xml",
    // case ignored). False, and the file unchanged, when the old element is
    // not there.
    static bool ReplaceRechNr(const QString& file, const QString& oldName, const QString& newName);

private:
    QString pfad(TKorb korb, const QString& name) const;
    TRechnungEditor& editor() const;
    // Converts (when the settings ask for it) and loads the file into the
    // editor; a missing file throws "Datei %s nicht gefunden.".
    void oeffnen(const QString& path);
    // Shows the editor modally and deletes the invoice when it asks for that.
    void zeigenUndPruefen(const QString& name);
    // Moves each item of `von` into `nach` under the name `ziel` gives it:
    // a copy that never replaces a file, then the source deleted. A source
    // that is gone is named in a warning, a copy that failed is told
    // `fehlgeschlagen` (source, target). Rereads both baskets. Returns the
    // number moved.
    int verschieben(const QStringList& names, TKorb von, TKorb nach, const std::function<QString(const QString&)>& ziel,
                    const std::function<void(const QString&, const QString&)>& fehlgeschlagen);
    // A warning for every name that is not a portable file name; false then.
    bool gueltigerName(const QString& name);
    // Names the files that were gone in one warning.
    void fehlende(const QStringList& paths);
    // The name of the entry of `dir` that is `name` or differs from it only
    // in case (the name itself first); empty when there is none.
    static QString gefunden(const QString& dir, const QString& name);

    TProgramSession& m_session;
    TKorbHost& m_host;
    TRechnungEditor* m_editor = nullptr;
};

} // namespace norvex
