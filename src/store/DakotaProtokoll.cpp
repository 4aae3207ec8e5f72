/*
 * Handles the DAKOTA transmission protocol. ShortenProtocol rewrites a protocol file: it keeps
 * only the entries for data files that are recent enough, cuts long Information texts, and renames
 * each action element after its action. CreateProtocolDataSet builds a closed table with one
 * column for the file name and two columns per action. OpenProtocolDataSet fills that table from a
 * file in the renamed form. FindTransmission then searches it for a data file's successful
 * transfer. The table passed to the later two functions must come from CreateProtocolDataSet,
 * because they look columns up by the names it defines.
 */
#include "store/DakotaProtokoll.h"

#include "core/AtomicFile.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Table.h"
#include "core/Text.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <cmath>

namespace norvex::dakotaprotokoll {

namespace {

// Longest Information value, in characters, that ShortenProtocol keeps before cutting it and
// appending "...".
constexpr int kInformationLength = 90;

// A number of a date or time text: its digits, 0 when it is not a number.
int part(const QString& text, int from, int length)
{
    // A part that is missing or not a number becomes 0. The date or time it belongs to then fails
    // its validity check and raises an error.
    bool ok = false;
    const int value = text.mid(from, length).toInt(&ok);
    return ok ? value : 0;
}

DateTimeValue encodeDate(int year, int month, int day, const QString& text)
{
    // QDate rejects impossible parts such as month 13 or day 30 of February, so those throw.
    const QDate date(year, month, day);
    if (!date.isValid())
        throw Error(QStringLiteral("'%1' ist kein gültiges Datum").arg(text));
    return dates::fromDate(date);
}

// Protocols declared as ISO 8859-1 are read and written as such, so that the
// rewritten file still matches its own declaration.
bool declaredLatin1(const QByteArray& bytes)
{
    // Only the first 200 bytes are examined, which is enough for an XML declaration at the start
    // of the file.
    static const QRegularExpression declaration(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"'](iso-8859-1|latin1|windows-1252)[\"']"),
                                                QRegularExpression::CaseInsensitiveOption);
    return declaration.match(QString::fromLatin1(bytes.left(200))).hasMatch();
}

const QStringList& actionKeys()
{
    // The order of these keys fixes the column order of the protocol table. Each key is also the
    // suffix of a renamed action element, for example AktionDG.
    static const QStringList keys = {QStringLiteral("DG"), QStringLiteral("V"), QStringLiteral("T"), QStringLiteral("A")};
    return keys;
}

} // namespace

QString RenameAction(const QString& word, const QString& newName, const QString& line)
{
    // When word occurs anywhere in the line (case-insensitive), every opening and closing Aktion
    // tag on it gets newName. For example, a line holding DateiGeprueft turns "<Aktion " into
    // "<AktionDG ". The success attribute is renamed to Erfolg on every line, whether or not word
    // occurs.
    QString result = line;
    if (result.contains(word, Qt::CaseInsensitive)) {
        result.replace(QStringLiteral("<Aktion "), QLatin1Char('<') + newName + QLatin1Char(' '));
        result.replace(QStringLiteral("</Aktion>"), QStringLiteral("</") + newName + QLatin1Char('>'));
    }
    result.replace(QStringLiteral("AktionErfolgreichAusgefuehrt"), QStringLiteral("Erfolg"));
    return result;
}

QString ShortenAttribute(const QString& name, const QString& line)
{
    // The leading space keeps a longer attribute name that merely ends in name from matching.
    const QString start = QLatin1Char(' ') + name + QStringLiteral("=\"");
    const qsizetype at = line.indexOf(start, 0, Qt::CaseInsensitive);
    if (at < 0)
        return line;
    const qsizetype valueAt = at + start.size();
    const qsizetype end = line.indexOf(QLatin1Char('"'), valueAt);
    // Without a closing quote, the value runs to the end of the line, and the rewritten attribute
    // gains a closing quote.
    const QString value = end < 0 ? line.mid(valueAt) : line.mid(valueAt, end - valueAt);
    if (value.size() <= kInformationLength)
        return line;
    QString kept = value.left(kInformationLength);
    // A reference cut in two ("&am") would make the line unreadable as XML.
    const qsizetype amp = kept.lastIndexOf(QLatin1Char('&'));
    if (amp >= 0 && kept.indexOf(QLatin1Char(';'), amp) < 0)
        kept.truncate(amp);
    // A value of 120 characters becomes its first 90 (fewer after dropping a cut reference, or
    // after trimming), then "...", then the closing quote. The rest of the line is unchanged.
    const QString replaced = line.mid(at, start.size()) + kept.trimmed() + QStringLiteral("...\"");
    const qsizetype wholeLength = end < 0 ? line.size() - at : end + 1 - at;
    QString result = line;
    result.replace(at, wholeLength, replaced);
    return result;
}

