#pragma once

#include "core/Dates.h"
#include "sgb/AbsenderKontakt.h"
#include "sgb/SgbRecords.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace norvex {

class FileSink;
class Table;
class RecordRef;
class TSGBKTStore;
struct TVersionsregeln;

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
    // drawn from the cost-bearer directory with transferNo as fallback, and a
    // logical recipient missing from the directory is refused. The version
    // is checked last: a reference drawn before stays drawn.
    void Init(const QString& version, const QString& ownIK, const QString& masterDir, const QString& workDir,
              int procedure, bool centre, qint64 transferNo, int billingMonth, const QString& physDataIK,
              const QString& logDataIK, DateTimeValue versionDate);
    // Init for a builder that only runs the checks on one invoice: it draws
    // an interchange reference only where the version's references need not
    // run without gaps (before version 21); otherwise it only confirms that
    // one could be drawn for the logical recipient, with the same message.
    void InitPruefung(const QString& version, const QString& ownIK, const QString& masterDir,
                      const QString& workDir, bool centre, const QString& physDataIK, const QString& logDataIK,
                      DateTimeValue versionDate);
    // Sets the data file name once; it must be a plain file name.
    void SetHandle(const QString& handle);

    // Where the file of this builder's Version differs from the others.
    const TVersionsregeln& Regeln() const;

    // Writes the data file (ISO 8859-1, CR LF after every segment), its
    // ".LOG" and its ".BGL" cover sheet text, each replaced atomically, or
    // staged in `files` when a batch is given.
    void SaveToFile();
    void SaveToFile(FileSink& files);
    // Frees what only the writing needs (segments, log lines, records) once
    // the files are written; recipient, handle, reference and paths stay.
    // A job writes builder after builder, so at most one holds its
    // messages at a time.
    void ReleaseContent();
    // The cover sheet text of the builder: recipient, transfer, sender and
    // every invoice with its prescriptions. Needs at least one invoice.
    QString GetBegleitzettel() const;
    // The values of a section of "Texte.ini" in the master data directory, in
    // file order, each followed by the cover sheet's line end; empty when the
    // file or the section does not exist.
    QString GetTexte(const QString& section) const;
    // The address text of the cover sheet split into postcode, town and
    // street: the first word, the second word, the rest. A text without a
    // blank is all street.
    struct TAnschriftTeile {
        QString Plz, Ort, Strasse;
    };
    static TAnschriftTeile SplitAnschrift(const QString& address);

    // ---- element and segment model
    void AddElement(const QString& name, const QString& value, int maxLength);
    // The segment text of Elemente. Where the version wants it, empty
    // elements and empty components at the end are left out, so that the
    // terminator follows the last filled one.
    QString BuildSegment() const;
    void AddSegment(const QString& text);
    void ClearElements() { Elemente.clear(); }

    // ---- value formats
    QString Escape(const QString& text) const;
    static QString PadNumber(const QString& text, int width);
    static QString PadNumber(qint64 value, int width);
    QString FormatBetrag(qint64 cents) const;
    // The interchange reference and the application reference that follows
    // it as they stand in a data file's UNB segment, with the separators
    // around them ("+01001+E+"): the text by which a data file is found from
    // its reference.
    static QString UnbReferenzText(qint64 referenz);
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
    // The reading part of AddRechnung: every record is read and checked as
    // it is added; the checks over the whole builder (CheckData) are not run.
    void ReadDataset(Table& dataset);

    // ---- service characters
    const QChar DezimalZeichen = QLatin1Char(',');
    const QChar FreigabeZeichen = QLatin1Char('?');
    const QChar SegmentEnde = QLatin1Char('\'');
    static constexpr QChar DatenelementTrenner = u'+';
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
    TAbsenderKontakt Kontakt; // NAM of the versions that carry it
    int NachrichtenZaehler = 0;
    int SegmentZaehler = 0;

    std::vector<std::unique_ptr<TRechnung>> Rechnungen;
    std::vector<std::unique_ptr<TAbrechFall>> Faelle;
    std::vector<std::unique_ptr<TLeistung>> Leistungen;
    std::vector<std::unique_ptr<TLeistungPosition>> Positionen;

    // ---- checks over the whole builder
    enum class ValueKind { Ziffern, Text };
    // The common field test: a required value must not be blank; digits are
    // tested on the untrimmed value (so blanks fail); the untrimmed length
    // must not exceed maxLength.
    static bool ValidateValue(ValueKind kind, bool optional, const QString& value, int maxLength);
    static QString ErrPosRechnung(const TRechnung& invoice);
    static QString ErrPosFall(const TAbrechFall& fall);
    static QString ErrPosLeistung(const TLeistung& trip);

    // Recomputes the sums of trips, cases and invoices and the IK lists.
    void CalcSums();
    // The checks over all records; sorts invoices and cases into message order.
    void CheckData();
    // Builds the maps between single-invoice number and provider IK for one
    // invoice and checks that they are one-to-one and run 1, 2, 3, ...
    void PrepareLEListForRechnung(const TRechnung* invoice);

    // The provider's location used to find this builder's recipients; the
    // recipient confirmation of CheckData uses the same.
    QString Land;
    QString Bezirk;

    QStringList KostentraegerListe; // distinct cost-bearer IKs, sorted
    QStringList KassenListe;        // distinct insurer IKs, sorted
    QMap<QString, QString> EinzelReNrZuIK; // "%4.4d" single-invoice number -> provider IK
    QMap<QString, QString> IKZuEinzelReNr; // provider IK -> single-invoice number

    // ---- billing messages
    enum class TNachrichtenTyp { SLGA, SLLA };

    // Builds the whole interchange into Segmente: UNB; per invoice an SLGA
    // and an SLLA message (a billing centre: per invoice the collective SLGA,
    // then SLGA and SLLA per single invoice); UNZ. Runs CalcSums first and
    // numbers the messages from 1. Segmente is replaced only when the whole
    // interchange is built; on an error Segmente, the counters, the sender
    // names and the records are as before the call (the sums, the status
    // groups and the single-invoice maps are derived and stay recomputed).
    // On success every written trip keeps its running number in LeistID.
    void CreateSGBV();
    // Message bodies between UNH and UNT.
    void CreateSLGA(const TRechnung& invoice, const QString& einzelNr, const QString& ikle);
    void CreateSLGASR(const TRechnung& invoice); // the collective SLGA of a billing centre
    void CreateSLLA(const TRechnung& invoice, const QString& ikle, const QString& einzelNr);
    // Body segments; text values are escaped, amounts and numbers are not.
    void CreateFKT(const TRechnung& invoice, TNachrichtenTyp kind, bool collective);
    void CreateREC(const TRechnung& invoice, const QString& suffix);
    // One GES per status group over the invoice's trips; without ikle all of
    // them, otherwise those of that provider.
    void CreateGES(const TRechnung& invoice, const std::optional<QString>& ikle);
    void CreateNAM(const TRechnung& invoice);
    void CreateINV(const TAbrechFall& fall);
    void CreateNAD(const TAbrechFall& fall);
    void CreateKTL(const TLeistung& trip); // LeistID holds the running number
    void CreateEKT(const TLeistung& trip, const TLeistungPosition& position);
    void CreateTXT(const TLeistungPosition& position);
    void CreateZUK(const TLeistung& trip);
    void CreateZKT(const TAbrechFall& fall);
    void CreateSKZ(const TAbrechFall& fall);
    void CreateBES(const TAbrechFall& fall, const QString& ikle);

    // Group key of a status: "11", "31", "51" or "99" from VersionDatum
    // 01.10.2014 on; before it "07", "x1", "x9" or "99" by the fifth character.
    QString StatusGruppe(const QString& status) const;
    // Adds the amounts (cents) under "00" and under the status's group key;
    // a new key is appended, so "00" comes first and the groups follow in
    // the order they first occur.
    void AddStatistik(const QString& status, qint64 net, qint64 gross, qint64 coPay);
    void ClearStatistik();
    // Sums in cents per key; the three lists hold the same keys in the same order.
    QList<std::pair<QString, qint64>> StatistikNetto, StatistikBrutto, StatistikZuZa;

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
    // Confirms through routing that the invoice's cost bearer sends its data
    // to this builder's logical and physical recipients and that the
    // insurer refers to the cost bearer.
    void ConfirmRecipients(const TRechnung& invoice);
    // The checks of CheckData's steps 3 to 6 over the records from the given
    // list positions on; single-invoice numbers are built from the trips
    // from `firstTrip` on.
    void checkRecords(size_t firstInvoice, size_t firstCase, size_t firstTrip);
    // CheckData for the records a further invoice has just appended: their
    // sums and the same checks. The records before were checked when they
    // were added, and their sums do not change.
    void checkAdded(size_t firstInvoice, size_t firstCase, size_t firstTrip, size_t firstPosition);
    void prepareLEList(const TRechnung* invoice, const std::vector<const TLeistung*>& trips);
    // The contact of NAM as the version requires it.
    void checkKontakt() const;
    // Appends an amount element; where the version limits amounts to ten
    // digits before the decimal mark, a larger one is refused naming `wo`.
    void addBetrag(const char* name, qint64 cents, const std::function<QString()>& wo);

    // Equal texts of the records share one string: addresses, tariff texts
    // and IKs repeat over the trips and positions of a batch, and a builder
    // keeps every record until it writes its messages.
    void intern(std::initializer_list<QString*> texts);

    TSGBKTStore* m_kt = nullptr;
    QSet<QString> m_texts;
    // The rules of Version, looked up again when Version changes.
    mutable QString m_regelnVersion;
    mutable const TVersionsregeln* m_regeln = nullptr;
};

} // namespace norvex
