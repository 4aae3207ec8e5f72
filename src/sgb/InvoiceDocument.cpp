#include "sgb/InvoiceDocument.h"

#include "core/Table.h"

namespace norvex::invoice {

namespace {

enum Flags { None = 0, Required = 1, Key = 2 };

void add(TableSchema& s, const char* name, FieldType type, int width = 0, int flags = None)
{
    FieldDef f{QString::fromLatin1(name), type, width};
    if (flags & Key)
        f.attributes.append({QStringLiteral("key"), QStringLiteral("true")});
    if (flags & Required)
        f.attributes.append({QStringLiteral("required"), QStringLiteral("true")});
    s.addField(std::move(f));
}

std::shared_ptr<TableSchema> makePositionSchema()
{
    auto s = std::make_shared<TableSchema>();
    add(*s, "EFRechID", FieldType::Integer);
    add(*s, "EFAbrFallID", FieldType::Integer, 0, Required);
    add(*s, "EFLeistID", FieldType::Integer);
    add(*s, "MEINEID", FieldType::Integer, 0, Key);
    add(*s, "Tarif", FieldType::String, 7, Required);
    add(*s, "PosNum", FieldType::String, 10, Required);
    add(*s, "Menge", FieldType::Float, 0, Required);
    add(*s, "EPreis", FieldType::Money, 0, Required);
    add(*s, "USt", FieldType::Float);
    add(*s, "Text", FieldType::String, 70);
    return s;
}

std::shared_ptr<TableSchema> makeTripSchema()
{
    auto s = std::make_shared<TableSchema>();
    add(*s, "LRechID", FieldType::Integer);
    add(*s, "LAbrFallID", FieldType::Integer, 0, Required);
    add(*s, "LeistID", FieldType::Integer, 0, Key | Required);
    add(*s, "Datum", FieldType::DateTime, 0, Required);
    add(*s, "ZuZaArt", FieldType::String, 2);
    add(*s, "ZuZaBetrag", FieldType::Money);
    add(*s, "BruttoSum", FieldType::Money, 0, Required);
    add(*s, "KM", FieldType::Float);
    add(*s, "ZEIT1", FieldType::String, 4);
    add(*s, "ZEIT2", FieldType::String, 4);
    add(*s, "DAUER", FieldType::Integer);
    add(*s, "VON_LAND", FieldType::String, 3);
    add(*s, "NACH_LAND", FieldType::String, 3);
    add(*s, "VON_PLZ", FieldType::String, 7);
    add(*s, "NACH_PLZ", FieldType::String, 7);
    add(*s, "VON_ORT", FieldType::String, 25);
    add(*s, "NACH_ORT", FieldType::String, 25);
    add(*s, "VON_STRASSE", FieldType::String, 30);
    add(*s, "NACH_STRASSE", FieldType::String, 30);
    add(*s, "IKLE", FieldType::String, 9);
    add(*s, "EinzelReNr", FieldType::Integer);
    add(*s, "WagenNr", FieldType::Integer);
    FieldDef ef{QStringLiteral("EF"), FieldType::Nested};
    ef.nested = makePositionSchema();
    s->addField(std::move(ef));
    return s;
}

std::shared_ptr<TableSchema> makeCaseSchema()
{
    auto s = std::make_shared<TableSchema>();
    add(*s, "ARechID", FieldType::Integer);
    add(*s, "AbrFallID", FieldType::Integer, 0, Key | Required);
    add(*s, "IKPat", FieldType::String, 9, Required);
    add(*s, "IKLE", FieldType::String, 9);
    add(*s, "VersNum", FieldType::String, 12);
    add(*s, "Status", FieldType::String, 5);
    add(*s, "VONum", FieldType::String, 10, Required);
    add(*s, "Nachname", FieldType::String, 47, Required);
    add(*s, "Vorname", FieldType::String, 30, Required);
    add(*s, "Geb", FieldType::DateTime, 0, Required);
    add(*s, "Strasse", FieldType::String, 30);
    add(*s, "Plz", FieldType::String, 5);
    add(*s, "Ort", FieldType::String, 25);
    add(*s, "ArztN", FieldType::String, 9);
    add(*s, "BSN", FieldType::String, 9);
    add(*s, "VODatum", FieldType::DateTime);
    add(*s, "ZuzaKennz", FieldType::String, 1);
    add(*s, "Unfall", FieldType::String, 1);
    add(*s, "BVG", FieldType::String, 1);
    add(*s, "GenZeich", FieldType::String, 12);
    add(*s, "GenDatum", FieldType::DateTime);
    add(*s, "GenArt", FieldType::String, 2);
    add(*s, "FallInfo", FieldType::String, 500);
    add(*s, "BetragBrutto", FieldType::Money);
    add(*s, "BetragZuZaSum", FieldType::Money);
    add(*s, "BetragZuZaPausch", FieldType::Money);
    FieldDef trips{QStringLiteral("Leistung"), FieldType::Nested};
    trips.nested = makeTripSchema();
    s->addField(std::move(trips));
    return s;
}

std::shared_ptr<TableSchema> makeInvoiceSchema()
{
    auto s = std::make_shared<TableSchema>();
    add(*s, "RechID", FieldType::Integer, 0, Key);
    add(*s, "SaRechNr", FieldType::String, 14, Required);
    add(*s, "EinzelRechNr", FieldType::String, 6, Required);
    add(*s, "RechDatum", FieldType::DateTime, 0, Required);
    add(*s, "IKLE", FieldType::String, 9, Required);
    add(*s, "IKKT", FieldType::String, 9, Required);
    add(*s, "IKPat", FieldType::String, 9, Required);
    add(*s, "RBetragBrutto", FieldType::Money);
    add(*s, "RBetragNetto", FieldType::Money);
    add(*s, "RBetragZuZa", FieldType::Money);
    add(*s, "Name1", FieldType::String, 30);
    add(*s, "Name2", FieldType::String, 30);
    add(*s, "Name3", FieldType::String, 30);
    add(*s, "Name4", FieldType::String, 30);
    FieldDef cases{QStringLiteral("AbrFall"), FieldType::Nested};
    cases.nested = makeCaseSchema();
    s->addField(std::move(cases));
    return s;
}

} // namespace

std::shared_ptr<TableSchema> schema()
{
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
    static const QString kCases = QStringLiteral("AbrFall");
    static const QString kTrips = QStringLiteral("Leistung");
    for (dataset.first(); !dataset.eof(); dataset.next()) {
        Table* cases = dataset.nested(kCases);
        cases->setSortOrder(QStringLiteral("AbrFallID"));
        for (cases->first(); !cases->eof(); cases->next()) {
            Table* trips = cases->nested(kTrips);
            trips->setSortOrder(QStringLiteral("Datum;LeistID"));
            trips->first();
        }
        cases->first();
    }
    dataset.first();
}

std::unique_ptr<Table> load(const QString& path)
{
    auto dataset = create();
    recordxml::readFile(*dataset, layout(), path);
    presentInOrder(*dataset);
    return dataset;
}

void save(const Table& dataset, const QString& path)
{
    recordxml::writeFile(dataset, layout(), path);
}

} // namespace norvex::invoice
