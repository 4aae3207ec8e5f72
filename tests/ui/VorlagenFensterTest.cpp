// Templates and the shared ride in the invoice editor window, offscreen, on
// a copy of the demo's master data and its first invoice: a user saves the
// patient as a template, types a surname (the hint turns green), chooses a
// template for a new case in the template window, and bills a shared ride
// for that second patient. Pictures of the editor with the hint and of the
// template window in selection mode go into the screenshot directory.

#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "entry/ui/DbGrid.h"
#include "entry/ui/FormXMLRechnung6.h"
#include "entry/ui/FrmVersicherte.h"
#include "kt/SGBKTStore.h"
#include "sgb/InvoiceDocument.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"
#include "EditorFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace norvex {
namespace {

namespace feld = invoice::feld;
using testing::fileBytes;
using testing::screenshot;

class VorlagenFensterTest : public testing::EditorFixture {
protected:
    void SetUp() override
    {
        testing::EditorFixture::SetUp();
        if (HasFatalFailure())
            return;
        w->ShowInfo = [this](const QString& t) { meldungen << t; };
        w->Ask = [this](const QString& t) {
            fragen << t;
            return antwort;
        };
        w->ReadIniValue = [](const QString&) { return QString(); };
        w->WriteIniValue = [](const QString&, const QString&) {};
        // What trip entry does with the preset: one trip per date to the
        // collected destination, then OK.
        w->LeistungVorbereitet = [this](const TLeistungVorgabe& g) {
            vorgaben << g;
            TRechnungBearbeitung& r = w->Rechnung();
            for (const QDate& d : g.Daten) {
                r.FahrtEinfuegen();
                Table* t = r.xLeistung();
                t->setValue(feld::Datum, dates::fromDate(d));
                t->setValue(feld::NACH_STRASSE, g.NachStrasse);
                t->setValue(feld::KM, g.Km);
                r.FahrtPosten(false);
            }
            return true;
        };
    }

