#pragma once

#include "core/Dates.h"
#include "print/Report.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace norvex {

class RecordRef;
class TAuftragSTore;

// A record filter that accepts a row when the field's value, put in single
// quotes, occurs in the text. With an id list of quoted ids ('3','17') the
// order table shows exactly the listed orders: the id 1 does not match a
// listed 12.
class TListFilter {
public:
    TListFilter(const QString& fieldName, const QString& text);
    bool Accept(const RecordRef& row) const;

private:
    QString m_field;
    QString m_text;
};

// The cover sheet print ("TqrBGLForm") as data, over the order table of the
// order store as it is filtered.
namespace begleitzettel {

// The line printed in place of a cover-sheet text that is not there.
inline const QString kDateiNichtGefunden = QStringLiteral("**** DATEI NICHT GEFUNDEN ***");

// The lines of the cover-sheet file `path`, unchanged; none when the path is
// empty or the file cannot be read.
std::optional<QStringList> readLines(const QString& path);

// "'3','17','18'": the quoted ids joined by ",".
QString idList(const QList<qint64>& ids);

} // namespace begleitzettel

// Filters the order table for printing cover sheets and undoes it when it
// goes: with an id list, a TListFilter on "A_ID"; without, the current order
// only (" A_ID = <id> "). Afterwards the table is shown unfiltered, without
// record filter and filter text.
class TBegleitzettelFilter {
public:
    TBegleitzettelFilter(TAuftragSTore& store, const QString& idList);
    ~TBegleitzettelFilter();
    TBegleitzettelFilter(const TBegleitzettelFilter&) = delete;
    TBegleitzettelFilter& operator=(const TBegleitzettelFilter&) = delete;

private:
    TAuftragSTore& m_store;
};

struct TBegleitzettelReport {
    report::TReport report;
    int auftraege = 0;     // orders printed (pages begun)
    QStringList fehlend;   // transfer names of the orders whose text was missing
};

// One page (or more, for a long text) per order row in the order table's
// view, in its order: the order's A_TRANSFER, then the lines of its ".BGL"
// file in a fixed-pitch font, or the line "**** DATEI NICHT GEFUNDEN ***";
// the page footer "gedruckt am " + `day`.
TBegleitzettelReport BuildBegleitzettelReport(TAuftragSTore& store, DateTimeValue day);

} // namespace norvex
