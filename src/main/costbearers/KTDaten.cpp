/*
 * Serves the cost-bearer grid over the store's tables. It chooses which table is shown and filters
 * it, derives column titles and widths, searches and sorts, and creates or deletes an IK across
 * the cost-bearer, address and transfer tables. It writes those three tables back in one batch,
 * imports DAKOTA acceptance stations from an INI file into the transfer data, and turns KTCheck
 * findings into lines. Country, district and the DAKOTA file come from the session's settings when
 * they are loaded, otherwise from the constructor. Pending edits are posted before sorting,
 * locating, saving or deleting.
 */
#include "main/costbearers/KTDaten.h"

#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Ik.h"
#include "core/Table.h"
#include "core/Text.h"
#include "kt/KTCheck.h"
#include "kt/SGBKTStore.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <utility>

namespace norvex {

namespace {

const QString kIK = QStringLiteral("K_IK");
const QString kKanal = QStringLiteral("DFU_KANAL");
const QString kProtokoll = QStringLiteral("DFU_PROTOKOLL");
const QString kDakota = QStringLiteral("DAKOTA");
// The protocol value for e-mail transfer rows: the import keeps only rows that have it, and every
// new row gets it.
const QString kEmailProtokoll = QStringLiteral("070");

// The view's column list as it stays in force (the titles "Daten (log)" and
// "Papier" that ISDATEN and ISPAPIER get first are replaced by the later
// entries for them).
struct SpaltenDef {
    const char* field;
    const char* title;
    int width;
    bool right;
};
// Spalten looks entries up by upper-cased field name. Fields missing here keep their own name as
// title and TSpalte's default width and alignment.
const SpaltenDef kSpalten[] = {
    {"K_IK", "IK", 60, false},
    {"KT_ART", "Art", 30, false},
    {"KT_KURZBEZ", "Bezeichnung", 100, false},
    {"KT_KASSENART", "Kassenart", 30, false},
    {"KT_NAME1", "Name 1", 100, false},
    {"KT_NAME2", "Name 2", 100, false},
    {"KT_NAME3", "Name 3", 80, false},
    {"KT_NAME4", "Name 4", 0, false},
    {"KT_KTO_KONTONUMMER", "Konto", 40, false},
    {"KT_KTO_BANKBLZ", "BLZ", 40, false},
    {"KT_KTO_BANKBEZ", "Bank", 40, false},
    {"KT_KTO_INHABER", "Inh", 40, false},
    {"KT_ASP", "Asp", 40, false},
    {"PAPIER_IK", "Papier-IK", 60, false},
    {"DATEN_IK", "Daten-IK", 60, false},
    {"VERWEISE", "Verweise", 30, false},
    {"ZIELVERWEIS", "Zielverweise", 30, false},
    {"FINAL_IK", "FinalIK", 60, false},
    {"ISKT", "KT", 30, false},
    {"ISVERWEIS", "Verw", 30, false},
    {"DATENPHYS_IK", "Daten (phys)", 30, false},
    {"KT_VALIDFROM", "gültig von", 60, false},
    {"KT_VALIDTO", "gültig bis", 60, false},
    {"ISDATENPHYS", "Daten (phys)", 30, false},
    {"KOSTENTR_IK", "Kostentr.IK", 60, false},
    {"DTAREF", "DtaRef", 30, true},
    {"UEM_MEDIUM", "Medium", 40, false},
    {"UEM_PARAM", "Param", 40, false},
    {"UEM_ZEICHENSATZ", "Zeichensatz", 40, false},
    {"UEM_KOMPRIMIERUNG", "Kompr.", 40, false},
    {"DFU_PROTOKOLL", "Protokoll", 40, false},
    {"DFU_BENUTZER", "Ben", 40, false},
    {"DFU_ZEITVON", "von", 40, false},
    {"DFU_ZEITBIS", "bis", 40, false},
    {"DFU_TAGE", "Tage", 40, false},
    {"DFU_KANAL", "Kanal", 100, false},
    {"DFU_VALIDFROM", "gültig von", 60, false},
    {"DFU_VALIDTO", "gültig bis ", 60, false},
    {"Z_ART", "Art", 40, false},
    {"IK_PARTNER", "VerweisIK", 60, false},
    {"Z_LEGRUPPE", "LE-Gruppe", 40, false},
    {"IK_ABRECHNUNGSTELLE", "AbrStelle", 40, false},
    {"Z_DATENLIEFERART", "Lieferart", 40, false},
    {"Z_MEDIUM", "Medium", 40, false},
    {"Z_LESTANDORTLAND", "Land", 40, false},
    {"Z_LESTANDORTBEZIRK", "Bezirk", 40, false},
    {"Z_LEART", "LE-Art", 40, false},
    {"ISDATEN", "Daten", 40, false},
    {"ISPAPIER", "Papier", 40, false},
    {"Z_VALIDFROM", "gültig von", 40, false},
    {"Z_VALIDTO", "gültig bis", 40, false},
    {"ANS_ART", "Art", 40, false},
    {"ANS_PLZ", "PLZ", 60, false},
    {"ANS_ORT", "Ort", 150, false},
    {"ANS_STRASSE", "Strasse", 150, false},
    {"ANS_VALIDFROM", "gültig von", 100, false},
    {"ANS_VALIDTO", "gültig bis", 100, false},
};

// Sets a column of the current row when the table has it (older files may
// lack one).
void setIf(Table& table, const QString& field, const QString& value)
{
    if (table.hasField(field))
        table.setValue(field, value);
}

void postPending(Table& table)
{
    // Posts only an edit or insert in progress; closed tables and tables in browse state are left
    // alone.
    if (table.isOpen() && table.state() != Table::State::Browse)
        table.post();
}

bool hasRowOf(const Table& table, const QString& ik)
{
    // Walks the stored rows, including those a filter hides, and compares the IK case-sensitively.
    for (int i = 0; i < table.totalRowCount(); ++i) {
        if (table.physicalRow(i).text(kIK) == ik)
            return true;
    }
    return false;
}

// Removes every row of the view whose K_IK is `ik`.
void removeRowsOf(Table& table, const QString& ik)
{
    if (!table.isOpen() || !table.hasField(kIK))
        return;
    // Rows are collected by bookmark first and removed afterwards. Removing by index during the
    // loop would shift rows: if rows 2 and 3 match, removing 2 moves the old row 3 to index 2, and
    // i=3 would skip it.
    QList<quint64> marks;
    for (int i = 0; i < table.rowCount(); ++i) {
        // rowCount and viewRow follow the current filter, so only rows visible in the view are
        // looked at.
        if (table.viewRow(i).text(kIK) == ik && table.setRecNo(i))
            marks << table.bookmark();
    }
    for (quint64 mark : std::as_const(marks)) {
        if (table.gotoBookmark(mark))
            table.remove();
    }
}

// A section of an INI file: its values by key (case ignored), in file order
// of the sections.
struct IniSection {
    QString name;
    QHash<QString, QString> values; // upper-cased key -> value

