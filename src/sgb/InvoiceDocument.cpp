/*
 * Declares the four-level invoice schema as nested table schemas, reads and writes invoice files
 * through the record-XML layout, and sets the order in which loaded rows are read. load runs
 * create, readFile and presentInOrder in that sequence, so every dataset it returns has its sort
 * orders set and its cursors on first rows. The file also holds the arithmetic for position
 * amounts and the naming rules for files marked with "FEHLER".
 */
#include "sgb/InvoiceDocument.h"

#include "core/Money.h"
#include "core/Table.h"

#include <QRegularExpression>

namespace norvex::invoice {

namespace {

// Bit flags, combined with | as in Key | Required.
enum Flags { None = 0, Required = 1, Key = 2 };

// A width of 0 is used for types without a length. key is appended before required, so a field
// with both lists them in that order.
void add(TableSchema& s, const QString& name, FieldType type, int width = 0, int flags = None)
{
    FieldDef f{name, type, width};
    if (flags & Key)
        f.attributes.append({QStringLiteral("key"), QStringLiteral("true")});
    if (flags & Required)
        f.attributes.append({QStringLiteral("required"), QStringLiteral("true")});
    s.addField(std::move(f));
}

std::shared_ptr<TableSchema> makePositionSchema()
{
    auto s = std::make_shared<TableSchema>();
    add(*s, feld::EFRechID, FieldType::Integer);
    add(*s, feld::EFAbrFallID, FieldType::Integer, 0, Required);
    add(*s, feld::EFLeistID, FieldType::Integer);
    // MEINEID is the key of the position level but, unlike the keys of cases and trips, not marked
    // required.
    add(*s, feld::MEINEID, FieldType::Integer, 0, Key);
    add(*s, feld::Tarif, FieldType::String, 7, Required);
    add(*s, feld::PosNum, FieldType::String, 10, Required);
    add(*s, feld::Menge, FieldType::Float, 0, Required);
    add(*s, feld::EPreis, FieldType::Money, 0, Required);
    add(*s, feld::USt, FieldType::Float);
    add(*s, feld::Text, FieldType::String, 70);
    return s;
}

std::shared_ptr<TableSchema> makeTripSchema()
{
    auto s = std::make_shared<TableSchema>();
    add(*s, feld::LRechID, FieldType::Integer);
    add(*s, feld::LAbrFallID, FieldType::Integer, 0, Required);
    // LeistID is both the trip key and required.
    add(*s, feld::LeistID, FieldType::Integer, 0, Key | Required);
    add(*s, feld::Datum, FieldType::DateTime, 0, Required);
    add(*s, feld::ZuZaArt, FieldType::String, 2);
    add(*s, feld::ZuZaBetrag, FieldType::Money);
    add(*s, feld::BruttoSum, FieldType::Money, 0, Required);
    add(*s, feld::KM, FieldType::Float);
    add(*s, feld::ZEIT1, FieldType::String, 4);
    add(*s, feld::ZEIT2, FieldType::String, 4);
    add(*s, feld::DAUER, FieldType::Integer);
    add(*s, feld::VON_LAND, FieldType::String, 3);
    add(*s, feld::NACH_LAND, FieldType::String, 3);
    add(*s, feld::VON_PLZ, FieldType::String, 7);
    add(*s, feld::NACH_PLZ, FieldType::String, 7);
    add(*s, feld::VON_ORT, FieldType::String, 25);
    add(*s, feld::NACH_ORT, FieldType::String, 25);
    add(*s, feld::VON_STRASSE, FieldType::String, 30);
    add(*s, feld::NACH_STRASSE, FieldType::String, 30);
    add(*s, feld::IKLE, FieldType::String, 9);
    add(*s, feld::EinzelReNr, FieldType::Integer);
    add(*s, feld::WagenNr, FieldType::Integer);
    // The positions hang under each trip as a nested field whose schema is built anew on each
    // call; only schema() caches the whole tree.
    FieldDef ef{feld::EF, FieldType::Nested};
    ef.nested = makePositionSchema();
    s->addField(std::move(ef));
    return s;
}

std::shared_ptr<TableSchema> makeCaseSchema()
{
    auto s = std::make_shared<TableSchema>();
    add(*s, feld::ARechID, FieldType::Integer);
    add(*s, feld::AbrFallID, FieldType::Integer, 0, Key | Required);
    add(*s, feld::IKPat, FieldType::String, 9, Required);
    // IKLE appears on the invoice, case and trip levels with the same width 9; only the invoice
    // level requires it.
    add(*s, feld::IKLE, FieldType::String, 9);
    add(*s, feld::VersNum, FieldType::String, 12);
    add(*s, feld::Status, FieldType::String, 5);
    add(*s, feld::VONum, FieldType::String, 10, Required);
    add(*s, feld::Nachname, FieldType::String, 47, Required);
    add(*s, feld::Vorname, FieldType::String, 30, Required);
    add(*s, feld::Geb, FieldType::DateTime, 0, Required);
    add(*s, feld::Strasse, FieldType::String, 30);
    add(*s, feld::Plz, FieldType::String, 5);
    add(*s, feld::Ort, FieldType::String, 25);
    add(*s, feld::ArztN, FieldType::String, 9);
    add(*s, feld::BSN, FieldType::String, 9);
    add(*s, feld::VODatum, FieldType::DateTime);
    add(*s, feld::ZuzaKennz, FieldType::String, 1);
    add(*s, feld::Unfall, FieldType::String, 1);
    add(*s, feld::BVG, FieldType::String, 1);
    add(*s, feld::GenZeich, FieldType::String, 12);
    add(*s, feld::GenDatum, FieldType::DateTime);
    add(*s, feld::GenArt, FieldType::String, 2);
    add(*s, feld::FallInfo, FieldType::String, 500);
    add(*s, feld::BetragBrutto, FieldType::Money);
    add(*s, feld::BetragZuZaSum, FieldType::Money);
    add(*s, feld::BetragZuZaPausch, FieldType::Money);
    FieldDef trips{feld::Leistung, FieldType::Nested};
    trips.nested = makeTripSchema();
    s->addField(std::move(trips));
    return s;
}

std::shared_ptr<TableSchema> makeInvoiceSchema()
{
    auto s = std::make_shared<TableSchema>();
    // The invoice key RechID is not marked required, while the case key AbrFallID and the trip key
    // LeistID are.
    add(*s, feld::RechID, FieldType::Integer, 0, Key);
    add(*s, feld::SaRechNr, FieldType::String, 14, Required);
    add(*s, feld::EinzelRechNr, FieldType::String, 6, Required);
    add(*s, feld::RechDatum, FieldType::DateTime, 0, Required);
    add(*s, feld::IKLE, FieldType::String, 9, Required);
    add(*s, feld::IKKT, FieldType::String, 9, Required);
    add(*s, feld::IKPat, FieldType::String, 9, Required);
    add(*s, feld::RBetragBrutto, FieldType::Money);
    add(*s, feld::RBetragNetto, FieldType::Money);
    add(*s, feld::RBetragZuZa, FieldType::Money);
    add(*s, feld::Name1, FieldType::String, 30);
    add(*s, feld::Name2, FieldType::String, 30);
    add(*s, feld::Name3, FieldType::String, 30);
    add(*s, feld::Name4, FieldType::String, 30);
    FieldDef cases{feld::AbrFall, FieldType::Nested};
    cases.nested = makeCaseSchema();
    s->addField(std::move(cases));
    return s;
}

} // namespace

double positionMenge(double menge)
{
    // Rounds through hundredths: 1.125 becomes 112.5, which ties to even as 112, giving 1.12;
    // 1.375 becomes 137.5, then 138, giving 1.38.
    return double(money::roundHalfEven(menge * 100.0)) / 100.0;
}

qint64 positionCents(double menge, qint64 ePreisCents)
{
    // The price in cents times the rounded quantity is turned back into currency units for
    // commercialCents: 1234 cents and quantity 2.5 pass 30.85.
    return money::commercialCents(double(ePreisCents) * positionMenge(menge) / 100.0);
}

std::shared_ptr<TableSchema> schema()
{
    // Initialized once on first call; every dataset shares this one tree, so a change to it would
    // reach them all.
    static const std::shared_ptr<TableSchema> instance = makeInvoiceSchema();
    return instance;
}

std::unique_ptr<Table> create()
{
    return std::make_unique<Table>(schema());
}

recordxml::Layout layout()
{
    return recordxml::Layout{QStringLiteral("Rechnung"), QString()};
}

void presentInOrder(Table& dataset)
{
    // Sort orders are field lists separated by ';', so trips sort by Datum first and then by
    // LeistID.
    static const QString kCaseOrder = feld::AbrFallID;
    static const QString kTripOrder = feld::Datum + QLatin1Char(';') + feld::LeistID;
    // nested is fetched inside the loops for the current row, so the sort order is set on the
    // table under each invoice row and each case.
    for (dataset.first(); !dataset.eof(); dataset.next()) {
        Table* cases = dataset.nested(feld::AbrFall);
        cases->setSortOrder(kCaseOrder);
        for (cases->first(); !cases->eof(); cases->next()) {
            Table* trips = cases->nested(feld::Leistung);
            trips->setSortOrder(kTripOrder);
            trips->first();
        }
        // Puts each case table back on its first row after the inner loop left it at eof.
        cases->first();
    }
    // Finally the invoice level, too, rests on its first row.
    dataset.first();
}

std::unique_ptr<Table> load(const QString& path)
{
    auto dataset = create();
    // readFile's parse errors propagate, so presentInOrder runs only on a dataset that was read
    // completely.
    recordxml::readFile(*dataset, layout(), path);
    presentInOrder(*dataset);
    return dataset;
}

void save(const Table& dataset, const QString& path)
{
    recordxml::writeFile(dataset, layout(), path);
}

namespace {
const QString kFaultyPrefix = QStringLiteral("FEHLER");
} // namespace

bool isMarkedFaulty(const QString& fileName)
{
    return fileName.startsWith(kFaultyPrefix);
}

QString faultyName(const QString& fileName, int attempt)
{
    // An attempt of 1 or less gives "FEHLER" plus the name; attempt 3 gives "FEHLER(3)" plus the
    // name.
    if (attempt <= 1)
        return kFaultyPrefix + fileName;
    return kFaultyPrefix + QStringLiteral("(%1)").arg(attempt) + fileName;
}

QString unmarkedName(const QString& fileName)
{
    // A numbered mark is matched only at the start and with case ignored, so "FEHLER(2)x.xml"
    // gives "x.xml".
    static const QRegularExpression numbered(QStringLiteral("^FEHLER\\(\\d+\\)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = numbered.match(fileName);
    if (m.hasMatch())
        return fileName.mid(m.capturedLength());
    // Otherwise the first "FEHLER" anywhere in the name is cut, case ignored: "abcFehlerx" gives
    // "abcx", and a name without it comes back unchanged.
    const qsizetype at = fileName.indexOf(kFaultyPrefix, 0, Qt::CaseInsensitive);
    return at < 0 ? fileName : QString(fileName).remove(at, kFaultyPrefix.size());
}

} // namespace norvex::invoice
