/*
 * Keeps four master-data files from one directory: tariffs with their nested details, addresses,
 * insured-person templates and the counters. The constructor only builds closed tables with their
 * schemas and XML layouts. The Open functions read a file on first use and do nothing while the
 * table is open. save posts a pending edit and writes only when there are changes. GetNextId
 * writes the counter file at once on every call, so a handed-out number is already on disk. The
 * filter and search functions work on the open tables and move their current row.
 */
#include "entry/Verwaltung.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Money.h"
#include "core/Table.h"
#include "entry/FieldOptimiser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace norvex {

namespace {

// Sort order given to a tariff's details when they have none: by Art, then by tarif.
const QString kDetailOrder = QStringLiteral("Art;tarif");
// Fields of a template's identity, matched case-insensitively by SucheVersicherte and used by
// CloseVersicherte to find the current template again.
const QString kTemplateKey = QStringLiteral("versnum;nachname;vorname;geb");

// A required field gets the attribute "required" with the value "true"; width 0 leaves the width
// unset.
void add(TableSchema& s, const QString& name, FieldType type, int width = 0, bool required = false)
{
    FieldDef f{name, type, width};
    if (required)
        f.attributes.append({QStringLiteral("required"), QStringLiteral("true")});
    s.addField(std::move(f));
}

// Shows a number with at most two decimals ("##.##"); typed text is read
// with "," or "." as decimal mark.
class TZweiStellenText : public FieldText {
public:
    // Rounds to cents, formats with two places, then strips trailing zeros and a bare point and
    // shows a comma: 7.5 gives "7.50", then "7,5"; 19 gives "19.00", then "19". A null value shows
    // as empty text.
    QString GetText(const RecordRef& row, int field) const override
    {
        const QVariant v = row.value(field);
        if (v.isNull())
            return {};
        const double rounded = std::round(v.toDouble() * 100.0) / 100.0;
        return QString::number(rounded, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$"))).replace(
            QLatin1Char('.'), QLatin1Char(','));
    }
    // Blank or whitespace-only text stores null; any other text is handed to the table unchanged.
    void SetText(Table& table, int field, const QString& text) const override
    {
        table.setValue(field, text.trimmed().isEmpty() ? QVariant() : QVariant(text));
    }
};

// Tariffs: a required Tarifbez plus a nested table of details, one row per position number of the
// tariff.
std::shared_ptr<TableSchema> tarifSchema()
{
    auto detail = std::make_shared<TableSchema>();
    add(*detail, stamm::Tarif, FieldType::String, 7);
    add(*detail, stamm::PosNum, FieldType::String, 10);
    add(*detail, stamm::EPreis, FieldType::Integer);
    add(*detail, stamm::Detailbez, FieldType::String, 80);
    add(*detail, stamm::Art, FieldType::String, 1);
    add(*detail, stamm::Ust, FieldType::Float);
    add(*detail, stamm::PCT_Abschlag, FieldType::Float);
    add(*detail, stamm::freikm, FieldType::Float);
    auto twoPlaces = std::make_shared<TZweiStellenText>();
    // Both percentage fields share one display handler instance.
    detail->field(detail->indexOf(stamm::Ust)).textHandler = twoPlaces;
    detail->field(detail->indexOf(stamm::PCT_Abschlag)).textHandler = twoPlaces;

    auto s = std::make_shared<TableSchema>();
    add(*s, stamm::Tarifbez, FieldType::String, 80, true);
    FieldDef nested{stamm::Tarifdetail, FieldType::Nested};
    nested.nested = detail;
    s->addField(std::move(nested));
    // The unit price is typed and shown as an amount, stored in cents.
    TFieldOptimiser::Attach(*s, stamm::EPreis, std::make_shared<TWaehrungFieldOptimiser>());
    return s;
}

// Addresses: street, postcode, town and a remark, all strings.
std::shared_ptr<TableSchema> adressenSchema()
{
    auto s = std::make_shared<TableSchema>();
    add(*s, stamm::strasse, FieldType::String, 30);
    add(*s, stamm::plz, FieldType::String, 7);
    add(*s, stamm::ort, FieldType::String, 25);
    add(*s, stamm::bem, FieldType::String, 180);
    return s;
}

// Templates of insured persons, one row per person with their case data; the three date fields
// share one date optimiser.
std::shared_ptr<TableSchema> versicherteSchema()
{
    auto s = std::make_shared<TableSchema>();
    const struct {
        const char* name;
        FieldType type;
        int width;
    } fields[] = {
        {"AbrFallID", FieldType::Integer, 0}, {"IKPat", FieldType::String, 9},   {"IKLE", FieldType::String, 9},
        {"LENAME", FieldType::String, 32},    {"VersNum", FieldType::String, 12}, {"Status", FieldType::String, 5},
        {"VONum", FieldType::String, 10},     {"Nachname", FieldType::String, 47}, {"Vorname", FieldType::String, 30},
        {"Geb", FieldType::DateTime, 0},      {"Strasse", FieldType::String, 30}, {"Plz", FieldType::String, 7},
        {"Ort", FieldType::String, 25},       {"ArztN", FieldType::String, 9},    {"BSN", FieldType::String, 9},
        {"VODatum", FieldType::DateTime, 0},  {"ZuzaKennz", FieldType::String, 1}, {"Unfall", FieldType::String, 1},
        {"BVG", FieldType::String, 1},        {"GenZeich", FieldType::String, 12}, {"GenDatum", FieldType::DateTime, 0},
        {"bem", FieldType::String, 180},      {"ZStrasse", FieldType::String, 30}, {"ZPlz", FieldType::String, 7},
        {"ZOrt", FieldType::String, 25},
    };
    for (const auto& f : fields)
        add(*s, QLatin1String(f.name), f.type, f.width);
    auto datum = std::make_shared<TDatumFieldOptimiser>();
    for (const char* name : {"Geb", "VODatum", "GenDatum"})
        TFieldOptimiser::Attach(*s, QLatin1String(name), datum);
    return s;
}

// One integer column per counter; GetNextId finds a counter by its column name and keeps its value
// in the first row.
std::shared_ptr<TableSchema> seqSchema()
{
    auto s = std::make_shared<TableSchema>();
    for (const char* name : {"RechID", "SaRechNr", "ARechID", "AbrFallID", "VONum", "LeistID", "MEINEID"})
        add(*s, QLatin1String(name), FieldType::Integer);
    return s;
}

// Bundles the file name, the XML root and row element names and the table. The table is closed
// here, so the Open functions can tell first use by isOpen.
TdmVerwaltung::Datei datei(const char* fileName, const char* root, const char* row, std::shared_ptr<TableSchema> schema)
{
    TdmVerwaltung::Datei d{QLatin1String(fileName), {QLatin1String(root), QLatin1String(row)},
                           std::make_unique<Table>(std::move(schema))};
    d.table->close();
    return d;
}

// Elapsed time as minutes:seconds with two digits each, e.g. 125000 ms gives 125 s, then "02:05".
QString elapsed(const QElapsedTimer& timer)
{
    const qint64 seconds = timer.elapsed() / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Makes the details of the current tariff come in their order.
void orderDetails(Table& details)
{
    // An order already set on the details is kept.
    if (details.sortOrder().isEmpty())
        details.setSortOrder(kDetailOrder);
}

} // namespace

TdmVerwaltung::TdmVerwaltung(const QString& stammdatenDir)
    : m_dir(stammdatenDir)
    , m_tarif(datei("tarife.xml", "Tarife", "Tarif", tarifSchema()))
    , m_adressen(datei("Adressen.xml", "Adressen", "Adresse", adressenSchema()))
    , m_versicherte(datei("Versicherte.xml", "Versicherte", "Versicherter", versicherteSchema()))
    , m_seq(datei("SEQ.xml", "SEQ", "SEQ", seqSchema()))
{
}

TdmVerwaltung::~TdmVerwaltung() = default;

QString TdmVerwaltung::path(const Datei& d) const
{
    return QDir(m_dir).filePath(d.fileName);
}

// When the file is missing and missingIsEmpty is set, the table opens empty. A later save writes
// it only once it has changes. Otherwise nothing is opened and an Error is thrown.
void TdmVerwaltung::open(Datei& d, bool missingIsEmpty)
{
    if (d.table->isOpen())
        return;
    const QString file = path(d);
    if (!QFileInfo::exists(file)) {
        if (!missingIsEmpty)
            throw Error(QStringLiteral("TdmVerwaltung Datei %1 nicht gefunden.").arg(file));
        d.table->open();
        return;
    }
    d.table->open();
    try {
        recordxml::readFile(*d.table, d.layout, file);
    } catch (...) {
        d.table->close(); // closed: no save writes over the file
        throw;
    }
    // After a read the first row is current.
    d.table->first();
}

// Shows the "before" status and switches the wait indicator on. Restore switches it off on every
// exit, including when open throws. The "after" status with the elapsed time appears only when the
// open succeeded.
void TdmVerwaltung::timedOpen(Datei& d, const QString& before, const QString& after)
{
    if (d.table->isOpen())
        return;
    QElapsedTimer timer;
    timer.start();
    if (m_status)
        m_status(before);
    if (m_wait)
        m_wait(true);
    struct Restore {
        const WaitSink& wait;
        ~Restore()
        {
            if (wait)
                wait(false);
        }
    } restore{m_wait};
    open(d, true);
    if (m_status)
        m_status(after + elapsed(timer));
}

// Sorts the tariffs by name. For each tariff, nested() gives the details of the current row, so
// the loop has to move through the tariffs to order every tariff's details and put them on their
// first row. It ends on the first tariff.
void TdmVerwaltung::OpenTarife()
{
    if (m_tarif.table->isOpen())
        return;
    open(m_tarif, true);
    Table& t = *m_tarif.table;
    t.setSortOrder(stamm::Tarifbez);
    for (t.first(); !t.eof(); t.next()) {
        Table* details = t.nested(stamm::Tarifdetail);
        orderDetails(*details);
        details->first();
    }
    t.first();
}

void TdmVerwaltung::OpenAdressen()
{
    timedOpen(m_adressen, QStringLiteral("Adressen laden..."), QStringLiteral("Adressen geladen: "));
}

void TdmVerwaltung::OpenVersicherte()
{
    timedOpen(m_versicherte, QStringLiteral("Vorlagen Versicherte laden..."), QStringLiteral("Vorlagen geladen: "));
}

// Unlike the other files, a missing counter file throws.
void TdmVerwaltung::OpenSEQ()
{
    open(m_seq, false);
}

// A closed table is ignored. mergeChangeLog after the write resets the change count, so the next
// save without edits writes nothing. When writeFile throws, the changes stay pending.
void TdmVerwaltung::save(Datei& d)
{
    Table& t = *d.table;
    if (!t.isOpen())
        return;
    if (t.state() != Table::State::Browse)
        t.post();
    if (t.changeCount() == 0)
        return;
    recordxml::writeFile(t, d.layout, path(d));
    t.mergeChangeLog();
}

// Every physical row is checked, including rows a filter hides. An empty Tarifbez throws before
// anything is written.
void TdmVerwaltung::SaveTarife()
{
    Table& t = *m_tarif.table;
    if (t.isOpen()) {
        if (t.state() != Table::State::Browse)
            t.post();
        for (int i = 0; i < t.totalRowCount(); ++i) {
            if (t.physicalRow(i).text(stamm::Tarifbez).trimmed().isEmpty())
                throw Error(QStringLiteral("Feld 'Tarifbez' muss einen Wert haben."));
        }
        // Unchanged tariffs are let be, so the window always closes on them.
        if (t.changeCount() > 0)
            PruefeTarifdetails(t);
    }
    save(m_tarif);
}

// Details are keyed by tariff number and position number, joined with a 0x1f character. Rows
// without a position number are skipped. The first row seen for a key is the reference. A later
// row with the same key must match it in price, Art (uppercased), discount and free km; only the
// text may differ. Example: tariffs A and B both hold Tarif "1", PosNum "10", priced 250 and 300:
// this throws and names A and B.
void TdmVerwaltung::PruefeTarifdetails(const Table& tarife)
{
    struct Detail {
        QString tarifbez;
        qint64 ePreis = 0;
        QString art;
        double pctAbschlag = 0;
        double freikm = 0;
    };
    QHash<QString, Detail> gesehen; // by tariff number and position number
    for (int i = 0; i < tarife.totalRowCount(); ++i) {
        const RecordRef tarif = tarife.physicalRow(i);
        const Table* details = tarif.child(stamm::Tarifdetail);
        for (int d = 0; details && d < details->totalRowCount(); ++d) {
            const RecordRef row = details->physicalRow(d);
            const QString tarifNum = row.text(stamm::Tarif).trimmed();
            const QString posNum = row.text(stamm::PosNum).trimmed();
            if (posNum.isEmpty())
                continue;
            const Detail detail{tarif.text(stamm::Tarifbez), row.asInt(stamm::EPreis),
                                row.text(stamm::Art).trimmed().toUpper(), row.asFloat(stamm::PCT_Abschlag),
                                row.asFloat(stamm::freikm)};
            const QString key = tarifNum + QChar(0x1f) + posNum;
            const auto it = gesehen.constFind(key);
            if (it == gesehen.constEnd()) {
                gesehen.insert(key, detail);
                continue;
            }
            if (it->ePreis != detail.ePreis || it->art != detail.art || it->pctAbschlag != detail.pctAbschlag
                || it->freikm != detail.freikm) {
                throw Error(QStringLiteral("Tarif \"%1\" und Tarif \"%2\" haben beide die TarifNum \"%3\" mit der "
                                           "PosNum \"%4\", aber mit anderem Preis, anderer Art, anderem Abschlag "
                                           "oder anderem \"gilt ab Km\". Eine gespeicherte Fahrt kennt nur TarifNum "
                                           "und PosNum und kann die beiden nicht unterscheiden: bitte eine eigene "
                                           "TarifNum oder PosNum vergeben.")
                                .arg(it->tarifbez, detail.tarifbez, tarifNum, posNum));
            }
        }
    }
}

// Saves and closes; the next OpenAdressen reads the file again.
void TdmVerwaltung::ReleaseAdressen()
{
    save(m_adressen);
    m_adressen.table->close();
}

void TdmVerwaltung::ReleaseVersicherte()
{
    save(m_versicherte);
    m_versicherte.table->close();
}

void TdmVerwaltung::SaveAdressen()
{
    save(m_adressen);
}

void TdmVerwaltung::SaveVersicherte()
{
    save(m_versicherte);
}

// Null when the tariffs are closed, empty or have no current row; otherwise the ordered details of
// the current tariff.
Table* TdmVerwaltung::Tarifdetails()
{
    Table& t = *m_tarif.table;
    if (!t.isOpen() || t.isEmpty() || t.recNo() < 0)
        return nullptr;
    Table* details = t.nested(stamm::Tarifdetail);
    orderDetails(*details);
    return details;
}

// The counter lives in the first row. Example: a stored 41 becomes 42, is written to the file and
// 42 is returned.
qint64 TdmVerwaltung::GetNextId(const QString& name)
{
    OpenSEQ();
    Table& t = *m_seq.table;
    const int field = t.fieldIndex(name);
    if (field < 0)
        throw Error(QStringLiteral("TdmVerwaltung Zähler %1 nicht vorhanden.").arg(name));
    if (!t.first())
        throw Error(QStringLiteral("TdmVerwaltung %1 enthält keinen Zähler.").arg(path(m_seq)));
    // Kept to undo the increment when the file cannot be written.
    const QVariant old = t.current().value(field);
    const qint64 next = t.current().value(field).toLongLong() + 1;
    t.edit();
    t.setValue(field, next);
    t.post();
    try {
        recordxml::writeFile(t, m_seq.layout, path(m_seq));
    } catch (...) {
        // Not handed out: the counter keeps the value the file still holds.
        t.edit();
        t.setValue(field, old);
        t.post();
        t.mergeChangeLog();
        throw;
    }
    t.mergeChangeLog();
    return next;
}

double TdmVerwaltung::RoundCent(double x)
{
    return money::RoundCent(x);
}

// Blank input drops the filter and returns -1. Otherwise the filter is a case-insensitive prefix
// match on nachname, and the return value is the number of visible rows.
int TdmVerwaltung::FilterVersicherte(const QString& input)
{
    Table& t = *m_versicherte.table;
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        t.setFiltered(false);
        t.setFilterText(QString());
        return -1;
    }
    QString literal = input;
    // Doubling single quotes keeps a quote in a name from ending the literal in the filter
    // expression.
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    t.setFilterCaseInsensitive(true);
    t.setFilterText(QStringLiteral("nachname = '") + literal + QStringLiteral("*'"));
    t.setFiltered(true);
    t.first();
    return t.rowCount();
}