    template <typename T>
    T* child(const char* name)
    {
        T* c = w->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QString text(const char* name) { return child<QLineEdit>(name)->text(); }
    // The template window, when it shows: `schritt` runs in it, then OK.
    void imVorlagenFenster(std::function<void(TfrmVersicherte&)> schritt)
    {
        w->OnWindow = [this, schritt](QDialog& d) {
            QTimer::singleShot(0, &d, [this, &d, schritt] {
                auto* v = qobject_cast<TfrmVersicherte*>(&d);
                ASSERT_NE(v, nullptr);
                fenster << d.objectName() + QStringLiteral(" ") + QString::number(d.isModal() && d.isVisible());
                schritt(*v);
                QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            });
        };
    }

    bool antwort = false;
    QStringList meldungen, fragen, fenster;
    QList<TLeistungVorgabe> vorgaben;
};

TEST_F(VorlagenFensterTest, SaveApplyAndBillASharedRide)
{
    w->LoadRechnung(datei());
    w->SetEditierbar(true);
    w->show();
    ASSERT_TRUE(child<QToolButton>("btnNachnameVorlage")->isVisible());

    // One case: the shared ride only explains itself.
    child<QAction>("actMehrpersonentransport")->trigger();
    ASSERT_EQ(meldungen.size(), 1);
    EXPECT_TRUE(meldungen[0].startsWith(QStringLiteral("Mehrpersonentransporte:\n\n1. Verordnung")));
    EXPECT_TRUE(vorgaben.isEmpty());

    // The first patient is in the templates already: "Ja" updates her.
    const int anzahl = dm.cdsVersicherte().totalRowCount();
    antwort = true;
    QTest::mouseClick(child<QPushButton>("btnSaveVorlage"), Qt::LeftButton);
    ASSERT_EQ(fragen.size(), 1);
    EXPECT_TRUE(fragen[0].startsWith(QStringLiteral("Bestehende Vorlage aktualisieren?\n\n<Anna Müller Geb.: 07.03.1941")));
    EXPECT_EQ(meldungen.last(), QStringLiteral("Vorlage wurde gespeichert."));
    EXPECT_EQ(dm.cdsVersicherte().totalRowCount(), anzahl);

    // A second patient: the typed surname begins templates, the input turns green.
    child<QToolButton>("btnFallNeu")->click();
    QLineEdit* nachname = child<QLineEdit>("editNachname");
    nachname->setFocus();
    QTest::keyClicks(nachname, QStringLiteral("Mei"));
    EXPECT_EQ(nachname->palette().color(QPalette::Base), QColor(192, 220, 192));
    EXPECT_EQ(nachname->toolTip(), QStringLiteral("Patient Nachname -> Übereinstimmungen in Vorlagen gefunden"));
    screenshot(*w, QStringLiteral("rechnung_nachname_in_vorlagen"));
    QTest::keyClicks(nachname, QStringLiteral("x"));
    EXPECT_NE(nachname->palette().color(QPalette::Base), QColor(192, 220, 192));
    EXPECT_EQ(nachname->toolTip(), QStringLiteral("Patient Nachname, 47 Stellen"));
    QTest::keyClick(nachname, Qt::Key_Backspace);

    // Down arrow: the template window, preset with the surname, chooses Meier.
    QString filter;
    imVorlagenFenster([&](TfrmVersicherte& v) {
        filter = v.findChild<QLineEdit*>(QStringLiteral("editFilter"))->text();
        EXPECT_FALSE(v.findChild<QWidget*>(QStringLiteral("navVersicherte"))->isVisible());
        v.SetFilter(QStringLiteral("Meier"));
        screenshot(v, QStringLiteral("frmVersicherte_aus_Rechnung"));
    });
    QTest::keyClick(nachname, Qt::Key_Down);
    EXPECT_EQ(fenster, QStringList({"frmVersicherte 1"}));
    EXPECT_EQ(filter, QStringLiteral("Mei"));
    EXPECT_EQ(text("editNachname"), QStringLiteral("Meier"));
    EXPECT_EQ(text("editVorname"), QStringLiteral("Hans"));
    EXPECT_EQ(text("editGeb"), QStringLiteral("21.11.1936"));
    EXPECT_EQ(text("editGenArt"), QStringLiteral("E2"));
    EXPECT_EQ(meldungen.last(), QStringLiteral("Strahlentherapie, Begleitperson"));
    EXPECT_EQ(child<QWidget>("memoFallInfo")->toolTip(), QStringLiteral("Strahlentherapie, Begleitperson"));
    EXPECT_EQ(w->focusWidget(), nachname);
    EXPECT_EQ(fragen.size(), 1); // the template's insurer is the invoice's cost bearer
    EXPECT_EQ(w->Rechnung().VorlageZiel().Strasse, QStringLiteral("Am Kreiskrankenhaus 4"));
    QLineEdit* voDatum = child<QLineEdit>("editVODatum");
    voDatum->setFocus();
    QTest::keyClicks(voDatum, QStringLiteral("4.11.24"));
    Q_EMIT voDatum->editingFinished();
    const QString voNum = text("editVONum");

    // The shared ride: trip entry gets the first case's trips, the new
    // trips are saved to the second case, which stays current.
    child<QAction>("actMehrpersonentransport")->trigger();
    ASSERT_EQ(vorgaben.size(), 1);
    EXPECT_EQ(vorgaben[0].Daten, QList<QDate>({QDate(2024, 11, 3), QDate(2024, 11, 4)}));
    EXPECT_EQ(vorgaben[0].NachStrasse, QStringLiteral("Klinikallee 1"));
    EXPECT_EQ(text("editVONum"), voNum);
    EXPECT_EQ(text("editNachname"), QStringLiteral("Meier"));
    EXPECT_EQ(child<TDbGrid>("dbgLeistung")->model()->rowCount(), 2);
    EXPECT_TRUE(warnungen.isEmpty()) << warnungen.join(QLatin1Char('|')).toStdString();

    auto gespeichert = invoice::load(datei());
    Table* faelle = gespeichert->nested(feld::AbrFall);
    ASSERT_TRUE(faelle->locate(feld::VONum, {voNum}));
    Table* fahrten = faelle->nested(feld::Leistung);
    ASSERT_EQ(fahrten->rowCount(), 2);
    for (bool more = fahrten->first(); more; more = fahrten->next())
        EXPECT_EQ(fahrten->text(feld::NACH_STRASSE), QStringLiteral("Klinikallee 1"));
}

// Read-only: no template buttons; Abbruch in the template window changes nothing.
TEST_F(VorlagenFensterTest, ReadOnlyHasNoTemplatesAndAbortChangesNothing)
{
    w->LoadRechnung(datei());
    w->show();
    EXPECT_FALSE(child<QToolButton>("btnNachnameVorlage")->isVisible());
    EXPECT_FALSE(child<QPushButton>("btnAusVorlage")->isVisible());
    EXPECT_FALSE(child<QAction>("actMehrpersonentransport")->isEnabled());

    w->SetEditierbar(true);
    w->OnWindow = [this](QDialog& d) {
        QTimer::singleShot(0, &d, [this, &d] {
            fenster << d.objectName();
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnAbbruch")), Qt::LeftButton);
        });
    };
    QTest::mouseClick(child<QToolButton>("btnNachnameVorlage"), Qt::LeftButton);
    EXPECT_EQ(fenster, QStringList({"frmVersicherte"}));
    EXPECT_EQ(text("editNachname"), QStringLiteral("Müller"));
    EXPECT_TRUE(meldungen.isEmpty());
    EXPECT_EQ(w->focusWidget(), child<QWidget>("editVONum"));
    EXPECT_TRUE(w->findChildren<TfrmVersicherte*>().isEmpty()); // released
}

} // namespace
} // namespace norvex