QString GetElementText(const QString& name, const QString& line)
{
    // Only an opening tag without attributes matches, and both tags must lie on this line. Without
    // a closing tag, the rest of the line is returned.
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const qsizetype at = line.indexOf(open, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const qsizetype from = at + open.size();
    const qsizetype end = line.indexOf(QStringLiteral("</") + name + QLatin1Char('>'), from, Qt::CaseInsensitive);
    return end < 0 ? line.mid(from) : line.mid(from, end - from);
}

DateTimeValue GetZeitpunktDate(const QString& line, bool& found)
{
    const qsizetype at = line.indexOf(QStringLiteral("Zeitpunkt="), 0, Qt::CaseInsensitive);
    found = at >= 0;
    if (!found)
        return dates::now();
    // The offset 11 skips `Zeitpunkt="`. The next 10 characters are read as a yyyy-mm-dd date, so
    // any time part is ignored.
    const QString date = line.mid(at + 11, 10);
    return encodeDate(part(date, 0, 4), part(date, 5, 2), part(date, 8, 2), date);
}

DateTimeValue ParseZeitpunkt(const QString& text)
{
    // Without a 'T', the text is a bare date and the time is 00:00:00. A '+' offset after the time
    // is dropped unread.
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    const QString date = t < 0 ? text : text.left(t);
    QString time;
    if (t >= 0) {
        const qsizetype plus = text.indexOf(QLatin1Char('+'), t + 1);
        time = plus < 0 ? text.mid(t + 1) : text.mid(t + 1, plus - t - 1);
    }
    const DateTimeValue day = encodeDate(part(date, 0, 4), part(date, 5, 2), part(date, 8, 2), text);
    const int hour = part(time, 0, 2);
    const int minute = part(time, 3, 2);
    const int second = part(time, 6, 2);
    if (!QTime::isValid(hour, minute, second, 0))
        throw Error(QStringLiteral("'%1' ist keine gültige Uhrzeit").arg(text));
    // DateTimeValue counts days, so the time is added as a fraction of a day. For example,
    // 12:30:15 adds 45015 / 86400 ≈ 0.521.
    return day + (hour * 3600 + minute * 60 + second) / 86400.0;
}

void ShortenProtocol(const QString& source, const QString& target, DateTimeValue cutOff)
{
    const QByteArray bytes = readFile(source);
    const bool latin1 = declaredLatin1(bytes);
    const QString text = latin1 ? QString::fromLatin1(bytes) : norvex::text::fileText(bytes);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    // Splitting text that ends in a line break yields an empty last item. Removing it keeps the
    // rewritten file from growing by one line on each run.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    const struct {
        const char* word;
        const char* name;
    } actions[] = {{"DateiGeprueft", "AktionDG"},
                   {"DateiVerschluesselt", "AktionV"},
                   {"DateiUebertragen", "AktionT"},
                   {"DateiArchiviert", "AktionA"}};

    QStringList output;
    QStringList entry;
    // Start value when no Zeitpunkt is found: an entry without any Zeitpunkt counts as made today.
    DateTimeValue earliest = dates::now();
    bool dataFile = false;
    // Lines outside an entry are copied unchanged. Lines of an entry are collected until
    // "</Eintrag>" and then kept or dropped as a whole. An entry still open at the end of the file
    // is dropped.
    for (const QString& original : lines) {
        QString line = ShortenAttribute(QStringLiteral("Information"), original);
        for (const auto& a : actions)
            line = RenameAction(QLatin1String(a.word), QLatin1String(a.name), line);
        const QString trimmed = line.trimmed();
        if (entry.isEmpty()) {
            if (trimmed == QLatin1String("<Eintrag>")) {
                entry << line;
                earliest = dates::now();
            } else {
                output << line;
            }
            continue;
        }
        entry << line;
        bool found = false;
        const DateTimeValue day = GetZeitpunktDate(line, found);
        if (found && day < earliest)
            earliest = day;
        if (GetElementText(QStringLiteral("DateiTyp"), line) == QLatin1String("NutzdatenDatei"))
            dataFile = true;
        if (trimmed == QLatin1String("</Eintrag>")) {
            // An entry survives only if it is for a data file ("NutzdatenDatei") and its earliest
            // Zeitpunkt day lies after cutOff.
            if (dates::dayOf(earliest) > cutOff && dataFile)
                output << entry;
            entry.clear();
            earliest = dates::now();
            dataFile = false;
        }
    }
    const QString result = output.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // The file is written back in the encoding it was read in: Latin-1 when declared as such,
    // UTF-8 otherwise.
    writeFileAtomically(target, latin1 ? result.toLatin1() : result.toUtf8());
}