// Saves the templates, remembers the key of the current one, drops the filter and moves to that
// template again. An ok result turns false when the filter left no row to pick.
bool TdmVerwaltung::CloseVersicherte(bool ok)
{
    Table& t = *m_versicherte.table;
    if (!t.isOpen())
        return ok;
    if (t.state() != Table::State::Browse)
        t.post();
    save(m_versicherte);
    const bool found = !t.isEmpty() && t.recNo() >= 0;
    QVariantList key;
    if (found)
        key = {t.value(stamm::VersNum), t.value(stamm::Nachname), t.value(stamm::Vorname), t.value(stamm::Geb)};
    if (ok && t.isFiltered() && t.isEmpty())
        ok = false;
    t.setFiltered(false);
    t.setFilterText(QString());
    if (found)
        SucheVersicherte(key);
    return ok;
}

// A pending template edit is posted first, since moving would post it anyway. A closed table finds
// nothing.
bool TdmVerwaltung::sucheVorlage(const QString& fields, const QVariantList& values, int options)
{
    Table& t = *m_versicherte.table;
    if (!t.isOpen())
        return false;
    if (t.state() != Table::State::Browse)
        t.post();
    return t.locate(fields, values, Table::CaseInsensitive | options);
}

bool TdmVerwaltung::SucheVersicherte(const QVariantList& key)
{
    return sucheVorlage(kTemplateKey, key, 0);
}

