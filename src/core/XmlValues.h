#pragma once

// Pieces shared by the two XML codecs; not part of the core's interface.

#include "core/Dates.h"
#include "core/Table.h"

#include <QByteArrayView>
#include <QDate>
#include <QStringView>
#include <QTime>
#include <QVariant>
#include <QVector>
#include <QXmlStreamReader>

#include <utility>
#include <vector>

namespace norvex::xmlvalues {

// A reader error: "Datei F, Zeile N: what".
[[noreturn]] void failAt(const QString& fileName, qint64 line, const QString& what);
// Throws the reader error for malformed or truncated XML, if the stream met any.
void checkXml(const QXmlStreamReader& xml, const QString& fileName);
// Moves `xml`, freshly made on `bytes`, to the root element; false when there
// is none (the caller reports the stream's error or the missing root). Throws
// the reader error for a document in a character set other than UTF-8 or
// ISO 8859-1, whether declared or told by its first bytes (UTF-16, UTF-32):
// other decoders let characters through that no XML file may hold, and the
// writers could not write such a document again.
bool readRootElement(QXmlStreamReader& xml, QByteArrayView bytes, const QString& fileName);

bool sameName(QStringView a, QStringView b); // without regard to case
bool isDigits(QStringView s);                // non-empty, 0-9 only

// "YYYYMMDD" or "YYYY-MM-DD"; an invalid date when it is neither.
QDate parseDay(QStringView s);
// "HH:MM" or "HH:MM:SS", then optionally milliseconds as "mmm" or as a
// ".fraction" of the second; an invalid time when it is none of these.
QTime parseClock(QStringView s);
// The value of a date, time or date-time field (day and time joined by 'T');
// false when the text is none of the accepted forms.
bool parseDateValue(FieldType type, QStringView text, DateTimeValue* out);

// The typed value of a field's text. Text fields take the text as it stands;
// for every other type a blank text is null. The record form also takes a
// decimal comma and the booleans "true"/"false"/"T"/"F"; the data packet
// takes "TRUE"/"FALSE". Throws the reader error "Datei F, Zeile N: …" naming
// the field when the text does not parse.
enum class ValueForm { DataPacket, Record };
QVariant parseFieldValue(const FieldDef& field, QStringView raw, ValueForm form, const QString& fileName,
                         qint64 line);

// The value of a text in the plain form the writers produce, read straight
// from its bytes: integers "-123", numbers "-12.50", days "2014-11-05" or
// "20141105". False for any other text or type, which parseFieldValue reads;
// where both read a text they give the same value.
bool parsePlainValue(const FieldDef& field, const char* text, QVariant* out);

// One row as read, before it goes into its table: the values in field order
// and the rows of its nested fields in document order.
struct LoadedRow {
    explicit LoadedRow(int fieldCount) : values(fieldCount) {}

    QVector<QVariant> values;
    std::vector<std::pair<int, std::vector<LoadedRow>>> children;

    std::vector<LoadedRow>& childRows(int field);
};

// Must be called between beginBulkLoad and endBulkLoad of `table`.
void storeRow(Table& table, LoadedRow& row);

} // namespace norvex::xmlvalues
