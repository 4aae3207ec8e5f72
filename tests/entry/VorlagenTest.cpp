// Templates of insured persons and the shared ride without a window, on the
// example invoice (one case, a trip to the clinic and one back) and a copy
// of the demo's master data, whose templates hold the example's patient.

#include "core/Table.h"
#include "entry/RechnungBearbeitung.h"
#include "entry/Verwaltung.h"
#include "entry/Vorlagen.h"
#include "sgb/InvoiceDocument.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

namespace feld = invoice::feld;
using testing::fileBytes;

const QString kExample = QStringLiteral(NORVEX_FIXTURES_DIR "/invoices/invoice-example.xml");
const QString kAufgabe = QStringLiteral("Mehrpersonentransporte:\n\n1. Verordnung für erste Person komplett "
                                        "eingeben \n\n2. Nächste Verordnung eingeben \n\n3. Diese Funktion "
                                        "wählen\n   Leistungsdaten der ersten Verordnung werden übernommen..");

class VorlagenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten"), m_tmp.filePath(QStringLiteral("Stammdaten")));
        ASSERT_TRUE(QFile::copy(kExample, datei()));
        QFile(datei()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ed.Warnung = [this](const QString& t) { warnungen << t; };
        vorlagen.Ask = [this](const QString& t) {
            fragen << t;
            return antwort;
        };
        vorlagen.Info = [this](const QString& t) { meldungen << t; };
        ed.LoadRechnung(datei());
        ed.SetEditierbar(true);
        dm.OpenVersicherte();
    }

    QString datei() const { return m_tmp.filePath(QStringLiteral("R2014-0815.xml")); }
    Table& cases() { return *ed.xAbrFall(); }
    Table& templates() { return dm.cdsVersicherte(); }
    static void setze(Table& t, std::initializer_list<std::pair<QString, QVariant>> werte)
    {
        if (t.state() == Table::State::Browse)
            t.edit();
        for (const auto& [name, wert] : werte)
            t.setValue(name, wert);
    }
    static DateTimeValue tag(int y, int m, int d) { return dates::fromDate(QDate(y, m, d)); }
    // A second, complete case: the patient who rode along.
    void zweiterFall()
    {
        ed.FallEinfuegen();
        setze(cases(), {{feld::VONum, QStringLiteral("4711099")},
                        {feld::VODatum, tag(2014, 11, 2)},
                        {feld::Nachname, QStringLiteral("Schulz")},
                        {feld::Vorname, QStringLiteral("Erna")},
                        {feld::Geb, tag(1940, 1, 2)},
                        {feld::VersNum, QStringLiteral("S11122233")},
                        {feld::Status, QStringLiteral("10000")}});
    }

    QTemporaryDir m_tmp;
    TdmVerwaltung dm{m_tmp.filePath(QStringLiteral("Stammdaten"))};
    TRechnungBearbeitung ed{dm};
    TVorlagen vorlagen{ed};
    bool antwort = false;
    QStringList fragen, meldungen, warnungen;
};