// PartialKey makes this a case-insensitive prefix search; empty text finds nothing.
bool TdmVerwaltung::SucheNachname(const QString& text)
{
    return !text.isEmpty() && sucheVorlage(stamm::Nachname, {text}, Table::PartialKey);
}

// Keeps the addresses where any of the four fields contains the text, ignoring case. Blank text
// drops the filter and returns the count of all rows.
int TdmVerwaltung::FilterAdressen(const QString& text)
{
    Table& t = *m_adressen.table;
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) {
        t.setFiltered(false);
        t.setRecordFilter({});
        return t.rowCount();
    }
    t.setRecordFilter([wanted](const RecordRef& row) {
        for (const QString& field : {stamm::strasse, stamm::plz, stamm::ort, stamm::bem}) {
            if (row.text(field).contains(wanted, Qt::CaseInsensitive))
                return true;
        }
        return false;
    });
    t.setFiltered(true);
    t.first();
    return t.rowCount();
}

// Moves to the first visible address whose street, postcode or town begins with the text. Unlike
// the filter, the remark is not searched.
bool TdmVerwaltung::SucheAdresse(const QString& text)
{
    Table& t = *m_adressen.table;
    const QString wanted = text.trimmed();
    if (wanted.isEmpty() || !t.isOpen())
        return false;
    for (int i = 0; i < t.rowCount(); ++i) {
        const RecordRef row = t.viewRow(i);
        for (const QString& field : {stamm::strasse, stamm::plz, stamm::ort}) {
            if (row.text(field).startsWith(wanted, Qt::CaseInsensitive))
                return t.setRecNo(i);
        }
    }
    return false;
}

