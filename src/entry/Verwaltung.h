#pragma once

#include "core/RecordXml.h"
#include "sgb/InvoiceDocument.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace norvex {

class Table;

// The field names of the master data tables, as their schemas declare them.
namespace stamm {
inline const QString Tarifbez = QStringLiteral("Tarifbez");
inline const QString Tarifdetail = QStringLiteral("Tarifdetail");
inline const QString Tarif = QStringLiteral("Tarif");
inline const QString PosNum = QStringLiteral("PosNum");
inline const QString EPreis = QStringLiteral("EPreis");
inline const QString Detailbez = QStringLiteral("Detailbez");
inline const QString Art = QStringLiteral("Art");
inline const QString Ust = QStringLiteral("Ust");
inline const QString PCT_Abschlag = QStringLiteral("PCT_Abschlag");
inline const QString freikm = QStringLiteral("freikm");

inline const QString strasse = QStringLiteral("strasse");
inline const QString plz = QStringLiteral("plz");
inline const QString ort = QStringLiteral("ort");
inline const QString bem = QStringLiteral("bem");

// Templates carry the fields of a billing case under the case's names.
using invoice::feld::Geb;
using invoice::feld::Nachname;
using invoice::feld::VersNum;
using invoice::feld::Vorname;
} // namespace stamm

// The master data of invoice entry: the tariffs with their billing positions
// (`cdsTarif` holding `cdsTarifdetail`), the saved addresses, the templates
// of insured persons and the counters every identifier of an invoice is
// drawn from. Each table lives in memory and is read from and written to its
// file in the master data directory in the record-XML form. Created once at
// start-up; a table is read when its first user opens it.
//
// A file that does not parse leaves its table closed: the error names the
// file, and no save writes over the file while the table is closed. A
// missing tariff, address or template file opens an empty table (the first
// save creates the file); a missing counter file is an error, since counters
// started afresh would hand out identifiers already in use.
class TdmVerwaltung {
public:
    // The third status panel of the main window, and the hourglass.
    using StatusSink = std::function<void(const QString& text)>;
    using WaitSink = std::function<void(bool wait)>;

    explicit TdmVerwaltung(const QString& stammdatenDir);
    ~TdmVerwaltung();
    TdmVerwaltung(const TdmVerwaltung&) = delete;
    TdmVerwaltung& operator=(const TdmVerwaltung&) = delete;

    void SetStatusSink(StatusSink sink) { m_status = std::move(sink); }
    void SetWaitSink(WaitSink sink) { m_wait = std::move(sink); }

    const QString& Dir() const { return m_dir; }

    // The tables; closed until opened.
    Table& cdsTarif() { return *m_tarif.table; }
    Table& cdsAdressen() { return *m_adressen.table; }
    Table& cdsVersicherte() { return *m_versicherte.table; }
    Table& cdsSEQ() { return *m_seq.table; }

    // Open reads the file once; an open table stays as it is. Tariffs come
    // sorted by "Tarifbez", each tariff's details by "Art;tarif". Opening
    // addresses and templates shows the loading messages. Throws
    // norvex::Error naming the file when it does not parse.
    void OpenTarife();
    void OpenAdressen();
    void OpenVersicherte();
    void OpenSEQ();

    // Write the table's pending changes to its file (atomic replace) and
    // accept them; nothing happens for a closed table or one without
    // changes. A pending edit is posted first. Tariffs without a name are
    // refused, and so are tariffs that break PruefeTarifdetails.
    void SaveTarife();
    void SaveAdressen();
    void SaveVersicherte();

    // A trip keeps only the tariff number and position number of each of
    // its positions and finds their kind, discount and free kilometres by
    // them when it is changed. So two details with the same pair (in two
    // tariffs or in one) must agree in price, kind, discount percent and
    // "gilt ab Km"; otherwise throws norvex::Error naming both tariffs.
    static void PruefeTarifdetails(const Table& tarife);

    // The details of the current tariff (null without one), sorted by
    // "Art;tarif" unless the user chose another order.
    Table* Tarifdetails();

    // The next value of the counter `name` (matched without regard to case):
    // the stored value + 1, which is written into "SEQ.xml" at once. When the
    // file cannot be written the counter keeps its old value and the error
    // is passed on.
    qint64 GetNextId(const QString& name);

    // Commercial cent rounding of an amount (see money::RoundCent).
    static double RoundCent(double x);

    // ---- searching the templates (all of them, without regard to case);
    // the found template becomes current. The templates must be open.
    // By "VersNum", "Nachname", "Vorname" and "Geb", in this order.
    bool SucheVersicherte(const QVariantList& key);
    // The first template whose surname begins with `text`; an empty text
    // finds none.
    bool SucheNachname(const QString& text);

    // ---- the template window's rules
    // Applies the surname filter "nachname = '<input>*'" without regard to
    // case and returns the number of matching templates; an empty (trimmed)
    // input removes the filter and returns -1.
    int FilterVersicherte(const QString& input);
    // Closing the template window: pending changes written; the current
    // template remembered; `ok` turned false when the filtered view is
    // empty; the filter removed; the remembered template made current again.
    // Returns the result.
    bool CloseVersicherte(bool ok);

    // ---- the address window's rules
    // Shows only the addresses whose street, postcode, place or remark
    // contains the text (without regard to case) and returns their number;
    // an empty (trimmed) text shows all and returns the number of all.
    int FilterAdressen(const QString& text);
    // Makes the first address (in the current order) current whose street,
    // postcode or place begins with the text, without regard to case.
    bool SucheAdresse(const QString& text);
    // Closing the address window: a pending edit posted, pending changes
    // written, the filter removed.
    void CloseAdressen();

    // The files of the address and template tables.
    QString AdressenFile() const { return path(m_adressen); }
    QString VersicherteFile() const { return path(m_versicherte); }
    // Write the table's pending changes and close it; the next Open reads
    // the file again.
    void ReleaseAdressen();
    void ReleaseVersicherte();

    // Deletes the rows of `table` with these bookmarks and writes the file.
    // Returns how many were deleted.
    int DeleteAdressen(const QList<quint64>& bookmarks);
    int DeleteVersicherte(const QList<quint64>& bookmarks);

    // The five lines that explain the kinds of tariff details.
    static QStringList ArtErklaerung();
    // The kinds of tariff details, in the order of the choice list.
    static QStringList Arten();

    // The record-XML layouts of the files.
    struct Datei {
        QString fileName;
        recordxml::Layout layout;
        std::unique_ptr<Table> table;
    };

private:
    void open(Datei& datei, bool missingIsEmpty);
    void save(Datei& datei);
    void timedOpen(Datei& datei, const QString& before, const QString& after);
    int deleteRows(Datei& datei, const QList<quint64>& bookmarks);
    bool sucheVorlage(const QString& fields, const QVariantList& values, int options);
    QString path(const Datei& datei) const;

    QString m_dir;
    Datei m_tarif;
    Datei m_adressen;
    Datei m_versicherte;
    Datei m_seq;
    StatusSink m_status;
    WaitSink m_wait;
};

} // namespace norvex
