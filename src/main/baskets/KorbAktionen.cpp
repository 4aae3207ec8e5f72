/*
 * Carries out the basket file operations on the directories the session names, asking and telling
 * the user only through TKorbHost and showing invoices through the editor, which may be set late.
 * Each operation turns bare names into paths with pfad, acts on the files, gathers the names that
 * vanished into one warning through fehlende, and has the host reread the baskets it touched with
 * Neu. Moves between baskets go through verschieben, which deletes a source only after copyFileNew
 * succeeded. The editor loads invoices through oeffnen, which may first convert the XML.
 */
#include "main/baskets/KorbAktionen.h"

#include "core/AtomicFile.h"
#include "core/FileCopy.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "core/Table.h"
#include "core/Text.h"
#include "main/session/RechnungDatei.h"
#include "main/session/ProgramSession.h"
#include "main/session/RechnungEditor.h"
#include "main/session/Settings.h"
#include "sgb/InvoiceDocument.h"
#include "store/RechStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <limits>

namespace norvex {

namespace {

// Suffixes of invoices and saves; kFehler is the marker dropped from names in confirmation texts,
// and kContext goes to paths::join with every path built here.
const QString kXml = QStringLiteral(".xml");
const QString kSik = QStringLiteral(".sik");
const QString kFehler = QStringLiteral("FEHLER");
const QString kContext = QStringLiteral("Rechnungskorb");

// The text with the first occurrence of `what` (case ignored) replaced.
QString replaceFirst(const QString& value, const QString& what, const QString& with)
{
    // The search ignores case, but exactly what.size() characters are replaced at the hit, so
    // replaceFirst("R1.XML", ".xml", ".sik") gives "R1.sik"; without a hit the value comes back
    // unchanged.
    const qsizetype at = value.indexOf(what, 0, Qt::CaseInsensitive);
    return at < 0 ? value : QString(value).replace(at, what.size(), with);
}

QString nichtGefunden(const QString& path)
{
    return text::format(QStringLiteral("Datei %s nicht gefunden."), {path});
}

QString nichtKopiert(const QString& source, const QString& target)
{
    return text::format(QStringLiteral("Datei %s konnte nicht nach %s kopiert werden"), {source, target});
}

QString bereitsVerwendet(const QString& alt, const QString& neu)
{
    return alt + QStringLiteral(" kann nicht umbenannt werden, Dateiname: ") + neu
        + QStringLiteral(" wurde bereits verwendet!") + QStringLiteral("\n\n ");
}

// The file's modification time as the German short date and time.
QString dateiDatum(const QString& path)
{
    return dates::formatDateAndTime(dates::fromDateTime(QFileInfo(path).lastModified()));
}

// One confirmation before the first of several items: the text for one
// item, or the one for all marked items.
bool bestaetigt(TKorbHost& host, const QStringList& names, const QString& einzeln, const QString& alle)
{
    // Only the count decides: exactly one name gets the single-item text, two or more get the text
    // for all marked items. Every caller returns early on an empty list before asking.
    return host.FrageJaAbbrechen(names.size() == 1 ? einzeln : alle);
}

} // namespace

// Only references are kept, so session and host must outlive this object.
TKorbAktionen::TKorbAktionen(TProgramSession& session, TKorbHost& host, TRechnungEditor* editor)
    : m_session(session)
    , m_host(host)
    , m_editor(editor)
{
}

QString TKorbAktionen::Verzeichnis(TKorb korb) const
{
    // Sicherungen falls through to Dirs().Eingabe: the saves share the input basket's directory
    // and are told apart only by the suffix Dateien filters on.
    return korb == TKorb::Eingangskorb ? m_session.Dirs().Import : m_session.Dirs().Eingabe;
}

QStringList TKorbAktionen::Dateien(TKorb korb) const
{
    // Eingabe and Eingangskorb list ".xml" and Sicherungen lists ".sik", so invoices and saves in
    // one directory still fill separate views.
    const QString& suffix = korb == TKorb::Sicherungen ? kSik : kXml;
    QStringList names;
    // The suffix test ignores case, so "R1.XML" is listed as an invoice.
    for (const QString& name : QDir(Verzeichnis(korb)).entryList(QDir::Files, QDir::Name)) {
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

QString TKorbAktionen::pfad(TKorb korb, const QString& name) const
{
    return paths::join(Verzeichnis(korb), name, kContext);
}

TRechnungEditor& TKorbAktionen::editor() const
{
    // Operations that show an invoice fail with this Error until SetEditor supplies an editor.
    if (!m_editor)
        throw Error(QStringLiteral("Rechnungseditor nicht verfügbar."));
    return *m_editor;
}

QString TKorbAktionen::gefunden(const QString& dir, const QString& name)
{
    // An exact match is tried first and returns the spelling given, which is also what a file
    // system that ignores case reports.
    if (QFileInfo::exists(QDir(dir).filePath(name)))
        return name;
    // Where the file system tells case apart, a name that differs only in
    // case still stands for the same invoice file on a system that does not.
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // Otherwise the first listed entry equal ignoring case is returned, e.g. "r1.XML" for
    // "R1.xml"; directories are listed too, so a directory of that name also counts as taken.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const QString& e) { return e.compare(name, Qt::CaseInsensitive) == 0; });
    return it == entries.end() ? QString() : *it;
}

bool TKorbAktionen::gueltigerName(const QString& name)
{
    if (paths::isPortableFileName(name))
        return true;
    m_host.Warnung(QStringLiteral("\"") + name + QStringLiteral("\" kann nicht als Dateiname verwendet werden.")
                   + QStringLiteral("\n\n")
                   + QStringLiteral("Ein Dateiname darf weder \\ noch / noch .. noch eines der Zeichen : * ? \" < > | "
                                    "enthalten und nicht mit einem Punkt oder einem Leerzeichen enden.")
                   + QStringLiteral("\n\n "));
    return false;
}

void TKorbAktionen::fehlende(const QStringList& paths)
{
    // Nothing to report on an empty list, so callers can call this after every loop.
    if (paths.isEmpty())
        return;
    QStringList lines;
    for (const QString& path : paths)
        lines << nichtGefunden(path);
    // One warning with one line per missing path, not one dialog per file.
    m_host.Warnung(lines.join(QLatin1Char('\n')));
}

void TKorbAktionen::oeffnen(const QString& path)
{
    // Checked first so that a missing file throws the "nicht gefunden" message before conversion
    // or loading is attempted.
    if (!QFileInfo(path).isFile())
        throw Error(nichtGefunden(path));
    const TSettings& s = m_session.Settings();
    // ConvertXmlFile runs on the file's path before the editor loads it, and only when
    // OPT_XMLCONVERSION is set; OPT_XMLTOCOMMA is passed through.
    if (s.OPT_XMLCONVERSION)
        ConvertXmlFile(path, s.OPT_XMLTOCOMMA);
    editor().LoadRechnung(path);
}

void TKorbAktionen::zeigenUndPruefen(const QString& name)
{
    // ShowModal returns when the editor closes; only then is DeleteOnClose asked, and deletion
    // goes through Loeschen, so the user still confirms it.
    editor().ShowModal();
    if (editor().DeleteOnClose())
        Loeschen(TKorb::Eingabe, {name});
}

// ---------------------------------------------------------------- new, edit

QString TKorbAktionen::NummerVorschlag() const
{
    const Table& archiv = m_session.Archive().Rechnungen();
    if (archiv.rowCount() == 0)
        return {};
    bool ok = false;
    // The row that is last in the table's current view order is used, not the highest number: a
    // last row "1041" proposes "1042".
    const int last = archiv.viewRow(archiv.rowCount() - 1).text(TRechStore::kNummer).toInt(&ok);
    // A number that is no integer gives no proposal, and so does INT_MAX, so last + 1 cannot
    // overflow.
    if (!ok || last == std::numeric_limits<int>::max())
        return {};
    return QString::number(last + 1);
}

QString TKorbAktionen::NeueRechnung()
{
    // Creating an invoice needs the session's start-up finished.
    if (!m_session.Started())
        throw Error(QStringLiteral("Startup nicht beendet."));
    const TEingabeFrage frage{QStringLiteral("Neue Rechnung anlegen"),
                              {QStringLiteral("Geben Sie nun die Rechnungsnummer ein"), QStringLiteral(" "),
                               QStringLiteral("Bitte beachten: Diese Nummer kann später nicht mehr geändert werden..")},
                              QStringLiteral("Rechnungsnummer:"),
                              NummerVorschlag()};
    QString nummer = frage.Value;
    // The dialog starts with the proposed number; Cancel or an empty entry creates nothing.
    if (!m_host.Eingabe(frage, nummer) || nummer.isEmpty())
        return {};
    try {
        // CheckNotArchived reports an archived number by throwing Error; that becomes an
        // information message and no file is made.
        m_session.Archive().CheckNotArchived(nummer);
    } catch (const Error&) {
        m_host.Information(QStringLiteral("Rechnung ") + nummer + QStringLiteral(" wurde bereits verarbeitet")
                           + QStringLiteral("\n\n "));
        return {};
    }
    // The number becomes the file name, e.g. "1042" gives "1042.xml", and it must pass the
    // portable-name test before any path is built from it.
    const QString name = nummer + kXml;
    if (!gueltigerName(name))
        return {};

    const QString ziel = pfad(TKorb::Eingabe, name);
    // An invoice of that number is not replaced; after the message it is selected and opened for
    // editing like a new one.
    if (QFileInfo::exists(ziel)) {
        m_host.Information(QStringLiteral("Rechnung ") + nummer + QStringLiteral(" existiert bereits...")
                           + QStringLiteral("\n\n "));
    } else {
        // New invoices start as a copy of "eingabe_vorlage.xml" from the master data directory.
        const QString vorlage = QDir(m_session.Dirs().Stammdaten).filePath(QStringLiteral("eingabe_vorlage.xml"));
        if (!QFileInfo(vorlage).isFile()) {
            m_host.Warnung(QStringLiteral("Die Vorlage für neue Rechnungen fehlt:") + QStringLiteral("\n\n")
                           + nichtGefunden(vorlage) + QStringLiteral("\n\n "));
            return {};
        }
        // The input directory may not exist yet on first use.
        QDir().mkpath(Verzeichnis(TKorb::Eingabe));
        if (!copyFileNew(vorlage, ziel)) {
            m_host.Warnung(nichtKopiert(vorlage, ziel));
            return {};
        }
        // The view is reread so the new file is listed, then its selection cleared before
        // selecting by name.
        m_host.Neu(TKorb::Eingabe);
        m_host.EingabeAuswaehlen(QString());
    }

    // Nothing is opened unless the host can select the exact name in the input basket's view.
    if (!m_host.EingabeAuswaehlen(name))
        return {};
    oeffnen(ziel);
    TRechnungEditor& ed = editor();
    ed.SetEditierbar(true);
    const TSettings& s = m_session.Settings();
    TNeueRechnung werte;
    // These values prefill the new invoice: the number the user entered, single-invoice number
    // "1", today's date, and the invoicing party's settings.
    werte.SaRechNr = nummer;
    werte.EinzelRechNr = QStringLiteral("1");
    werte.RechDatum = dates::today();
    werte.IKLE = s.EINR_IK;
    werte.Name1 = s.EINR_NAME1;
    werte.Name2 = s.EINR_STRASSE;
    werte.Name3 = s.EIN_PLZORT;
    // The cost bearer IK is taken from the "Letzte_KT_IK" entry of the ini file in the master data
    // directory.
    werte.IKKT = ReadIniValue(QDir(m_session.Dirs().Stammdaten).filePath(IniFileName()),
                              QStringLiteral("Letzte_KT_IK"));
    werte.Caption = QStringLiteral("Rechnung: ") + nummer;
    ed.NeueRechnungVorbereiten(werte);
    zeigenUndPruefen(name);
    // The name comes back even when the editor asked for deletion on close.
    return name;
}

void TKorbAktionen::Bearbeiten(const QString& name)
{
    m_host.Log(QStringLiteral("Rechnung bearbeiten-Prepare"));
    // The hourglass goes on before loading; a failure switches it off again before the exception
    // passes on, so it never stays on.
    m_host.Sanduhr(true);
    try {
        oeffnen(pfad(TKorb::Eingabe, name));
    } catch (...) {
        m_host.Sanduhr(false);
        throw;
    }
    m_host.Log(QStringLiteral("Rechnung bearbeiten-SetRechnungsFile"));
    editor().SetEditierbar(true);
    // The cursor is reset before the modal editor opens, not after it closes.
    m_host.Sanduhr(false);
    m_host.Log(QStringLiteral("Rechnung bearbeiten-Prepared"));
    zeigenUndPruefen(name);
}

void TKorbAktionen::Ansehen(const QString& name)
{
    // The archive names its files without regard to case; the archived file
    // is taken under the name it has there.
    const QString archiviert =
        m_session.Archive().IsArchivedFile(name) ? gefunden(m_session.Dirs().ArchivR, name) : QString();
    const QString path = archiviert.isEmpty() ? pfad(TKorb::Eingangskorb, name)
                                              : paths::join(m_session.Dirs().ArchivR, archiviert, kContext);
    oeffnen(path);
    // Shown without zeigenUndPruefen, so DeleteOnClose plays no part when viewing.
    editor().ShowModal();
}

void TKorbAktionen::Aktualisieren()
{
    // The incoming basket is not reread here.
    m_host.Neu(TKorb::Eingabe);
    m_host.Neu(TKorb::Sicherungen);
}

// ---------------------------------------------------------------- delete, move

int TKorbAktionen::Loeschen(TKorb korb, const QStringList& names)
{
    if (names.isEmpty())
        return 0;
    // The marker is removed only from the text shown, e.g. "R1FEHLER.xml" is asked about as
    // "R1.xml"; the file deleted keeps its name.
    const QString einzeln = QStringLiteral("Rechnung ")
        + replaceFirst(names.first(), kFehler, QString())
        + QStringLiteral(" endgültig löschen?");
    if (!bestaetigt(m_host, names, einzeln, QStringLiteral("alle markierten Rechnungen endgültig löschen?")))
        return 0;
    int deleted = 0;
    QStringList missing;
    for (const QString& name : names) {
        const QString path = pfad(korb, name);
        // Only files actually removed are counted.
        if (!QFileInfo::exists(path))
            missing << path;
        else if (QFile::remove(path))
            ++deleted;
    }
    // The input basket is reread whichever basket was named; the incoming basket only when it was
    // the one deleted from.
    m_host.Neu(TKorb::Eingabe);
    if (korb == TKorb::Eingangskorb)
        m_host.Neu(TKorb::Eingangskorb);
    fehlende(missing);
    return deleted;
}

int TKorbAktionen::verschieben(const QStringList& names, TKorb von, TKorb nach,
                               const std::function<QString(const QString&)>& ziel,
                               const std::function<void(const QString&, const QString&)>& fehlgeschlagen)
{
    int moved = 0;
    QStringList missing;
    for (const QString& name : names) {
        const QString source = pfad(von, name);
        if (!QFileInfo::exists(source)) {
            missing << source;
            continue;
        }
        // ziel maps the name, e.g. unmarkedName drops the marker, and the result is joined onto
        // the target basket's directory.
        const QString target = pfad(nach, ziel(name));
        // The source is removed only after the copy succeeded, so a failed copy leaves the
        // original in place; an existing target makes the copy fail.
        if (copyFileNew(source, target)) {
            QFile::remove(source);
            ++moved;
        } else {
            fehlgeschlagen(source, target);
        }
    }
    fehlende(missing);
    // Both baskets are reread whatever the direction of the move.
    m_host.Neu(TKorb::Eingabe);
    m_host.Neu(TKorb::Eingangskorb);
    return moved;
}

int TKorbAktionen::InEingangskorb(const QStringList& names)
{
    if (names.isEmpty())
        return 0;
    if (!bestaetigt(m_host, names,
                    QStringLiteral("Rechnung ") + names.first() + QStringLiteral(" in Eingangskorb ablegen?"),
                    QStringLiteral("alle markierten Rechnungen in Eingangskorb ablegen?")))
        return 0;
    // Names keep their spelling; each failed copy gets its own warning and that invoice stays in
    // the input basket.
    const int moved = verschieben(
        names, TKorb::Eingabe, TKorb::Eingangskorb, [](const QString& name) { return name; },
        [this](const QString& source, const QString&) {
            m_host.Warnung(QStringLiteral("Datei ") + source + QStringLiteral(" konnte nicht kopiert werden!")
                           + QStringLiteral("\n\n") + QStringLiteral("Rechnung bleibt im Eingabebereich. Bitte überprüfen")
                           + QStringLiteral("\n\n "));
        });
    // The incoming basket's tab is shown only when at least one invoice moved.
    if (moved > 0)
        m_host.ZeigeTab(QStringLiteral("tsEingangskorb"));
    return moved;
}

bool TKorbAktionen::InArchiv(const QString& name)
{
    if (!m_host.FrageJaAbbrechen(QStringLiteral("Rechnung ") + name + QStringLiteral(" in das Archiv verschieben?")))
        return false;
    const QString path = pfad(TKorb::Eingabe, name);
    try {
        // The invoice is loaded only to read number, date and net amount from its first row; the
        // table is released before the archive takes the file.
        std::unique_ptr<Table> doc = LoadRechnung(path);
        doc->first();
        const QString nummer = doc->text(invoice::feld::SaRechNr);
        const DateTimeValue datum = doc->asDateTime(invoice::feld::RechDatum);
        const double netto = doc->asFloat(invoice::feld::RBetragNetto);
        doc.reset();
        TRechStore& archiv = m_session.Archive();
        archiv.ArchiveExternalFile(path, nummer, netto, datum);
        // The row is kept before the invoice leaves the input basket, so
        // that no crash leaves a copy in the archive that no row names.
        archiv.Save();
        QFile::remove(path);
    } catch (...) {
        m_host.Neu(TKorb::Eingabe);
        throw;
    }
    m_host.Neu(TKorb::Eingabe);
    return true;
}

int TKorbAktionen::Korrigieren(const QStringList& names)
{
    if (names.isEmpty())
        return 0;
    if (!bestaetigt(m_host, names,
                    QStringLiteral("Rechnung ") + replaceFirst(names.first(), kFehler, QString())
                        + QStringLiteral(" zur Korrektur in Eingabebereich verschieben?"),
                    QStringLiteral("alle markierten Rechnungen zur Korrektur in Eingabebereich verschieben?")))
        return 0;
    // The input directory may not exist yet.
    QDir().mkpath(Verzeichnis(TKorb::Eingabe));
    // A copy that fails leaves the invoice where it is; the log says why.
    const int moved = verschieben(names, TKorb::Eingangskorb, TKorb::Eingabe, invoice::unmarkedName,
                                  [this](const QString& source, const QString& target) {
                                      m_host.Log(nichtKopiert(source, target));
                                  });
    // The input basket's tab is shown only when at least one invoice moved.
    if (moved > 0)
        m_host.ZeigeTab(QStringLiteral("tsEingabe"));
    return moved;
}

int TKorbAktionen::FehlerEntfernen(const QStringList& names)
{
    // No confirmation is asked; each marked name is renamed in place in the incoming basket.
    int renamed = 0;
    QStringList missing;
    for (const QString& name : names) {
        const QString neu = invoice::unmarkedName(name);
        // Names without a marker are skipped silently and not counted.
        if (neu == name)
            continue;
        const QString source = pfad(TKorb::Eingangskorb, name);
        if (!QFileInfo::exists(source)) {
            missing << source;
            continue;
        }
        // Never onto an invoice of that name.
        if (!QFileInfo::exists(pfad(TKorb::Eingangskorb, neu)) && QFile::rename(source, pfad(TKorb::Eingangskorb, neu)))
            ++renamed;
        else
            m_host.Warnung(bereitsVerwendet(name, neu));
    }
    fehlende(missing);
    // Only the incoming basket is reread.
    m_host.Neu(TKorb::Eingangskorb);
    return renamed;
}

// ---------------------------------------------------------------- copy, rename

bool TKorbAktionen::ReplaceRechNr(const QString& file, const QString& oldName, const QString& newName)
{
    auto element = [](const QString& name) {
        // "R1.xml" gives "<SaRechNr>R1</SaRechNr>"; only the ".xml" removal ignores case, the
        // search for the element in the content does not.
        return QStringLiteral("<SaRechNr>") + replaceFirst(name, kXml, QString())
            + QStringLiteral("</SaRechNr>");
    };
    const QByteArray bytes = readFile(file);
    // Written back in the encoding it was read in.
    const bool utf8 = QString::fromUtf8(bytes).toUtf8() == bytes;
    QString content = utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    const QString alt = element(oldName);
    const qsizetype at = content.indexOf(alt);
    if (at < 0)
        return false;
    // Only the first occurrence is replaced.
    content.replace(at, alt.size(), element(newName));
    writeFileAtomically(file, utf8 ? content.toUtf8() : content.toLatin1());
    return true;
}

bool TKorbAktionen::Kopieren(const QString& name)
{
    const QString source = pfad(TKorb::Eingabe, name);
    // The copy sits beside the original: "R1.xml" gives "SIK_R1.xml".
    const QString kopie = pfad(TKorb::Eingabe, QStringLiteral("SIK_") + name);
    bool copied = false;
    if (!QFileInfo::exists(source)) {
        fehlende({source});
    } else if (QFileInfo::exists(kopie)) {
        m_host.Warnung(QStringLiteral("Datei: ") + kopie + QStringLiteral(" existiert bereits!") + QStringLiteral("\n\n")
                       + QStringLiteral("Kopie kann nicht erstellt werden."));
    } else if (copyFileNew(source, kopie)) {
        // The copy's "<SaRechNr>R1</SaRechNr>" becomes "<SaRechNr>SIK_R1</SaRechNr>"; the copy
        // counts as made whatever ReplaceRechNr returns.
        ReplaceRechNr(kopie, name, QStringLiteral("SIK_") + name);
        copied = true;
    } else {
        m_host.Warnung(nichtKopiert(source, kopie));
    }
    // The input view is reread in every case.
    m_host.Neu(TKorb::Eingabe);
    return copied;
}

bool TKorbAktionen::Umbenennen(const QString& name)
{
    const TEingabeFrage frage{QStringLiteral("Rechnung umbenennen"),
                              {QStringLiteral("Geben Sie nun den neuen Namen der Rechnungsdatei ein"),
                               QStringLiteral(" "), QStringLiteral(" ")},
                              QStringLiteral("Rechnung:"),
                              name};
    QString neu = name;
    // The dialog starts with the current name; Cancel leaves everything as it is.
    if (!m_host.Eingabe(frage, neu))
        return false;
    // ".xml" is appended unless the entry already contains it (case-sensitive), so "R2" becomes
    // "R2.xml".
    if (!neu.isEmpty() && !neu.contains(kXml))
        neu += kXml;
    // An empty or unchanged name ends the operation without a message.
    if (neu.isEmpty() || neu == name)
        return false;
    if (!gueltigerName(neu))
        return false;
    const TVerzeichnisse& d = m_session.Dirs();
    // The name counts as taken if any of the four directories holds it in any spelling of case, or
    // the archive lists it.
    const bool vergeben = !gefunden(d.Eingabe, neu).isEmpty() || !gefunden(d.Import, neu).isEmpty()
        || !gefunden(d.Export, neu).isEmpty() || !gefunden(d.ArchivR, neu).isEmpty()
        || m_session.Archive().IsArchivedFile(neu);
    if (vergeben) {
        m_host.Warnung(bereitsVerwendet(name, neu));
        return false;
    }
    const QString source = pfad(TKorb::Eingabe, name);
    // The source may have vanished since the view was filled; the view is then reread.
    if (!QFileInfo::exists(source)) {
        fehlende({source});
        m_host.Neu(TKorb::Eingabe);
        return false;
    }
    const QString target = pfad(TKorb::Eingabe, neu);
    // The rename refuses an existing target.
    if (!QFile::rename(source, target)) {
        m_host.Warnung(bereitsVerwendet(name, neu));
        return false;
    }
    // After renaming "R1.xml" to "R2.xml", "<SaRechNr>R1</SaRechNr>" inside becomes
    // "<SaRechNr>R2</SaRechNr>".
    ReplaceRechNr(target, name, neu);
    m_host.Neu(TKorb::Eingabe);
    return true;
}

// ---------------------------------------------------------------- intermediate saves

int TKorbAktionen::Sichern()
{
    int written = 0;
    for (const QString& name : Dateien(TKorb::Eingabe)) {
        const QString rechnung = pfad(TKorb::Eingabe, name);
        // The save sits in the same directory: "R1.xml" gives "R1.sik".
        const QString sicherung = pfad(TKorb::Eingabe, replaceFirst(name, kXml, kSik));
        if (!QFileInfo::exists(rechnung))
            continue; // gone since the listing
        // An existing save is replaced only after a Yes/No question showing its timestamp; No
        // skips this invoice and the loop goes on.
        if (QFileInfo::exists(sicherung)) {
            if (!m_host.FrageJaNein(QStringLiteral("Zwischensicherung der Rechnung ") + name + QStringLiteral(" vom ")
                                    + dateiDatum(sicherung) + QStringLiteral(" ") + QStringLiteral("\n")
                                    + QStringLiteral("überschreiben?")))
                continue;
            // The existing save's content is replaced through writeFileAtomically, since
            // copyFileNew does not replace a file.
            writeFileAtomically(sicherung, readFile(rechnung));
            ++written;
        } else if (copyFileNew(rechnung, sicherung)) {
            ++written;
        }
    }
    // Only the saves' view is reread.
    m_host.Neu(TKorb::Sicherungen);
    return written;
}

int TKorbAktionen::Wiederherstellen(const std::optional<QString>& save)
{
    // A given save restores only that one; without one, every ".sik" listed in the directory.
    const QStringList saves = save ? QStringList{*save} : Dateien(TKorb::Sicherungen);
    int restored = 0;
    QStringList missing;
    for (const QString& name : saves) {
        const QString sicherung = pfad(TKorb::Sicherungen, name);
        // "R1.sik" restores to "R1.xml".
        const QString rechnung = pfad(TKorb::Eingabe, replaceFirst(name, kSik, kXml));
        if (!QFileInfo::exists(sicherung)) {
            missing << sicherung;
            continue;
        }
        // An existing invoice is replaced only after a Yes/No question showing the save's
        // timestamp; No skips it.
        if (QFileInfo::exists(rechnung)) {
            if (!m_host.FrageJaNein(QStringLiteral("Rechnung mit Sicherung ") + name + QStringLiteral(" vom ")
                                    + dateiDatum(sicherung) + QStringLiteral(" ") + QStringLiteral("\n")
                                    + QStringLiteral("überschreiben?")))
                continue;
            writeFileAtomically(rechnung, readFile(sicherung));
            ++restored;
        } else if (copyFileNew(sicherung, rechnung)) {
            ++restored;
        }
    }
    fehlende(missing);
    m_host.Neu(TKorb::Eingabe);
    // Both views are reread, since a restore adds or changes invoices.
    m_host.Neu(TKorb::Sicherungen);
    return restored;
}

int TKorbAktionen::SicherungenLoeschen(const std::optional<QString>& save)
{
    QStringList names;
    // One save or all of them, each after a single Yes/No question; No deletes nothing.
    if (save) {
        if (!m_host.FrageJaNein(QStringLiteral("Sicherung ") + *save + QStringLiteral(" löschen?")))
            return 0;
        names << *save;
    } else {
        if (!m_host.FrageJaNein(QStringLiteral("Alle Sicherungen löschen?")))
            return 0;
        names = Dateien(TKorb::Sicherungen);
    }
    int deleted = 0;
    // Only files actually removed are counted.
    for (const QString& name : names)
        deleted += QFile::remove(pfad(TKorb::Sicherungen, name)) ? 1 : 0;
    m_host.Neu(TKorb::Sicherungen);
    return deleted;
}

} // namespace norvex