// The bookmark brings back the current address after the filter is dropped, since dropping it can
// shift row numbers.
void TdmVerwaltung::CloseAdressen()
{
    Table& t = *m_adressen.table;
    if (!t.isOpen())
        return;
    save(m_adressen);
    const quint64 current = t.bookmark();
    t.setFiltered(false);
    t.setRecordFilter({});
    t.gotoBookmark(current);
}

// Bookmarks that are no longer found are skipped and not counted. The file is written once, after
// all removals.
int TdmVerwaltung::deleteRows(Datei& d, const QList<quint64>& bookmarks)
{
    Table& t = *d.table;
    if (!t.isOpen())
        return 0;
    if (t.state() != Table::State::Browse)
        t.post();
    int deleted = 0;
    for (const quint64 mark : bookmarks) {
        if (t.gotoBookmark(mark)) {
            t.remove();
            ++deleted;
        }
    }
    save(d);
    return deleted;
}

int TdmVerwaltung::DeleteAdressen(const QList<quint64>& bookmarks)
{
    return deleteRows(m_adressen, bookmarks);
}

int TdmVerwaltung::DeleteVersicherte(const QList<quint64>& bookmarks)
{
    return deleteRows(m_versicherte, bookmarks);
}

// The six detail kinds, in the order the explanation lines describe them.
QStringList TdmVerwaltung::Arten()
{
    return {QStringLiteral("K"), QStringLiteral("P"), QStringLiteral("W"),
            QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("T")};
}

// One line per kind, except that W and S share a line, which makes five lines for six kinds.
QStringList TdmVerwaltung::ArtErklaerung()
{
    const QString q = QStringLiteral("\"");
    auto line = [&](const QString& kind, const QString& rest) {
        return QStringLiteral("Art:  ") + q + kind + q + rest;
    };
    return {
        line(QStringLiteral("K"), QStringLiteral(" = Kilometer (eingegeben km werden übernommen) ")),
        line(QStringLiteral("P"), QStringLiteral(" = Pauschal (vorgegebene Anzahl = 1)")),
        line(QStringLiteral("W"), QStringLiteral(" = Wartezeit oder ") + q + QStringLiteral("S") + q
                                      + QStringLiteral(" Sonstiges (= seltene Fälle, vorgegebene Anzahl = 0 )")),
        line(QStringLiteral("X"), QStringLiteral(" = eXtra (Abschlag in % angeben. Betrag wird berechnet wenn Anzahl=1")),
        line(QStringLiteral("T"), QStringLiteral(" = Taxameter- (Uhr-) Preis, Einzelpreis wird direkt eingegeben - keine "
                                                 "Berechnung mit ")
                                      + q + QStringLiteral("Anzahl") + q),
    };
}

} // namespace norvex