std::unique_ptr<Table> CreateProtocolDataSet(const QString& xmlFile, const QString& transformationFile)
{
    // Names the stage reached. It is appended to the message of any Error raised while the table
    // is built.
    QString step = QStringLiteral("CreateDS/Create");
    try {
        auto schema = std::make_shared<TableSchema>();
        schema->addField({QStringLiteral("Dateiname"), FieldType::String});
        for (const QString& key : actionKeys()) {
            schema->addField({QStringLiteral("Aktion%1_Erfolg").arg(key), FieldType::String});
            schema->addField({QStringLiteral("Aktion%1_Zeitpunkt").arg(key), FieldType::String});
        }
        auto table = std::make_unique<Table>(schema);
        // The table is returned closed. OpenProtocolDataSet opens it and loads the rows.
        table->close();
        step = QStringLiteral("CreateDS/SetTransformationFile=") + transformationFile;
        step = QStringLiteral("CreateDS/SetXmlDateFile=") + xmlFile;
        step = QStringLiteral("CreateDS/SetProvider");
        return table;
    } catch (const Error& e) {
        throw Error(e.message() + QLatin1Char(' ') + step);
    }
}

void OpenProtocolDataSet(Table& table, const QString& xmlFile)
{
    const QByteArray bytes = readFile(xmlFile);
    QXmlStreamReader xml(bytes);
    table.open();
    table.beginBulkLoad();
    QVector<QVariant> row;
    bool inEntry = false;
    auto set = [&](const QString& field, const QString& value) { row[table.fieldIndex(field)] = value; };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (name == QLatin1String("Eintrag")) {
                inEntry = true;
                // Each entry starts a row of nulls as wide as the schema. A field absent from the
                // entry stays null.
                row = QVector<QVariant>(table.schema().count());
            } else if (inEntry && name == QLatin1String("Dateiname")) {
                set(QStringLiteral("Dateiname"), xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
            } else if (inEntry && name.startsWith(QLatin1String("Aktion"))) {
                // A repeated action (a second attempt) stands for the action:
                // the latest one counts.
                const QString key = name.mid(6);
                // Action elements with other suffixes are ignored. So is the unrenamed "Aktion"
                // element, whose key is empty.
                if (actionKeys().contains(key)) {
                    set(name + QStringLiteral("_Erfolg"), xml.attributes().value(QStringLiteral("Erfolg")).toString());
                    set(name + QStringLiteral("_Zeitpunkt"), xml.attributes().value(QStringLiteral("Zeitpunkt")).toString());
                }
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("Eintrag") && inEntry) {
            inEntry = false;
            table.addLoadedRow(row);
        }
    }
    // Rows completed before a parse error stay in the table, but the table is closed before the
    // error is raised.
    if (xml.hasError()) {
        table.endBulkLoad();
        table.close();
        throw Error(QStringLiteral("Datei %1 Zeile %2: %3").arg(xmlFile).arg(xml.lineNumber()).arg(xml.errorString()));
    }
    table.endBulkLoad();
}

bool FindTransmission(Table& table, const QString& name, DateTimeValue created, DateTimeValue& sentAt)
{
    // An exact comparison: a name is never read as a pattern.
    struct FilterGuard {
        // The guard clears the filter on every exit, including an error thrown by ParseZeitpunkt.
        Table& t;
        ~FilterGuard()
        {
            t.setRecordFilter({});
            t.setFiltered(false);
        }
    } guard{table};
    table.setRecordFilter([name](const RecordRef& row) { return row.text(QStringLiteral("Dateiname")) == name; });
    table.setFiltered(true);
    const QString yes = QStringLiteral("true");
    // The protocol keeps whole seconds, the order's creation time has
    // milliseconds: a transfer within the second the order was created
    // counts.
    QDateTime createdSecond = dates::toDateTime(created);
    // Cuts the milliseconds off. A creation time of 10:15:42.730 gives 10:15:42.000, so a transfer
    // stamped 10:15:42 is found.
    createdSecond.setTime(QTime(createdSecond.time().hour(), createdSecond.time().minute(),
                                createdSecond.time().second()));
    const DateTimeValue since = dates::fromDateTime(createdSecond);
    for (bool more = table.first(); more; more = table.next()) {
        const bool transmitted = table.text(QStringLiteral("AktionDG_Erfolg")) == yes
            && table.text(QStringLiteral("AktionV_Erfolg")) == yes && table.text(QStringLiteral("AktionT_Erfolg")) == yes;
        // A row counts as transmitted when DG, V and T all succeeded; the archiving action A is
        // not required. For a row that is not transmitted, sentAt is set 1000 days before now.
        // When no row has the name, sentAt is left untouched.
        sentAt = transmitted ? ParseZeitpunkt(table.text(QStringLiteral("AktionT_Zeitpunkt"))) : dates::now() - 1000;
        if (transmitted && sentAt >= since)
            return true;
    }
    return false;
}

} // namespace norvex::dakotaprotokoll