// The usual destination is where the current trip goes, or where it comes
// from when it ends at the patient's home: the clinic either way. A case
// without a street of its own takes the trip's pick-up as the patient's.
TEST_F(VorlagenTest, SavedTemplateTakesTheClinicAsDestination)
{
    const struct {
        const char* name;
        qint64 leistId;
        const char* strasse; // of the case
        const char* vorlageStrasse;
    } faelle[] = {
        {"trip to the clinic", 9, "Lindenweg 3", "Lindenweg 3"},
        {"trip back home", 10, "Lindenweg 3", "Lindenweg 3"},
        {"case without street", 9, "", "Lindenweg 3"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        const int vorher = templates().totalRowCount();
        setze(cases(), {{feld::Strasse, QString::fromUtf8(f.strasse)}});
        ASSERT_TRUE(ed.xLeistung()->locate(feld::LeistID, {f.leistId}));
        antwort = false; // "Nein": a new template
        ASSERT_TRUE(vorlagen.AlsVorlageSpeichern());
        EXPECT_EQ(templates().totalRowCount(), vorher + 1);
        EXPECT_EQ(templates().text(QStringLiteral("ZStrasse")), QStringLiteral("Klinikallee 1"));
        EXPECT_EQ(templates().text(QStringLiteral("ZPlz")), QStringLiteral("12347"));
        EXPECT_EQ(templates().text(QStringLiteral("ZOrt")), QStringLiteral("Kurort"));
        EXPECT_EQ(templates().text(feld::Strasse), QString::fromUtf8(f.vorlageStrasse));
        EXPECT_EQ(meldungen.last(), QStringLiteral("Vorlage wurde gespeichert."));
    }
}

// The existing template is found without regard to case; "Ja" updates it
// with the case's data and keeps its remark, "Nein" adds a new one. A trip
// without a destination street leaves the destination alone.
TEST_F(VorlagenTest, SaveAsksBeforeUpdatingTheFoundTemplate)
{
    const int anzahl = templates().totalRowCount();
    setze(cases(), {{feld::Nachname, QStringLiteral("MÜLLER")},
                    {feld::VersNum, QStringLiteral("a123456789")},
                    {feld::Unfall, QStringLiteral("1")},
                    {feld::GenZeich, QStringLiteral("G-77")}});
    setze(*ed.xLeistung(), {{feld::NACH_STRASSE, QString()}});
    ed.xLeistung()->post();
    antwort = true;
    ASSERT_TRUE(vorlagen.AlsVorlageSpeichern());
    ASSERT_EQ(fragen.size(), 1);
    EXPECT_EQ(fragen[0], QStringLiteral("Bestehende Vorlage aktualisieren?\n\n<Anna MÜLLER Geb.: 07.03.1941 VersNr. "
                                        "a123456789>\n\n( \"Nein\" legt eine neue Vorlage an..)\n "));
    EXPECT_EQ(templates().totalRowCount(), anzahl);
    Table& v = templates();
    EXPECT_EQ(v.text(feld::Nachname), QStringLiteral("MÜLLER"));
    EXPECT_EQ(v.text(feld::VONum), QStringLiteral("4711001"));
    EXPECT_EQ(v.asDateTime(feld::VODatum), tag(2014, 11, 3));
    EXPECT_EQ(v.text(feld::Unfall), QStringLiteral("1"));
    EXPECT_EQ(v.text(feld::GenZeich), QStringLiteral("G-77"));
    EXPECT_EQ(v.asInt(feld::AbrFallID), 5);
    EXPECT_EQ(v.text(feld::IKPat), QStringLiteral("109876543"));
    EXPECT_EQ(v.text(feld::IKLE), QStringLiteral("109876543")); // the case's insurer
    EXPECT_EQ(v.text(stamm::bem), QStringLiteral("Dialyse Mo/Mi/Fr, Rollator"));
    EXPECT_EQ(v.text(QStringLiteral("ZStrasse")), QStringLiteral("Klinikallee 1")); // as it was

    antwort = false;
    ASSERT_TRUE(vorlagen.AlsVorlageSpeichern());
    EXPECT_EQ(fragen.size(), 2);
    EXPECT_EQ(templates().totalRowCount(), anzahl + 1);
    EXPECT_TRUE(templates().text(stamm::bem).isEmpty());
    EXPECT_TRUE(templates().text(QStringLiteral("ZStrasse")).isEmpty());

    // Another person: no question, a new template; written when the editor closes.
    setze(cases(), {{feld::Vorname, QStringLiteral("Berta")}});
    ASSERT_TRUE(vorlagen.AlsVorlageSpeichern());
    EXPECT_EQ(fragen.size(), 2);
    EXPECT_EQ(templates().totalRowCount(), anzahl + 2);
    ed.Schliessen();
    EXPECT_TRUE(fileBytes(dm.VersicherteFile()).contains("Berta"));
}

TEST_F(VorlagenTest, SaveNeedsACaseInEditableMode)
{
    ed.SetEditierbar(false);
    EXPECT_FALSE(vorlagen.AlsVorlageSpeichern());
    ed.SetEditierbar(true);
    cases().first();
    ed.FallLoeschen();
    EXPECT_FALSE(vorlagen.AlsVorlageSpeichern());
    EXPECT_TRUE(meldungen.isEmpty());
}

// Applying a template: the person's data, the approval kind, the insurer IK
// (a question only when it differs from the invoice's cost bearer), the
// destination and the remark for trip entry.
TEST_F(VorlagenTest, AppliedTemplateAndTheInsurerQuestion)
{
    const QString frage = QStringLiteral("Die IK Nummer der Vorlage unterscheidet sich von der Kostenträger-IK "
                                         "Nummer der Rechnung!\n\nKostenträger IK - anpassen?\n ");
    const struct {
        const char* name;
        const char* ikPat; // of the template
        const char* ikle;  // of the template
        bool antwort;
        int fragen;
        const char* ikkt;     // of the invoice afterwards
        const char* fallIk;   // of the case afterwards
    } faelle[] = {
        {"same IK", "109876543", "310845672", false, 0, "109876543", "109876543"},
        {"other IK, No", "108000011", "310845672", false, 1, "109876543", "109876543"},
        {"other IK, Yes", "108000011", "310845672", true, 1, "108000011", "108000011"},
        {"no IKLE: taken without question", "108000011", "", true, 0, "109876543", "108000011"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        ed.LoadRechnung(datei());
        ed.SetEditierbar(true);
        fragen.clear();
        meldungen.clear();
        ASSERT_TRUE(dm.SucheNachname(QStringLiteral("Meier")));
        setze(templates(), {{feld::IKPat, QString::fromLatin1(f.ikPat)}, {feld::IKLE, QString::fromLatin1(f.ikle)}});
        templates().post();
        antwort = f.antwort;
        vorlagen.VorlageUebernehmen();
        EXPECT_EQ(fragen.size(), f.fragen);
        if (f.fragen > 0) {
            EXPECT_EQ(fragen[0], frage);
        }
        EXPECT_EQ(ed.xRechnung()->text(feld::IKKT), QString::fromLatin1(f.ikkt));
        EXPECT_EQ(cases().text(feld::IKPat), QString::fromLatin1(f.fallIk));

        Table& c = cases();
        EXPECT_EQ(c.state(), Table::State::Edit);
        EXPECT_EQ(c.text(feld::Nachname), QStringLiteral("Meier"));
        EXPECT_EQ(c.text(feld::Vorname), QStringLiteral("Hans"));
        EXPECT_EQ(c.asDateTime(feld::Geb), tag(1936, 11, 21));
        EXPECT_EQ(c.text(feld::VersNum), QStringLiteral("B987654321"));
        EXPECT_EQ(c.text(feld::Status), QStringLiteral("30000"));
        EXPECT_EQ(c.text(feld::Strasse), QStringLiteral("Rosenstr. 2"));
        EXPECT_EQ(c.text(feld::ZuzaKennz), QStringLiteral("0"));
        EXPECT_EQ(c.text(feld::GenZeich), QStringLiteral("G-2024-117"));
        EXPECT_EQ(c.text(feld::GenArt), QStringLiteral("E2"));
        // The prescription's own data stay.
        EXPECT_EQ(c.text(feld::VONum), QStringLiteral("4711001"));
        EXPECT_EQ(c.asDateTime(feld::VODatum), tag(2014, 11, 3));

        EXPECT_EQ(ed.VorlageZiel().Strasse, QStringLiteral("Am Kreiskrankenhaus 4"));
        EXPECT_EQ(ed.VorlageZiel().Plz, QStringLiteral("12350"));
        EXPECT_EQ(ed.VorlageZiel().Ort, QStringLiteral("Beispielheim"));
        EXPECT_EQ(ed.VorlageInfo(), QStringLiteral("Strahlentherapie, Begleitperson"));
        EXPECT_EQ(meldungen, QStringList({QStringLiteral("Strahlentherapie, Begleitperson")}));
    }
}

// Without an approval the kind is cleared; without a remark nothing is
// shown; on an invoice without cases the template fills a new one. The
// destination belongs to that case: a further case starts without it.
TEST_F(VorlagenTest, TemplateWithoutApprovalOnANewCase)
{
    cases().first();
    ed.FallLoeschen();
    ASSERT_TRUE(cases().isEmpty());
    ASSERT_TRUE(dm.SucheNachname(QStringLiteral("mül")));
    setze(templates(), {{stamm::bem, QString()}});
    templates().post();
    vorlagen.VorlageUebernehmen();
    Table& c = cases();
    EXPECT_EQ(c.state(), Table::State::Insert);
    EXPECT_EQ(c.text(feld::Nachname), QStringLiteral("Müller"));
    EXPECT_FALSE(c.text(feld::VONum).isEmpty()); // the new case's own number
    EXPECT_TRUE(c.text(feld::GenArt).isEmpty());
    EXPECT_TRUE(meldungen.isEmpty());
    EXPECT_EQ(ed.VorlageZiel().Strasse, QStringLiteral("Klinikallee 1"));
    EXPECT_TRUE(ed.VorlageInfo().isEmpty());

    setze(c, {{feld::VODatum, tag(2014, 11, 2)}});
    ASSERT_TRUE(ed.FallPosten().Ok);
    ed.FallEinfuegen();
    EXPECT_TRUE(ed.VorlageZiel().Strasse.isEmpty());
    cases().cancel();
    cases().first();
    EXPECT_TRUE(ed.VorlageZiel().Strasse.isEmpty());
}

TEST_F(VorlagenTest, SurnameHintFindsTemplatesByTheirBeginning)
{
    const struct {
        const char* text;
        bool gefunden;
    } faelle[] = {{"mei", true}, {"MÜL", true}, {"Schä", true}, {"Meyer", false}, {"", false}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(vorlagen.NachnameInVorlagen(QString::fromUtf8(f.text)), f.gefunden);
    }
    EXPECT_EQ(TVorlagen::NachnameHinweis(true), QStringLiteral("Patient Nachname -> Übereinstimmungen in Vorlagen gefunden"));
    EXPECT_EQ(TVorlagen::NachnameHinweis(false), QStringLiteral("Patient Nachname, 47 Stellen"));
}

// With one case, or on the first case, the shared ride only explains
// itself; the explanation on the first case comes after saving.
TEST_F(VorlagenTest, SharedRideExplainsItselfWithoutASecondCase)
{
    const QByteArray vorher = fileBytes(datei());
    TVorlagen::TMehrpersonen m = vorlagen.Mehrpersonentransport();
    EXPECT_EQ(m.ergebnis, TVorlagen::TMehrpersonen::Ergebnis::Meldung);
    EXPECT_EQ(meldungen, QStringList({kAufgabe}));
    EXPECT_EQ(fileBytes(datei()), vorher);

    zweiterFall();
    ASSERT_TRUE(ed.FallPosten().Ok);
    cases().first();
    meldungen.clear();
    m = vorlagen.Mehrpersonentransport();
    EXPECT_EQ(m.ergebnis, TVorlagen::TMehrpersonen::Ergebnis::Meldung);
    EXPECT_EQ(meldungen, QStringList({QStringLiteral("Mehrpersonentransporte:\n\nFunktion kann nur ausgeführt werden, "
                                                     "wenn Sie eine weitere Verordnung aktivieren.\n\n")
                                      + kAufgabe.mid(QStringLiteral("Mehrpersonentransporte:\n\n").size())}));
    EXPECT_EQ(cases().asInt(feld::AbrFallID), 5);
    EXPECT_TRUE(fileBytes(datei()).contains("Schulz"));
}

// On a further case: the invoice is saved, the first case's trips give the
// dates (each once, in order), its first trip the destination, times and km
// and that trip's first position the position; the case is current again.
TEST_F(VorlagenTest, SharedRideCollectsTheFirstCasesTrips)
{
    // A second trip on the first day, later and elsewhere: its date comes once.
    ed.FahrtEinfuegen();
    setze(*ed.xLeistung(), {{feld::Datum, tag(2014, 11, 3)}, {feld::NACH_STRASSE, QStringLiteral("Bahnhof")}});
    ed.FahrtPosten(false);
    zweiterFall();
    const qint64 zweiter = cases().asInt(feld::AbrFallID);

    const TVorlagen::TMehrpersonen m = vorlagen.Mehrpersonentransport();
    ASSERT_EQ(m.ergebnis, TVorlagen::TMehrpersonen::Ergebnis::Vorbereitet);
    EXPECT_TRUE(meldungen.isEmpty());
    const TLeistungVorgabe& g = m.Vorgabe;
    EXPECT_EQ(g.Daten, QList<QDate>({QDate(2014, 11, 3), QDate(2014, 11, 4)}));
    EXPECT_EQ(g.NachStrasse, QStringLiteral("Klinikallee 1"));
    EXPECT_EQ(g.NachPlz, QStringLiteral("12347"));
    EXPECT_EQ(g.NachOrt, QStringLiteral("Kurort"));
    EXPECT_TRUE(g.NachLand.isEmpty());
    EXPECT_EQ(g.Zeit1.toString(), QStringLiteral("0900"));
    EXPECT_EQ(g.Zeit2.toString(), QStringLiteral("0933"));
    EXPECT_DOUBLE_EQ(g.Km.toDouble(), 12.0);
    EXPECT_EQ(g.Tarif, QStringLiteral("46AB123"));
    EXPECT_EQ(g.PosNum, QStringLiteral("6100001"));
    EXPECT_DOUBLE_EQ(g.Menge.toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(g.EPreis.toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(g.USt.toDouble(), 7.0);
    EXPECT_EQ(g.Text, QStringLiteral("Grundpauschale"));

    EXPECT_EQ(m.AbrFallID, zweiter);
    EXPECT_EQ(cases().asInt(feld::AbrFallID), zweiter);
    EXPECT_EQ(cases().text(feld::Nachname), QStringLiteral("Schulz"));
    EXPECT_TRUE(fileBytes(datei()).contains("Schulz"));
    EXPECT_EQ(ed.AnzahlVerordnungen(), 2);
}

// A second case that fails its check stops the shared ride with the
// missing-fields warning; nothing is written.
TEST_F(VorlagenTest, SharedRideStopsWhenTheCaseCannotBePosted)
{
    ed.FallEinfuegen();
    const QByteArray vorher = fileBytes(datei());
    EXPECT_EQ(vorlagen.Mehrpersonentransport().ergebnis, TVorlagen::TMehrpersonen::Ergebnis::Abgebrochen);
    EXPECT_EQ(warnungen.size(), 1);
    EXPECT_TRUE(meldungen.isEmpty());
    EXPECT_EQ(fileBytes(datei()), vorher);
}

} // namespace
} // namespace norvex
