#pragma once

#include "core/Dates.h"

#include <QString>

#include <memory>

namespace norvex {

class Table;

// DAKOTA's XML protocol, read line by line. An entry runs from a line that
// is "<Eintrag>" to a line that is "</Eintrag>" (both after trimming); its
// "DateiTyp" says the kind of file, its element "Dateiname" the file, and
// each action is an element "Aktion" on one line with the attributes
// "AktionErfolgreichAusgefuehrt", "Zeitpunkt" (YYYY-MM-DDTHH:MM:SS and a
// zone offset) and "Information", naming the action ("DateiGeprueft",
// "DateiVerschluesselt", "DateiUebertragen", "DateiArchiviert") on that line.
namespace dakotaprotokoll {

// Rewrites `source` into `target` (replaced atomically): only the entries
// about billing data files ("NutzdatenDatei") whose earliest "Zeitpunkt" day
// lies after `cutOff` (entries without any time pass), every action renamed
// after its kind (AktionDG, AktionV, AktionT, AktionA) with the success
// attribute "Erfolg", and every "Information" cut to 90 characters. Lines
// outside entries pass unchanged; an entry still open at the end is dropped.
// Throws norvex::Error when the source cannot be read or a "Zeitpunkt" holds
// an impossible date.
void ShortenProtocol(const QString& source, const QString& target, DateTimeValue cutOff);

// When the line mentions `word` (case ignored): "<Aktion " becomes "<" +
// newName + " " and "</Aktion>" becomes "</" + newName + ">". In every line
// "AktionErfolgreichAusgefuehrt" becomes "Erfolg".
QString RenameAction(const QString& word, const QString& newName, const QString& line);

// Cuts the value of the attribute `name` (found without regard to case) to
// its first 90 characters, blanks trimmed, and "..."; a value of at most 90
// characters leaves the line unchanged. The cut never splits a character
// reference ("&amp;"), which would leave the line without well-formed XML.
QString ShortenAttribute(const QString& name, const QString& line);

// The text after the first "<name>" up to the first "</name>" (case
// ignored); empty without the start tag, the rest of the line without the
// end tag.
QString GetElementText(const QString& name, const QString& line);

// The day of the line's "Zeitpunkt=" attribute (found false and now when it
// has none). Throws norvex::Error on an impossible date.
DateTimeValue GetZeitpunktDate(const QString& line, bool& found);

// "YYYY-MM-DDTHH:MM:SS+hh:mm" as date and time; the zone is ignored,
// non-numeric parts count as 0. Throws norvex::Error on an impossible date
// or time.
DateTimeValue ParseZeitpunkt(const QString& text);

// The protocol table of a rewritten protocol: one row per entry with the
// text columns "Dateiname" and, per action X of DG, V, T, A, "AktionX_Erfolg"
// and "AktionX_Zeitpunkt". It comes closed; OpenProtocolDataSet reads the
// file into it. The transformation file only names the mapping (it is read
// directly). Errors carry the step that failed.
std::unique_ptr<Table> CreateProtocolDataSet(const QString& xmlFile, const QString& transformationFile);
// Reads the rewritten protocol into the table; throws norvex::Error naming
// the file and line when it is not well-formed XML.
void OpenProtocolDataSet(Table& table, const QString& xmlFile);

// True when the table records for `name` a transmission that was checked,
// encrypted and transmitted successfully ("true" each) after `created`;
// `sentAt` is then its time. Otherwise false, `sentAt` holding the value of
// the last row looked at (now minus 1000 days for a failed one). The table's
// filter is the same afterwards. Throws on an impossible time.
bool FindTransmission(Table& table, const QString& name, DateTimeValue created, DateTimeValue& sentAt);

} // namespace dakotaprotokoll
} // namespace norvex
