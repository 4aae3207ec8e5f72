/*
 * Removes entries from the address and insured-person master tables that no recent archived
 * invoice uses. Vorbereiten asks first, then collects the invoices archived since the cut-off day
 * and reads each one into sets of case-folded keys for persons and addresses, filling the display
 * lists as it goes. Durchfuehren then, for one kind, backs up the master file, walks the master
 * table and deletes every row whose key is not in the set, saving only when something was removed.
 * Zurueck copies the backup back over the master file. Durchfuehren needs a Vorbereiten on the
 * same object first; with empty sets it does nothing.
 */
#include "main/maintenance/VorlagenBereinigung.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "main/maintenance/Datenpflege.h"
#include "main/session/RechnungDatei.h"
#include "main/session/ProgramSession.h"
#include "sgb/InvoiceDocument.h"
#include "store/RechStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace norvex {

namespace {

// Joins key fields: AdressKey("12345", "Ort", "Weg 1") gives "12345~Ort~Weg 1".
const QString kSep = QStringLiteral("~");
const QString kZweiZeilen = QStringLiteral("\n\n");

QString titel(TVorlagenBereinigung::Art art)
{
    return art == TVorlagenBereinigung::Art::Adressen ? QStringLiteral("Adressen") : QStringLiteral("Versicherte");
}

QString dateiZeit(const QString& path)
{
    return QFileInfo(path).lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Adds `key` to the shown list and the set when it is new; true then.
bool merke(const QString& key, QStringList& list, QSet<QString>& keys)
{
    // Case folding makes "Weg 1" and "WEG 1" one key; the list keeps the first spelling seen.
    const QString folded = key.toCaseFolded();
    if (keys.contains(folded))
        return false;
    keys.insert(folded);
    list << key;
    return true;
}

} // namespace

TVorlagenBereinigung::TVorlagenBereinigung(TProgramSession& session, TdmVerwaltung& dm, TWartungHost& host)
    : m_session(session)
    , m_dm(dm)
    , m_host(host)
{
}

QString TVorlagenBereinigung::PersonKey(const RecordRef& row)
{
    return row.text(invoice::feld::Nachname) + kSep + row.text(invoice::feld::Vorname) + kSep
        + row.text(invoice::feld::Geb) + kSep + row.text(invoice::feld::VersNum);
}

QString TVorlagenBereinigung::AdressKey(const QString& plz, const QString& ort, const QString& strasse)
{
    return plz + kSep + ort + kSep + strasse;
}

QString TVorlagenBereinigung::SicherungsDatei(const QString& masterFile)
{
    QString copy = masterFile;
    // Only a trailing ".xml", in any case, is replaced: "adr.XML" becomes "adr.sik_xml".
    copy.replace(QRegularExpression(QStringLiteral("\\.xml$"), QRegularExpression::CaseInsensitiveOption),
                 QStringLiteral(".sik_xml"));
    return copy;
}

bool TVorlagenBereinigung::Gefunden(Art art) const
{
    return !(art == Art::Adressen ? m_adressKeys : m_personKeys).isEmpty();
}

bool TVorlagenBereinigung::Vorbereiten(int tage, DateTimeValue heute)
{
    // With tage 365, seit is the start of today minus 365 days, and the archive's date field is
    // compared with it as a number.
    const DateTimeValue seit = dates::dayOf(heute) - tage;
    const QString datum = dates::formatDdMmYyyy(seit);
    if (!m_host.Frage(QStringLiteral("Bereinigung Adressen und Versicherte (Vorlagen)") + kZweiZeilen
                          + QStringLiteral("Daten, die seit dem ") + datum
                          + QStringLiteral(" nicht gebraucht wurden, werden entfernt.") + kZweiZeilen
                          + QStringLiteral(" "),
                      TWartungHost::Knoepfe::OkAbbrechen))
        return false;

    // Cleared so that a second Vorbereiten starts from scratch and does not keep keys from an
    // earlier run.
    m_zubereinigen.clear();
    m_vorlagen.clear();
    m_adressen.clear();
    m_personKeys.clear();
    m_adressKeys.clear();
    // Every archived invoice from that day on, whatever the archive view
    // shows.
    const Table& archiv = m_session.Archive().Rechnungen();
    const int datumFeld = archiv.fieldIndex(TRechStore::kDatum);
    const int dateiFeld = archiv.fieldIndex(TRechStore::kFileName);
    // physicalRow over totalRowCount reads every row, whatever the archive view filters.
    for (int i = 0; i < archiv.totalRowCount(); ++i) {
        const RecordRef row = archiv.physicalRow(i);
        if (row.value(datumFeld).toDouble() >= seit)
            m_zubereinigen << QDir::toNativeSeparators(QStringLiteral("ArchivR/") + row.value(dateiFeld).toString());
    }
    m_host.Beginnt();

    int faelle = 0;
    int neuePersonen = 0;
    int adressen = 0;
    int neueAdressen = 0;
    for (const QString& shown : m_zubereinigen)
        sammle(shown, faelle, neuePersonen, adressen, neueAdressen);
    // The summary lines come after the keys, so the totals close each list.
    m_adressen << QStringLiteral("-> durchsucht: %1 eindeutig: %2").arg(adressen).arg(neueAdressen);
    m_vorlagen << QStringLiteral("-> durchsucht: %1 eindeutig: %2").arg(faelle).arg(neuePersonen);
    return true;
}

void TVorlagenBereinigung::sammle(const QString& shown, int& faelle, int& neuePersonen, int& adressen,
                                  int& neueAdressen)
{
    // Only the bare file name is kept and joined to the ArchivR directory, and it must pass
    // isSafeFileName.
    const QString name = QFileInfo(QDir::fromNativeSeparators(shown)).fileName();
    const QString path = QDir(m_session.Dirs().ArchivR).filePath(name);
    std::unique_ptr<Table> doc;
    if (paths::isSafeFileName(name) && QFileInfo(path).isFile()) {
        try {
            doc = LoadRechnung(path);
        } catch (const Error&) {
        }
    }
    // A file that is missing or fails to load only adds a "-> Fehler:" line; the walk goes on with
    // the next file.
    if (!doc) {
        m_vorlagen << QStringLiteral("-> Fehler: ") + shown;
        return;
    }
    namespace f = invoice::feld;
    for (int r = 0; r < doc->totalRowCount(); ++r) {
        // Document rows hold cases and cases hold trips; a missing child table simply has no rows
        // to walk.
        const Table* cases = doc->physicalRow(r).child(f::AbrFall);
        for (int c = 0; cases && c < cases->totalRowCount(); ++c) {
            const RecordRef fall = cases->physicalRow(c);
            ++faelle;
            if (merke(PersonKey(fall), m_vorlagen, m_personKeys))
                ++neuePersonen;
            const Table* trips = fall.child(f::Leistung);
            for (int t = 0; trips && t < trips->totalRowCount(); ++t) {
                const RecordRef trip = trips->physicalRow(t);
                // Each trip adds two addresses, its start and its destination.
                adressen += 2;
                if (merke(AdressKey(trip.text(f::VON_PLZ), trip.text(f::VON_ORT), trip.text(f::VON_STRASSE)),
                          m_adressen, m_adressKeys))
                    ++neueAdressen;
                if (merke(AdressKey(trip.text(f::NACH_PLZ), trip.text(f::NACH_ORT), trip.text(f::NACH_STRASSE)),
                          m_adressen, m_adressKeys))
                    ++neueAdressen;
            }
        }
    }
}

// The table is released before its file is copied; the file name is returned for the backup and
// the restore.
QString TVorlagenBereinigung::release(Art art)
{
    if (art == Art::Adressen) {
        m_dm.ReleaseAdressen();
        return m_dm.AdressenFile();
    }
    m_dm.ReleaseVersicherte();
    return m_dm.VersicherteFile();
}

QStringList TVorlagenBereinigung::Durchfuehren(Art art)
{
    const QSet<QString>& inUse = art == Art::Adressen ? m_adressKeys : m_personKeys;
    // Nothing was found for this kind: no backup is made and no row is deleted.
    if (inUse.isEmpty())
        return {};
    QStringList lines{QStringLiteral("vorbereiten..")};
    Sichern(art);
    lines << QStringLiteral("löschen..");
    if (art == Art::Adressen)
        m_dm.OpenAdressen();
    else
        m_dm.OpenVersicherte();
    Table& t = art == Art::Adressen ? m_dm.cdsAdressen() : m_dm.cdsVersicherte();
    // The filter is removed so that every master row is checked.
    if (t.isFiltered())
        t.setFiltered(false);
    int gesehen = 0;
    int geloescht = 0;
    t.first();
    while (!t.isEmpty() && !t.eof()) {
        ++gesehen;
        const RecordRef row = t.current();
        const QString key = art == Art::Adressen
            ? AdressKey(row.text(stamm::plz), row.text(stamm::ort), row.text(stamm::strasse))
            : PersonKey(row);
        if (inUse.contains(key.toCaseFolded())) {
            // A kept last row ends the walk here, since there is no next row to move to.
            if (t.recNo() == t.rowCount() - 1)
                break;
            t.next();
            continue;
        }
        lines << key;
        // Checked before the remove: with three rows, deleting the second makes the third current
        // at position 1 of 2, so it counts as last, and removing it ends the loop.
        const bool wasLast = t.recNo() == t.rowCount() - 1;
        t.remove(); // the next row becomes current
        ++geloescht;
        if (wasLast)
            break;
    }
    // Saved only when rows were deleted, so an untouched table is not written.
    if (geloescht > 0) {
        if (art == Art::Adressen)
            m_dm.SaveAdressen();
        else
            m_dm.SaveVersicherte();
    }
    // Example: 10 rows seen and 3 deleted gives "-> gelöscht: 3 von: 10 Bestand:7".
    lines << QStringLiteral("-> gelöscht: %1 von: %2 Bestand:%3").arg(geloescht).arg(gesehen).arg(gesehen - geloescht);
    return lines;
}

bool TVorlagenBereinigung::Sichern(Art art)
{
    const QString master = release(art);
    const QString copy = SicherungsDatei(master);
    // An existing backup is overwritten only after a "Ja"; a "no" returns false without copying.
    if (QFileInfo::exists(copy)
        && !m_host.Frage(QStringLiteral("Sicherung <") + titel(art) + QStringLiteral("> bereits vorhanden, Datenstand: ")
                         + dateiZeit(copy) + QStringLiteral(" ") + kZweiZeilen
                         + QStringLiteral("Diese Sicherung löschen und überschreiben?")))
        return false;
    copyFileAtomically(master, copy);
    m_host.Meldung(titel(art) + QStringLiteral(" erfolgreich gesichert!"));
    return true;
}

bool TVorlagenBereinigung::Zurueck(Art art)
{
    const QString master = release(art);
    const QString copy = SicherungsDatei(master);
    // The restore happens only when a backup exists and the user agrees; every other case shows
    // the "nicht restauriert" message and returns false.
    if (QFileInfo::exists(copy)
        && m_host.Frage(QStringLiteral("Sicherung <") + titel(art) + QStringLiteral("> Datenstand: ") + dateiZeit(copy)
                        + QStringLiteral(" ") + QStringLiteral("\n") + QStringLiteral("wieder herstellen? ")
                        + kZweiZeilen + QStringLiteral(" "))) {
        copyFileAtomically(copy, master);
        m_host.Meldung(titel(art) + QStringLiteral(" erfolgreich restauriert!"));
        return true;
    }
    m_host.Meldung(titel(art) + QStringLiteral(" wurden nicht restauriert."));
    return false;
}

} // namespace norvex