    // Keys are stored upper-cased; a missing key gives an empty string.
    QString value(const char* key) const { return values.value(QString::fromLatin1(key).toUpper()); }
};

std::vector<IniSection> readIni(const QString& fileName)
{
    std::vector<IniSection> sections;
    const QString content = text::fileText(readFile(fileName));
    for (QString line : content.split(QLatin1Char('\n'))) {
        // Trimming also removes a trailing carriage return from files with CRLF line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The section name is trimmed inside the brackets: "[ A ]" gives "A".
            sections.push_back({line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq < 0 means there is no '=', and eq == 0 means an empty key. Pairs before the first
        // section are dropped.
        if (eq <= 0 || sections.empty())
            continue;
        const QString key = line.left(eq).trimmed().toUpper();
        // The first value of a key within a section counts.
        if (!sections.back().values.contains(key))
            sections.back().values.insert(key, line.mid(eq + 1).trimmed());
    }
    return sections;
}

} // namespace

const QString TKTDaten::kLabelKostentraeger = QStringLiteral(" Kostenträger:   ");
const QString TKTDaten::kLabelVersKarte = QStringLiteral(" Vers.Karte  :   ");
const QString TKTDaten::kLabelPapier = QStringLiteral(" Papier:         ");
const QString TKTDaten::kLabelDatenPhysisch = QStringLiteral(" Daten physisch: ");

TKTDaten::TKTDaten(TSGBKTStore& kt, QString land, QString bezirk, QString annFile)
    : m_kt(kt), m_land(std::move(land)), m_bezirk(std::move(bezirk)), m_annFile(std::move(annFile))
{
}

TKTDaten::TKTDaten(TProgramSession& session)
    : m_kt(session.KT()), m_session(&session)
{
}

QString TKTDaten::land() const
{
    // Session settings win only once they are loaded; otherwise the value given to the constructor
    // is used.
    return m_session && m_session->HasSettings() ? m_session->Settings().EINR_LAND : m_land;
}

QString TKTDaten::bezirk() const
{
    return m_session && m_session->HasSettings() ? m_session->Settings().EINR_BEZIRK : m_bezirk;
}

QString TKTDaten::annFile() const
{
    return m_session && m_session->HasSettings() ? m_session->Settings().DAKOTA_ANN_FILE : m_annFile;
}

Table& TKTDaten::Tabelle(int auswahl)
{
    // Any value other than the three named ones returns the cost-bearer table.
    switch (auswahl) {
    case Zuordnung:
        return m_kt.Zuordnung();
    case Anschriften:
        return m_kt.Anschriften();
    case Transferdaten:
        return m_kt.Transferdaten();
    default:
        return m_kt.Kostentraeger();
    }
}

QString TKTDaten::FilterText(bool ohneVerweisungen, bool datenEmpfaenger)
{
    QString filter;
    if (ohneVerweisungen)
        filter += QStringLiteral(" ISVERWEIS <> 'T' AND");
    if (datenEmpfaenger)
        filter += QStringLiteral(" ISDATEN = 'T' AND");
    // With both flags set, the result is " ISVERWEIS <> 'T' AND ISDATEN = 'T'". With neither, the
    // string stays empty, and chop on an empty string leaves it empty.
    filter.chop(4); // the last " AND"
    return filter;
}

void TKTDaten::Waehle(int auswahl, bool ohneVerweisungen, bool datenEmpfaenger)
{
    // Values outside the range Kostentraeger..Transferdaten fall back to Kostentraeger.
    m_gezeigt = (auswahl >= Kostentraeger && auswahl <= Transferdaten) ? auswahl : Kostentraeger;
    Table& table = GezeigteTabelle();
    // For a closed table the choice is still remembered, but its filter stays as it was.
    if (!table.isOpen())
        return;
    // Only the cost-bearer table is filtered; choosing any other table clears its filter.
    const QString filter = m_gezeigt == Kostentraeger ? FilterText(ohneVerweisungen, datenEmpfaenger) : QString();
    if (filter.isEmpty()) {
        // The filter is switched off before its text is cleared, and in the other branch the text
        // is set before the filter is switched on, so it is never active with old text.
        table.setFiltered(false);
        table.setFilterText(QString());
        return;
    }
    table.setFilterText(filter);
    table.setFiltered(true);
}

std::vector<TKTDaten::TSpalte> TKTDaten::Spalten(const Table& table)
{
    QHash<QString, const SpaltenDef*> byName;
    for (const SpaltenDef& def : kSpalten)
        byName.insert(QString::fromLatin1(def.field), &def);
    std::vector<TSpalte> columns;
    const TableSchema& schema = table.schema();
    for (int f = 0; f < schema.count(); ++f) {
        const FieldDef& field = schema.field(f);
        // Nested fields get no column.
        if (field.type == FieldType::Nested)
            continue;
        TSpalte column{field.name, field.name};
        if (const SpaltenDef* def = byName.value(field.name.toUpper())) {
            column.title = QString::fromUtf8(def->title);
            column.width = def->width;
            column.right = def->right;
        }
        columns.push_back(column);
    }
    return columns;
}

bool TKTDaten::Suche(const QString& field, const QString& text)
{
    Table& table = GezeigteTabelle();
    // An empty field searches K_IK in the current order, without re-sorting.
    const QString searched = field.isEmpty() ? kIK : field;
    if (!table.isOpen() || !table.hasField(searched))
        return false;
    try {
        if (!field.isEmpty())
            Sortiere(field);
        // Sorting by the field first means the search runs in that field's order.
        return table.locate(searched, {text}, Table::CaseInsensitive | Table::PartialKey);
    } catch (const Error&) {
        return false; // a field that cannot be searched as text
    }
}

bool TKTDaten::Sortiere(const QString& field)
{
    Table& table = GezeigteTabelle();
    if (!table.isOpen() || !table.hasField(field))
        return false;
    try {
        // An edit in progress is committed before re-sorting moves the cursor.
        postPending(table);
        table.setSortOrder(field);
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool TKTDaten::SpeichernMoeglich()
{
    auto pending = [](Table& table) {
        // A table counts as changed while it is in edit or insert state, or while it has unmerged
        // changes.
        return table.isOpen() && (table.state() != Table::State::Browse || table.changeCount() > 0);
    };
    // Neu and Loeschen change all three tables, so in the cost-bearer view the other two count as
    // well.
    if (m_gezeigt == Kostentraeger)
        return pending(m_kt.Kostentraeger()) || pending(m_kt.Anschriften()) || pending(m_kt.Transferdaten());
    return pending(GezeigteTabelle());
}

QString TKTDaten::Report(const QString& ik)
{
    return m_kt.GetIKReport(ik, land(), bezirk(), dates::today());
}

QString TKTDaten::Aufloesen()
{
    Table& table = GezeigteTabelle();
    // Nothing to resolve without a current row.
    if (!table.isOpen() || !table.hasField(kIK) || table.rowCount() == 0 || table.recNo() < 0)
        return {};
    const QString ik = table.text(kIK);
    if (ik.isEmpty())
        return {};
    return Report(ik);
}

QString TKTDaten::IKAusReport(const QString& report, const QString& label)
{
    const qsizetype at = report.indexOf(label);
    if (at < 0)
        return {};
    // Reads the 9 characters after the label and trims them. If the label is followed by "12345
    // ", the result is "12345".
    return report.mid(at + label.size(), 9).trimmed();
}

bool TKTDaten::PositioniereAnschrift(const QString& ik)
{
    Table& table = m_kt.Anschriften();
    if (!table.isOpen() || !table.hasField(kIK) || ik.isEmpty())
        return false;
    postPending(table);
    return table.locate(kIK, {ik});
}

void TKTDaten::UeberspringeLeereKanaele()
{
    Table& table = m_kt.Transferdaten();
    if (!table.isOpen() || !table.hasField(kKanal))
        return;
    // Moves forward at most 11 times past rows whose channel is blank, stopping at the first
    // non-blank channel or at the end.
    for (int step = 0; step < 11 && !table.isEmpty() && table.text(kKanal).trimmed().isEmpty(); ++step) {
        if (!table.next())
            break;
    }
}

void TKTDaten::Speichern()
{
    struct Ziel {
        Table* table;
        QString file;
    };
    const Ziel ziele[] = {
        {&m_kt.Kostentraeger(), m_kt.KostentraegerFileName()},
        {&m_kt.Transferdaten(), m_kt.TransferdatenFileName()},
        {&m_kt.Anschriften(), m_kt.AnschriftenFileName()},
    };
    // Posting first makes edits in progress part of what is written.
    for (const Ziel& z : ziele)
        postPending(*z.table);
    // A closed table (after a column was added to its file) or one never
    // loaded has nothing to write: writing it would empty its file.
    WriteBatch batch;
    for (const Ziel& z : ziele) {
        if (z.table->isOpen() && !z.file.isEmpty())
            batch.write(z.file, datapacket::write(*z.table));
    }
    // Change logs are merged only after commit returns. If commit throws, they stay, and
    // SpeichernMoeglich still reports pending changes.
    batch.commit();
    for (const Ziel& z : ziele) {
        if (z.table->isOpen())
            z.table->mergeChangeLog();
    }
}

QString TKTDaten::PlatzhalterEmail(const QString& ik)
{
    // Uses the reserved ".invalid" domain, so the address can never be delivered. For the IK "X"
    // it gives "ikX@email-fehlt.invalid".
    return QStringLiteral("ik%1@email-fehlt.invalid").arg(ik);
}

bool TKTDaten::Neu(const QString& suchText, const Frage& frage)
{
    // Both checks throw before the user is asked, so nothing is changed on invalid or duplicate
    // input.
    if (!ik::isValid(suchText))
        throw Error(text::format(QStringLiteral("Wert in der Sucheingabe \"%s\" ist keine gültige IK"), {suchText}));
    Table& kt = m_kt.Kostentraeger();
    // Every row counts, also one the view's filter hides.
    if (hasRowOf(kt, suchText))
        throw Error(text::format(QStringLiteral("IK %s ist bereits vorhanden."), {suchText}));
    // If the user declines, the result is false and no table is touched.
    if (!frage(text::format(QStringLiteral("IK %s hinzufügen?"), {suchText})))
        return false;
    Table& ans = m_kt.Anschriften();
    Table& dfu = m_kt.Transferdaten();
    // Edits in progress are committed before the new rows are appended.
    for (Table* t : {&kt, &ans, &dfu})
        postPending(*t);

    // The three new rows stay in insert state and are not saved here; SpeichernMoeglich reports
    // them through the non-browse state.
    kt.append();
    kt.setValue(kIK, suchText);
    setIf(kt, QStringLiteral("KT_KURZBEZ"), QStringLiteral("neu"));
    setIf(kt, QStringLiteral("KT_ART"), QStringLiteral("99"));
    for (const char* flag : {"ISPAPIER", "ISDATEN", "ISVERWEIS", "ISDATENPHYS"})
        setIf(kt, QString::fromLatin1(flag), QStringLiteral("F"));
    setIf(kt, QStringLiteral("ISKT"), QStringLiteral("T"));
    setIf(kt, QStringLiteral("KT_KASSENART"), QStringLiteral("IK"));

    ans.append();
    ans.setValue(kIK, suchText);
    setIf(ans, QStringLiteral("ANS_ART"), QStringLiteral("1"));

    dfu.append();
    dfu.setValue(kIK, suchText);
    setIf(dfu, QStringLiteral("UEM_MEDIUM"), QStringLiteral("1"));
    setIf(dfu, QStringLiteral("UEM_PARAM"), QStringLiteral("00"));
    setIf(dfu, QStringLiteral("UEM_ZEICHENSATZ"), QStringLiteral("I7"));
    setIf(dfu, kProtokoll, kEmailProtokoll);
    // The channel gets a placeholder address, so the new e-mail transfer row is never empty.
    setIf(dfu, kKanal, PlatzhalterEmail(suchText));
    return true;
}

bool TKTDaten::Loeschen(const Frage& frage)
{
    Table& kt = m_kt.Kostentraeger();
    if (!kt.isOpen())
        return false;
    postPending(kt);
    // Nothing to delete without a current row.
    if (kt.rowCount() == 0 || kt.recNo() < 0)
        return false;
    const QString ik = kt.text(kIK);
    if (ik.isEmpty() || !frage(text::format(QStringLiteral("IK %s löschen?"), {ik})))
        return false;
    // The cost-bearer row is remembered by bookmark and revisited before removal, after the
    // related rows in the other two tables are gone.
    const quint64 row = kt.bookmark();
    removeRowsOf(m_kt.Anschriften(), ik);
    removeRowsOf(m_kt.Transferdaten(), ik);
    if (kt.gotoBookmark(row))
        kt.remove();
    // Unlike Neu, a deletion is written to the files at once.
    Speichern();
    return true;
}

void TKTDaten::ImportAnnahme(const LogFn& log)
{
    Table& t = m_kt.Transferdaten();
    if (!t.isOpen())
        throw Error(QStringLiteral("Import Dakota-Annahmestellen: Transferdaten nicht geladen."));
    postPending(t);
    // The rows are visited and found in the table's standard order, whatever
    // order the view had set.
    t.setFiltered(false);
    t.setSortOrder(TSGBKTStore::kSortTransferdaten);

    // 1. Only the e-mail rows stay.
    QList<quint64> others;
    // Bookmarks are collected first and rows removed afterwards, for the same index-shift reason
    // as in removeRowsOf.
    for (int i = 0; i < t.rowCount(); ++i) {
        if (t.viewRow(i).text(kProtokoll) != kEmailProtokoll && t.setRecNo(i))
            others << t.bookmark();
    }
    for (quint64 mark : std::as_const(others)) {
        if (t.gotoBookmark(mark))
            t.remove();
    }
    // The removal is merged before the file is checked, so it stays in the table even when the
    // next step throws.
    t.mergeChangeLog();

    // 2.
    const QString file = annFile();
    if (!QFileInfo(file).isFile())
        throw Error(text::format(QStringLiteral("Datei %s existiert nicht."), {file}));

    // 3.
    log(QStringLiteral("Import Dakota-Annahmestellen: alle zurücksetzen..."));
    for (int i = 0; i < t.rowCount(); ++i) {
        // Every remaining row starts marked " ", meaning not yet matched by any section.
        t.setRecNo(i);
        t.edit();
        t.setValue(kDakota, QStringLiteral(" "));
        t.post();
    }
    log(QStringLiteral("Import Dakota-Annahmestellen: alle zurücksetzen fertig."));
    log(QStringLiteral("Import Dakota-Annahmestellen: Lese Daten aus der Dakota-Datei..."));

    // 4.
    for (const IniSection& section : readIni(file)) {
        const QString ik = section.value("IK");
        const QString email = section.value("Email");
        const QString name = section.value("Name");
        if (!ik::isValid(ik)) {
            // A section without a proper IK (DAKOTA's own settings, a broken
            // entry) names no recipient; a row for it would never be found.
            log(text::format(QStringLiteral("übergangen, keine gültige IK  [%s] %s"), {section.name, ik}));
            continue;
        }
        // locate moves to the first row with this IK; later appends remain findable because the
        // filter is off.
        if (t.locate(kIK, {ik})) {
            const QString kanal = t.text(kKanal);
            // Compared after trimming and upper-casing, so a difference only in case or spaces
            // counts as a match.
            if (email.trimmed().toUpper() != kanal.trimmed().toUpper()) {
                log(text::format(QStringLiteral("Abweichung   %s %s Dakota:%s Norvex:%s %s"),
                                 {ik, name, email, kanal, m_kt.GetIKPretty(ik, false)}));
                t.edit();
                // DAKOTA marks: "1" means the address differs, "2" means it matches, "3" means the
                // row was created by this import, and " " means the row was not in the file.
                t.setValue(kDakota, QStringLiteral("1"));
                t.post();
            } else {
                log(text::format(QStringLiteral("gefunden    %s %s:%s %s"),
                                 {ik, name, email, m_kt.GetIKPretty(ik, false)}));
                // Only " " becomes "2", so a row marked "1" or "3" by an earlier section with the
                // same IK keeps its mark.
                if (t.text(kDakota) == QLatin1String(" ")) {
                    t.edit();
                    t.setValue(kDakota, QStringLiteral("2"));
                    t.post();
                }
            }
        } else {
            log(text::format(QStringLiteral("fehlt, wird angelegt  %s %s:%s"), {ik, name, email}));
            t.append();
            t.setValue(kIK, ik);
            t.setValue(kKanal, email);
            t.setValue(kProtokoll, kEmailProtokoll);
            setIf(t, QStringLiteral("UEM_MEDIUM"), QStringLiteral("1"));
            setIf(t, QStringLiteral("UEM_ZEICHENSATZ"), QStringLiteral("I7"));
            setIf(t, QStringLiteral("UEM_PARAM"), QStringLiteral("00"));
            t.setValue(kDakota, QStringLiteral("3"));
            t.post();
        }
    }

    // 5. Written first: a failed write keeps the marks pending, so "Speichern"
    // still offers them.
    if (m_kt.TransferdatenFileName().isEmpty())
        throw Error(QStringLiteral("Import Dakota-Annahmestellen: Transferdaten ohne Datei."));
    // Only the transfer data is written; the other tables were not changed by the import.
    datapacket::writeFile(t, m_kt.TransferdatenFileName());
    t.mergeChangeLog();
    log(QStringLiteral("Import Dakota-Annahmestellen: Import beendet."));
}

std::vector<TKTDaten::TBefundZeile> TKTDaten::Pruefen()
{
    std::vector<TBefundZeile> lines;
    // Each finding becomes its IK plus one report line, in the order KTCheck returns them.
    for (const TKTBefund& b : KTCheck(m_kt, land(), bezirk(), dates::today()))
        lines.push_back({b.IK, b.Zeile()});
    return lines;
}

} // namespace norvex
