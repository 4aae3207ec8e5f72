#pragma once

#include "core/Dates.h"
#include "sgb/SgbRecords.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace norvex {

class Table;
class RecordRef;
class TSGBKTStore;

// The billing message builder: one object builds the EDIFACT interchange for
// one data recipient. It reads invoices into its own records, checks them and
// writes the messages. It owns its record lists and the records in them.
class TSgbv {
public:
    // The cost-bearer directory is used for interchange references, checks
    // and texts; it must outlive the builder. May be null for a builder that
    // only formats values.
    explicit TSgbv(TSGBKTStore* kt = nullptr);
    ~TSgbv();
    TSgbv(const TSgbv&) = delete;
    TSgbv& operator=(const TSgbv&) = delete;

    // Prepares the builder for one data recipient. transferNo -1 means no
    // interchange reference (0); otherwise the recipient's next reference is
    // drawn from the cost-bearer directory with transferNo as fallback. The
    // version is checked last: a reference drawn before stays drawn.
    void Init(const QString& version, const QString& ownIK, const QString& masterDir, const QString& workDir,
              int procedure, bool centre, qint64 transferNo, int billingMonth, const QString& physDataIK,
              const QString& logDataIK, DateTimeValue versionDate);
    // Sets the data file name once; it must be a plain file name.
    void SetHandle(const QString& handle);

    // Writes the data file (ISO 8859-1, CR LF after every segment), its
    // ".LOG" and its ".BGL" cover sheet text, each replaced atomically.
    void SaveToFile();
    // The cover sheet text of the builder.
    QString GetBegleitzettel() const;

    // ---- element and segment model
    void AddElement(const QString& name, const QString& value, int maxLength);
    QString BuildSegment() const;
    void AddSegment(const QString& text);
    void ClearElements() { Elemente.clear(); }

    // ---- value formats
    QString Escape(const QString& text) const;
    static QString PadNumber(const QString& text, int width);
    static QString PadNumber(qint64 value, int width);
    QString FormatBetrag(qint64 cents) const;
    QString FormatZahl(double value) const;
    static QString FormatDatum(DateTimeValue date);
    static QString FormatDatum(const NullableDate& date);
    static QString FormatZeit(DateTimeValue value);
    static QString FormatZeit(const NullableDate& value);

    // ---- service segments
    void CreateUNB();
    void CreateUNH(bool slla); // SLLA or SLGA message
    void CreateUNT();
    void CreateUNZ();

    // Reads every invoice row of the dataset with its nested rows into the
    // four lists, checking each record as it is added. Writes a defaulted
    // "GenArt" back into the dataset. On an error the lists hold the records
    // added before it.
    void AddRechnung(Table& dataset);

    // ---- service characters
    const QChar DezimalZeichen = QLatin1Char(',');
    const QChar FreigabeZeichen = QLatin1Char('?');
    const QChar SegmentEnde = QLatin1Char('\'');
    const QChar DatenelementTrenner = QLatin1Char('+');
    const QChar GruppenTrenner = QLatin1Char(':');
    const QString ZeilenEnde = QStringLiteral("\r\n");
    const QString Maskieren = QStringLiteral(",'+:?"); // escaped characters

    // ---- state of the builder
    QList<std::pair<QString, QString>> Elemente; // name, value of the segment being built
    QStringList Segmente;  // finished segments in file order
    QStringList Protokoll; // log lines of the reading steps
    QString Version;       // message version, "06" to "22"
    DateTimeValue VersionDatum = 0;
    QString IKAbsender;    // own IK: the provider or billing centre that sends
    bool Zentrum = false;  // works for a billing centre
    int Rechnungsart = 1;  // 1 single provider, 3 billing centre
    QString DatenIKLog;
    QString DatenIKPhys;
    QString Dateiname;     // logical file name, UNB 0026
    DateTimeValue Erstellt = 0;
    qint64 Referenz = 0;   // interchange control reference
    int Abrechnungsmonat = 0;
    QString Transfer;      // logical file name of the order
    int Testindikator = 0; // 0 test, 1 trial, 2 production
    QString ArbeitsVerzeichnis;
    QString StammVerzeichnis;
    QString Handle;
    QString DateiPfad;
    QString AbsenderName1, AbsenderName2, AbsenderName3, AbsenderName4;
    int NachrichtenZaehler = 0;
    int SegmentZaehler = 0;

    std::vector<std::unique_ptr<TRechnung>> Rechnungen;
    std::vector<std::unique_ptr<TAbrechFall>> Faelle;
    std::vector<std::unique_ptr<TLeistung>> Leistungen;
    std::vector<std::unique_ptr<TLeistungPosition>> Positionen;

    // ---- reading steps, one per level
    TRechnung* ReadRechnung(const Table& invoices);
    TAbrechFall* ReadAbrFall(const Table& cases, TRechnung* invoice);
    TLeistung* ReadLeistung(const Table& trips, TAbrechFall* fall);
    TLeistungPosition* ReadPosition(const Table& positions, TLeistung* trip);

    // ---- adders: check one record, store a copy, set its links and return
    // the stored copy (the next level links to it)
    TRechnung* AddRechnungRecord(const TRechnung& record);
    TAbrechFall* AddAbrFall(const TAbrechFall& record, TRechnung* invoice);
    TLeistung* AddLeistung(const TLeistung& record, TAbrechFall* fall);
    TLeistungPosition* AddPosition(const TLeistungPosition& record, TLeistung* trip);

private:
    void DefaultGenArt(Table& cases);

    TSGBKTStore* m_kt = nullptr;
};

} // namespace norvex
