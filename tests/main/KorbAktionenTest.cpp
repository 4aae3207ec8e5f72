// The basket operations without a window: a copy of the demo program
// directory, a host that answers the questions from a script and records
// what it was told, and an editor that records what it was asked.

#include "main/baskets/KorbAktionen.h"

#include "core/Dates.h"
#include "core/Table.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "sgb/InvoiceDocument.h"
#include "store/RechStore.h"
#include "support/RecordingEditor.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace norvex {
namespace {

// The demo directory is copied for each test, and its invoice file is the model for invoice().
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

// The host answers both kinds of question from the answers queue in order, and records every text,
// dialog, reread and tab it is given.
class ScriptedHost : public TKorbHost {
public:
    // This is set once the operations exist, because EingabeAuswaehlen asks them for the current
    // input files.
    TKorbAktionen* aktionen = nullptr;
    std::deque<bool> answers;           // for both kinds of question, in order
    std::optional<QString> input;       // what the input dialog returns; none: Abbrechen
    QStringList questions, infos, warnings, logs, tabs;
    QList<TEingabeFrage> frames;
    // The baskets passed to Neu, in call order.
    QList<TKorb> reread;
    QString selected;

    // Each kind of question is recorded with its own prefix, so tests can tell which dialog was
    // used.
    bool FrageJaAbbrechen(const QString& text) override { return answer(QStringLiteral("[Ja/Abbrechen] ") + text); }
    bool FrageJaNein(const QString& text) override { return answer(QStringLiteral("[Ja/Nein] ") + text); }
    void Information(const QString& text) override { infos << text; }
    void Warnung(const QString& text) override { warnings << text; }
    // Records every dialog. With no input set it returns false, as on Abbrechen, and leaves value
    // untouched.
    bool Eingabe(const TEingabeFrage& frage, QString& value) override
    {
        frames << frage;
        if (!input)
            return false;
        value = *input;
        return true;
    }
    void Log(const QString& text) override { logs << text; }
    void Neu(TKorb korb) override { reread << korb; }
    // Selection succeeds only for a name among the files now listed in the input basket. Any other
    // name clears selected.
    bool EingabeAuswaehlen(const QString& name) override
    {
        selected = aktionen->Dateien(TKorb::Eingabe).contains(name) ? name : QString();
        return !selected.isEmpty();
    }
    void ZeigeTab(const QString& tabName) override { tabs << tabName; }

private:
    // An unexpected question fails the test and is answered with false.
    bool answer(const QString& question)
    {
        questions << question;
        if (answers.empty()) {
            ADD_FAILURE() << "unerwartete Frage: " << question.toStdString();
            return false;
        }
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

using testing::RecordingEditor;

// Each test starts a session on a fresh copy of the demo directory and binds the operations to
// that session, the scripted host and the recording editor.
class KorbAktionenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        testing::copyTree(kDemo, m_home);
        // mkpath succeeds whether or not the demo already has the input directory.
        ASSERT_TRUE(QDir().mkpath(dir("eingabe")));
        m_session = std::make_unique<TProgramSession>(m_home, std::make_unique<TMemorySecretStore>());
        m_session->Startup();
        // m_ops is declared after the host and the editor, so it is destroyed before them.
        m_ops = std::make_unique<TKorbAktionen>(*m_session, m_host, &m_editor);
        m_host.aktionen = m_ops.get();
    }

    QString dir(const char* name) const { return m_home + QLatin1Char('/') + QLatin1String(name); }
    QString file(const char* d, const QString& name) const { return dir(d) + QLatin1Char('/') + name; }
    // Only files are listed, sorted by name. Expectations such as the save order rely on this
    // ordering.
    QStringList list(const char* d) const { return QDir(dir(d)).entryList(QDir::Files, QDir::Name); }

    // An invoice file whose "SaRechNr" is `number`.
    void invoice(const char* d, const QString& name, const QString& number)
    {
        // The demo invoice is copied with only its exact SaRechNr element text replaced.
        QByteArray bytes = testing::fileBytes(kDemo + QStringLiteral("/import/R2024-0001.xml"));
        bytes.replace("<SaRechNr>R2024-0001</SaRechNr>", "<SaRechNr>" + number.toUtf8() + "</SaRechNr>");
        testing::putFile(file(d, name), bytes);
    }

    // Archives an invoice of this number by hand (a scratch file of this name).
    void archive(const QString& number, const QString& name)
    {
        // The scratch file lies outside every basket, so after archiving, the number counts as
        // archived without leaving a file in any basket.
        const QString scratch = m_tmp.filePath(name);
        invoice("eingabe", name, number);
        ASSERT_TRUE(QFile::rename(file("eingabe", name), scratch));
        m_session->Archive().ArchiveExternalFile(scratch, number, 10.0, dates::today());
    }

    QTemporaryDir m_tmp;
    QString m_home;
    std::unique_ptr<TProgramSession> m_session;
    ScriptedHost m_host;
    RecordingEditor m_editor;
    std::unique_ptr<TKorbAktionen> m_ops;
};

TEST_F(KorbAktionenTest, TheProposalIsTheLastArchivedNumberPlusOneWhenItIsAnInteger)
{
    EXPECT_EQ(m_ops->NummerVorschlag(), QString()) << "leeres Archiv";
    struct Case {
        const char* last;
        const char* proposal;
    };
    // An integer gets +1, and leading zeros are dropped ("0041" gives "42"). A non-integer, and
    // 2147483647, the largest int, which leaves no room for +1, give no proposal.
    const Case cases[] = {{"17", "18"}, {"R-17", ""}, {"0041", "42"}, {"2147483647", ""}, {"12.5", ""}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // Each case archives one more file under a new name, and the proposal follows the last
        // archived number.
        archive(QLatin1String(c.last), QStringLiteral("F%1.xml").arg(++n));
        EXPECT_EQ(m_ops->NummerVorschlag(), QLatin1String(c.proposal));
    }
    // The proposal is what the dialog starts with.
    m_host.input.reset();
    EXPECT_EQ(m_ops->NeueRechnung(), QString());
    ASSERT_EQ(m_host.frames.size(), 1);
    const TEingabeFrage& f = m_host.frames.first();
    EXPECT_EQ(f.Caption, QStringLiteral("Neue Rechnung anlegen"));
    EXPECT_EQ(f.Lines, (QStringList{"Geben Sie nun die Rechnungsnummer ein", " ",
                                    "Bitte beachten: Diese Nummer kann später nicht mehr geändert werden.."}));
    EXPECT_EQ(f.Label, QStringLiteral("Rechnungsnummer:"));
    // The dialog starts empty because the last archived number, "12.5", gave no proposal.
    EXPECT_EQ(f.Value, QString());
    EXPECT_TRUE(list("eingabe").isEmpty());
    EXPECT_TRUE(m_editor.calls.isEmpty());
}

TEST_F(KorbAktionenTest, ANewInvoiceIsACopyOfTheTemplateShownInTheEditorWithTheProvidersValues)
{
    // The last cost-bearer IK is stored in the ini first, and the new invoice takes it as IKKT.
    WriteIniValue(file("Stammdaten", QStringLiteral("norvex.ini")), QStringLiteral("Letzte_KT_IK"),
                  QStringLiteral("101000017"));
    m_host.input = QStringLiteral("4711");
    // The result is the new file's name, the number plus ".xml".
    EXPECT_EQ(m_ops->NeueRechnung(), QStringLiteral("4711.xml"));

    EXPECT_EQ(list("eingabe"), QStringList{"4711.xml"});
    // The new invoice is a byte-for-byte copy of the template.
    EXPECT_EQ(testing::fileBytes(file("eingabe", "4711.xml")),
              testing::fileBytes(file("Stammdaten", "eingabe_vorlage.xml")));
    EXPECT_EQ(m_host.selected, QStringLiteral("4711.xml"));
    // Editor calls in order: load, make editable, prepare the new invoice, show.
    EXPECT_EQ(m_editor.calls, (QStringList{"LoadRechnung " + file("eingabe", "4711.xml"), "SetEditierbar 1",
                                           "NeueRechnungVorbereiten", "ShowModal"}));
    const TNeueRechnung& w = m_editor.werte;
    EXPECT_EQ(w.SaRechNr, QStringLiteral("4711"));
    EXPECT_EQ(w.EinzelRechNr, QStringLiteral("1"));
    EXPECT_EQ(w.RechDatum, dates::today());
    const TSettings& s = m_session->Settings();
    EXPECT_EQ(w.IKLE, s.EINR_IK);
    EXPECT_EQ(w.IKLE, QStringLiteral("310845672"));
    EXPECT_EQ(w.Name1, s.EINR_NAME1);
    // Name2 comes from the street setting and Name3 from the postcode and town setting.
    EXPECT_EQ(w.Name2, s.EINR_STRASSE);
    EXPECT_EQ(w.Name3, s.EIN_PLZORT);
    EXPECT_EQ(w.IKKT, QStringLiteral("101000017"));
    EXPECT_EQ(w.Caption, QStringLiteral("Rechnung: 4711"));
    EXPECT_TRUE(m_host.infos.isEmpty());
    EXPECT_TRUE(m_host.warnings.isEmpty());

    // The same number again: the existing invoice is opened, never replaced.
    testing::putFile(file("eingabe", "4711.xml"), "<Rechnung><SaRechNr>4711</SaRechNr></Rechnung>");
    m_editor.calls.clear();
    EXPECT_EQ(m_ops->NeueRechnung(), QStringLiteral("4711.xml"));
    EXPECT_EQ(m_host.infos, QStringList{"Rechnung 4711 existiert bereits...\n\n "});
    EXPECT_EQ(testing::fileBytes(file("eingabe", "4711.xml")),
              QByteArray("<Rechnung><SaRechNr>4711</SaRechNr></Rechnung>"));
    // The existing invoice still goes through all four editor calls.
    EXPECT_EQ(m_editor.calls.size(), 4);
}

TEST_F(KorbAktionenTest, ANewInvoiceIsRefusedForAnArchivedNumberABadNameOrAMissingTemplate)
{
    archive(QStringLiteral("R2024-0099"), QStringLiteral("R2024-0099.xml"));
    // The warning for a refused name, with %1 filled by the number plus ".xml".
    const QString bad =
        QStringLiteral("\"%1\" kann nicht als Dateiname verwendet werden.\n\nEin Dateiname darf weder \\ noch / "
                       "noch .. noch eines der Zeichen : * ? \" < > | enthalten und nicht mit einem Punkt oder "
                       "einem Leerzeichen enden.\n\n ");
    struct Case {
        const char* name;
        QString number;
        std::function<void()> before;
        QString info;
        QString warning;
    };
    const std::vector<Case> cases{
        {"archived", "R2024-0099", {}, "Rechnung R2024-0099 wurde bereits verarbeitet\n\n ", {}},
        {"up and out", "../boese", {}, {}, bad.arg("../boese.xml")},
        {"separator", "a/b", {}, {}, bad.arg("a/b.xml")},
        {"backslash", "a\\b", {}, {}, bad.arg("a\\b.xml")},
        {"refused character", "R?1", {}, {}, bad.arg("R?1.xml")},
        {"device name", "CON", {}, {}, bad.arg("CON.xml")},
        {"template missing",
         "5000",
         [this] { ASSERT_TRUE(QFile::remove(file("Stammdaten", "eingabe_vorlage.xml"))); },
         {},
         "Die Vorlage für neue Rechnungen fehlt:\n\nDatei " + file("Stammdaten", "eingabe_vorlage.xml")
             + " nicht gefunden.\n\n "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.infos.clear();
        m_host.warnings.clear();
        // Only the last case has a setup step. It removes the template, so every earlier case runs
        // with the template present.
        if (c.before)
            c.before();
        m_host.input = c.number;
        EXPECT_EQ(m_ops->NeueRechnung(), QString());
        EXPECT_EQ(m_host.infos, c.info.isEmpty() ? QStringList() : QStringList{c.info});
        EXPECT_EQ(m_host.warnings, c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
        EXPECT_TRUE(list("eingabe").isEmpty());
        // No file escaped up and out of the input directory.
        EXPECT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/boese.xml")));
        EXPECT_TRUE(m_editor.calls.isEmpty());
    }
}

TEST_F(KorbAktionenTest, ClosingTheEditorWithDeleteOnCloseDeletesTheInvoiceAfterTheQuestion)
{
    // The editor reports delete-on-close, and the queued yes confirms the deletion.
    m_editor.deleteOnClose = true;
    m_host.input = QStringLiteral("99999");
    m_host.answers = {true};
    m_ops->NeueRechnung();
    EXPECT_EQ(m_host.questions, QStringList{"[Ja/Abbrechen] Rechnung 99999.xml endgültig löschen?"});
    EXPECT_TRUE(list("eingabe").isEmpty());

    // "Rechnung bearbeiten" logs its steps and asks the same.
    invoice("eingabe", QStringLiteral("A.xml"), QStringLiteral("A"));
    // This time the answer is no, so the invoice stays.
    m_host.answers = {false};
    m_editor.calls.clear();
    m_ops->Bearbeiten(QStringLiteral("A.xml"));
    EXPECT_EQ(m_host.logs, (QStringList{"Rechnung bearbeiten-Prepare", "Rechnung bearbeiten-SetRechnungsFile",
                                        "Rechnung bearbeiten-Prepared"}));
    // Editing leaves out the new-invoice preparation call.
    EXPECT_EQ(m_editor.calls,
              (QStringList{"LoadRechnung " + file("eingabe", "A.xml"), "SetEditierbar 1", "ShowModal"}));
    EXPECT_EQ(m_host.questions.last(), QStringLiteral("[Ja/Abbrechen] Rechnung A.xml endgültig löschen?"));
    EXPECT_EQ(list("eingabe"), QStringList{"A.xml"});

    // A file gone since the listing is named; the editor is not shown.
    EXPECT_EQ(testing::errorMessage([&] { m_ops->Bearbeiten(QStringLiteral("weg.xml")); }),
              "Datei " + file("eingabe", "weg.xml") + " nicht gefunden.");
}

TEST_F(KorbAktionenTest, RenamingRewritesTheNumberAndIsRefusedWhereverTheNameIsTaken)
{
    invoice("eingabe", QStringLiteral("A.xml"), QStringLiteral("A"));
    m_host.input = QStringLiteral("B");
    EXPECT_TRUE(m_ops->Umbenennen(QStringLiteral("A.xml")));
    ASSERT_EQ(m_host.frames.size(), 1);
    EXPECT_EQ(m_host.frames.first().Caption, QStringLiteral("Rechnung umbenennen"));
    EXPECT_EQ(m_host.frames.first().Lines,
              (QStringList{"Geben Sie nun den neuen Namen der Rechnungsdatei ein", " ", " "}));
    EXPECT_EQ(m_host.frames.first().Label, QStringLiteral("Rechnung:"));
    // The dialog starts with the current file name.
    EXPECT_EQ(m_host.frames.first().Value, QStringLiteral("A.xml"));
    EXPECT_EQ(list("eingabe"), QStringList{"B.xml"});
    const QByteArray renamed = testing::fileBytes(file("eingabe", "B.xml"));
    // The number inside the file is rewritten to the new base name.
    EXPECT_TRUE(renamed.contains("<SaRechNr>B</SaRechNr>"));
    EXPECT_FALSE(renamed.contains("<SaRechNr>A</SaRechNr>"));

    struct Case {
        const char* where;
        const char* taken;
    };
    // The name is taken in export, import, archive, or the input basket itself. The last case
    // differs only in letter case and is still refused.
    const Case cases[] = {{"export", "C.xml"}, {"import", "C.xml"}, {"ArchivR", "C.xml"}, {"eingabe", "C.xml"},
                          {"export", "c.XML"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + "/" + c.taken);
        m_host.warnings.clear();
        // The blocking file is removed after each case, so each case sees only its own.
        testing::putFile(file(c.where, QLatin1String(c.taken)), "besetzt");
        m_host.input = QStringLiteral("C");
        EXPECT_FALSE(m_ops->Umbenennen(QStringLiteral("B.xml")));
        EXPECT_EQ(m_host.warnings,
                  QStringList{"B.xml kann nicht umbenannt werden, Dateiname: C.xml wurde bereits verwendet!\n\n "});
        // The invoice is untouched and keeps its rewritten content.
        EXPECT_EQ(testing::fileBytes(file("eingabe", "B.xml")), renamed);
        EXPECT_EQ(testing::fileBytes(file(c.where, QLatin1String(c.taken))), QByteArray("besetzt"));
        ASSERT_TRUE(QFile::remove(file(c.where, QLatin1String(c.taken))));
    }

    // Nothing happens on Abbrechen, on the same or an empty name, or on a
    // name with a path in it.
    for (const std::optional<QString>& input :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("B.xml")),
          std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("../B"))}) {
        m_host.input = input;
        EXPECT_FALSE(m_ops->Umbenennen(QStringLiteral("B.xml")));
        EXPECT_EQ(list("eingabe"), QStringList{"B.xml"});
    }
    // The last input, a name with a path, leads to the invalid-file-name warning.
    EXPECT_TRUE(m_host.warnings.last().startsWith(QStringLiteral("\"../B.xml\" kann nicht als Dateiname")));
}

TEST_F(KorbAktionenTest, ReplaceRechNrRewritesOnlyTheFirstElementOfTheOldNumber)
{
    const QString f = file("eingabe", "X.xml");
    testing::putFile(f, "<R><SaRechNr>X</SaRechNr><SaRechNr>X</SaRechNr><Name1>Müller</Name1></R>");
    // The names are file names: "X.XML" matches the element text "X" regardless of case and
    // extension. Only the first element changes, and the UTF-8 bytes elsewhere in the file
    // survive.
    EXPECT_TRUE(TKorbAktionen::ReplaceRechNr(f, QStringLiteral("X.XML"), QStringLiteral("Y.xml")));
    EXPECT_EQ(testing::fileBytes(f),
              QByteArray("<R><SaRechNr>Y</SaRechNr><SaRechNr>X</SaRechNr><Name1>M\xc3\xbcller</Name1></R>"));
    // An old number not found in the file returns false.
    EXPECT_FALSE(TKorbAktionen::ReplaceRechNr(f, QStringLiteral("Z.xml"), QStringLiteral("W.xml")));
}

TEST_F(KorbAktionenTest, CopyingGivesTheCopyItsOwnNumberAndNeverReplacesAnEarlierCopy)
{
    invoice("eingabe", QStringLiteral("A.xml"), QStringLiteral("A"));
    // The copy gets the prefix "SIK_", and the number inside matches its new name.
    EXPECT_TRUE(m_ops->Kopieren(QStringLiteral("A.xml")));
    EXPECT_EQ(list("eingabe"), (QStringList{"A.xml", "SIK_A.xml"}));
    EXPECT_TRUE(testing::fileBytes(file("eingabe", "SIK_A.xml")).contains("<SaRechNr>SIK_A</SaRechNr>"));
    EXPECT_TRUE(testing::fileBytes(file("eingabe", "A.xml")).contains("<SaRechNr>A</SaRechNr>"));

    // An existing copy blocks a new one and keeps its content.
    testing::putFile(file("eingabe", "SIK_A.xml"), "frueher");
    EXPECT_FALSE(m_ops->Kopieren(QStringLiteral("A.xml")));
    EXPECT_EQ(m_host.warnings, QStringList{"Datei: " + file("eingabe", "SIK_A.xml")
                                           + " existiert bereits!\n\nKopie kann nicht erstellt werden."});
    EXPECT_EQ(testing::fileBytes(file("eingabe", "SIK_A.xml")), QByteArray("frueher"));
}

TEST_F(KorbAktionenTest, CorrectingMovesAFaultyInvoiceIntoTheInputBasketWithoutItsMark)
{
    // The mark "FEHLER" is dropped from the name on the move.
    invoice("import", QStringLiteral("FEHLERA.xml"), QStringLiteral("A"));
    m_host.answers = {true};
    // The result is the number of invoices moved.
    EXPECT_EQ(m_ops->Korrigieren({QStringLiteral("FEHLERA.xml")}), 1);
    EXPECT_EQ(m_host.questions, QStringList{"[Ja/Abbrechen] Rechnung A.xml zur Korrektur in Eingabebereich verschieben?"});
    EXPECT_EQ(list("eingabe"), QStringList{"A.xml"});
    EXPECT_FALSE(list("import").contains(QStringLiteral("FEHLERA.xml")));
    EXPECT_EQ(m_host.tabs, QStringList{"tsEingabe"});

    // A.xml already in the input basket: nothing moves, nothing is replaced.
    invoice("import", QStringLiteral("FEHLERA.xml"), QStringLiteral("A-neu"));
    const QByteArray waiting = testing::fileBytes(file("import", "FEHLERA.xml"));
    const QByteArray there = testing::fileBytes(file("eingabe", "A.xml"));
    m_host.answers = {true};
    // Nothing moved, and the tab list is unchanged, so no tab is shown.
    EXPECT_EQ(m_ops->Korrigieren({QStringLiteral("FEHLERA.xml")}), 0);
    EXPECT_EQ(testing::fileBytes(file("import", "FEHLERA.xml")), waiting);
    EXPECT_EQ(testing::fileBytes(file("eingabe", "A.xml")), there);
    EXPECT_EQ(m_host.tabs, QStringList{"tsEingabe"});

    // Several: one question for all; a numbered mark goes as a whole.
    invoice("import", QStringLiteral("FEHLER(2)B.xml"), QStringLiteral("B"));
    invoice("import", QStringLiteral("fehlerC.xml"), QStringLiteral("C"));
    m_host.answers = {true};
    EXPECT_EQ(m_ops->Korrigieren({QStringLiteral("FEHLER(2)B.xml"), QStringLiteral("fehlerC.xml")}), 2);
    EXPECT_EQ(m_host.questions.last(),
              QStringLiteral("[Ja/Abbrechen] alle markierten Rechnungen zur Korrektur in Eingabebereich verschieben?"));
    EXPECT_EQ(list("eingabe"), (QStringList{"A.xml", "B.xml", "C.xml"}));
}

TEST_F(KorbAktionenTest, CancellingTheFirstConfirmationHandlesNoItem)
{
    invoice("eingabe", QStringLiteral("A.xml"), QStringLiteral("A"));
    invoice("eingabe", QStringLiteral("B.xml"), QStringLiteral("B"));
    invoice("import", QStringLiteral("FEHLERC.xml"), QStringLiteral("C"));
    invoice("import", QStringLiteral("D.xml"), QStringLiteral("D"));
    const QStringList eingabe = list("eingabe");
    const QStringList import = list("import");
    const QStringList inEingabe{"A.xml", "B.xml"};
    const QStringList inImport{"FEHLERC.xml", "D.xml"};
    struct Case {
        const char* name;
        std::function<int()> run;
        QString question;
    };
    // In every case the single first question is declined, and the result must be zero with no
    // file moved.
    const std::vector<Case> cases{
        {"löschen Eingabe", [&] { return m_ops->Loeschen(TKorb::Eingabe, inEingabe); },
         "alle markierten Rechnungen endgültig löschen?"},
        {"löschen Eingangskorb", [&] { return m_ops->Loeschen(TKorb::Eingangskorb, inImport); },
         "alle markierten Rechnungen endgültig löschen?"},
        {"löschen eine", [&] { return m_ops->Loeschen(TKorb::Eingangskorb, {QStringLiteral("FEHLERC.xml")}); },
         "Rechnung C.xml endgültig löschen?"},
        {"ablegen", [&] { return m_ops->InEingangskorb(inEingabe); },
         "alle markierten Rechnungen in Eingangskorb ablegen?"},
        {"ablegen eine", [&] { return m_ops->InEingangskorb({QStringLiteral("A.xml")}); },
         "Rechnung A.xml in Eingangskorb ablegen?"},
        {"korrigieren", [&] { return m_ops->Korrigieren(inImport); },
         "alle markierten Rechnungen zur Korrektur in Eingabebereich verschieben?"},
        {"archivieren", [&] { return int(m_ops->InArchiv(QStringLiteral("A.xml"))); },
         "Rechnung A.xml in das Archiv verschieben?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.questions.clear();
        m_host.answers = {false};
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(m_host.questions, QStringList{"[Ja/Abbrechen] " + c.question});
        EXPECT_EQ(list("eingabe"), eingabe);
        EXPECT_EQ(list("import"), import);
        EXPECT_TRUE(m_host.tabs.isEmpty());
    }
    EXPECT_EQ(m_session->Archive().Rechnungen().rowCount(), 0);
}

TEST_F(KorbAktionenTest, DeletingAndMovingNameTheFilesThatVanishedAndNeverReplaceOne)
{
    invoice("eingabe", QStringLiteral("A.xml"), QStringLiteral("A"));
    invoice("eingabe", QStringLiteral("B.xml"), QStringLiteral("B"));
    testing::putFile(file("import", "B.xml"), "schon da");
    m_host.answers = {true};
    // A moves, B is refused because import already has a B.xml, and weg.xml is missing. The result
    // is 1.
    EXPECT_EQ(m_ops->InEingangskorb({QStringLiteral("A.xml"), QStringLiteral("B.xml"), QStringLiteral("weg.xml")}), 1);
    EXPECT_EQ(list("eingabe"), QStringList{"B.xml"});
    EXPECT_TRUE(list("import").contains(QStringLiteral("A.xml")));
    EXPECT_EQ(testing::fileBytes(file("import", "B.xml")), QByteArray("schon da"));
    // One warning per failed name, in the order the names were given.
    EXPECT_EQ(m_host.warnings,
              (QStringList{"Datei " + file("eingabe", "B.xml")
                               + " konnte nicht kopiert werden!\n\nRechnung bleibt im Eingabebereich. Bitte überprüfen\n\n ",
                           "Datei " + file("eingabe", "weg.xml") + " nicht gefunden."}));
    EXPECT_EQ(m_host.tabs, QStringList{"tsEingangskorb"});

    m_host.warnings.clear();
    m_host.answers = {true};
    EXPECT_EQ(m_ops->Loeschen(TKorb::Eingangskorb, {QStringLiteral("A.xml"), QStringLiteral("weg.xml")}), 1);
    EXPECT_FALSE(list("import").contains(QStringLiteral("A.xml")));
    EXPECT_EQ(m_host.warnings, QStringList{"Datei " + file("import", "weg.xml") + " nicht gefunden."});
    // Both baskets are reread after these operations.
    EXPECT_TRUE(m_host.reread.contains(TKorb::Eingabe));
    EXPECT_TRUE(m_host.reread.contains(TKorb::Eingangskorb));
}

TEST_F(KorbAktionenTest, MovingIntoTheArchiveAddsARowWithTheNetAmountAndRefusesAnArchivedNumber)
{
    invoice("eingabe", QStringLiteral("R2024-0001.xml"), QStringLiteral("R2024-0001"));
    m_host.answers = {true};
    EXPECT_TRUE(m_ops->InArchiv(QStringLiteral("R2024-0001.xml")));
    EXPECT_TRUE(list("eingabe").isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file("ArchivR", "R2024-0001.xml")));
    const Table& rows = m_session->Archive().Rechnungen();
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.viewRow(0).text(TRechStore::kNummer), QStringLiteral("R2024-0001"));
    // The net amount and the date are read from the invoice file.
    EXPECT_DOUBLE_EQ(rows.viewRow(0).asFloat(TRechStore::kBetrag), 49.60);
    EXPECT_EQ(dates::formatDdMmYyyy(rows.viewRow(0).asDateTime(TRechStore::kDatum)), QStringLiteral("05.11.2024"));
    // Saved at once: a new session finds the row.
    TProgramSession again(m_home, std::make_unique<TMemorySecretStore>());
    again.Startup();
    EXPECT_TRUE(again.Archive().IsArchivedFile(QStringLiteral("R2024-0001.xml")));

    // A different file carries the same number.
    invoice("eingabe", QStringLiteral("Zweit.xml"), QStringLiteral("R2024-0001"));
    m_host.answers = {true};
    // The archive store throws, the file stays in the input basket, and that basket is reread.
    EXPECT_EQ(testing::errorMessage([&] { m_ops->InArchiv(QStringLiteral("Zweit.xml")); }),
              QStringLiteral("TRechStore Rechnung bereits vorhanden "));
    EXPECT_EQ(list("eingabe"), QStringList{"Zweit.xml"});
    EXPECT_EQ(m_host.reread.last(), TKorb::Eingabe);
}

TEST_F(KorbAktionenTest, ViewingTakesTheArchivedFileWhenTheArchiveNamesIt)
{
    invoice("import", QStringLiteral("X.xml"), QStringLiteral("X"));
    // X is not archived, so its file in import is opened.
    m_ops->Ansehen(QStringLiteral("X.xml"));
    archive(QStringLiteral("Y"), QStringLiteral("Y.xml"));
    invoice("import", QStringLiteral("y.XML"), QStringLiteral("Y"));
    // The archive holds Y.xml, so the import file "y.XML" opens the archived file instead; the
    // name match ignores case.
    m_ops->Ansehen(QStringLiteral("y.XML"));
    EXPECT_EQ(m_editor.calls, (QStringList{"LoadRechnung " + file("import", "X.xml"), "ShowModal",
                                           "LoadRechnung " + file("ArchivR", "Y.xml"), "ShowModal"}));
}

TEST_F(KorbAktionenTest, RemovingTheFaultyMarkNeverRenamesOntoAnotherInvoice)
{
    invoice("import", QStringLiteral("FEHLERA.xml"), QStringLiteral("A"));
    invoice("import", QStringLiteral("FEHLER(2)B.xml"), QStringLiteral("B"));
    invoice("import", QStringLiteral("B.xml"), QStringLiteral("B"));
    const QStringList before = list("import");
    // FEHLERA becomes A.xml. FEHLER(2)B would become B.xml, which exists, so it is refused with a
    // warning. The unmarked demo file is passed over without a warning.
    EXPECT_EQ(m_ops->FehlerEntfernen({QStringLiteral("FEHLERA.xml"), QStringLiteral("FEHLER(2)B.xml"),
                                      QStringLiteral("R2024-0001.xml")}),
              1);
    EXPECT_TRUE(list("import").contains(QStringLiteral("A.xml")));
    EXPECT_TRUE(list("import").contains(QStringLiteral("FEHLER(2)B.xml")));
    // Renames neither add nor lose files.
    EXPECT_EQ(list("import").size(), before.size());
    EXPECT_EQ(m_host.warnings, QStringList{
                                   "FEHLER(2)B.xml kann nicht umbenannt werden, Dateiname: B.xml wurde bereits verwendet!\n\n "});
}

TEST_F(KorbAktionenTest, SavingTakesEveryInvoiceAndAsksBeforeReplacingASave)
{
    invoice("eingabe", QStringLiteral("A.xml"), QStringLiteral("A"));
    invoice("eingabe", QStringLiteral("B.XML"), QStringLiteral("B"));
    invoice("eingabe", QStringLiteral("C.xml"), QStringLiteral("C"));
    testing::putFile(file("eingabe", "C.sik"), "alte Sicherung");
    // The question quotes the old save's modification time in this format.
    const QString when = dates::formatDateAndTime(dates::fromDateTime(QFileInfo(file("eingabe", "C.sik")).lastModified()));
    m_host.answers = {false};
    EXPECT_EQ(m_ops->Dateien(TKorb::Eingabe), (QStringList{"A.xml", "B.XML", "C.xml"}));
    // A and B are saved. C already has a save and the answer is no, so it is skipped, giving 2.
    EXPECT_EQ(m_ops->Sichern(), 2);
    EXPECT_EQ(m_host.questions,
              QStringList{"[Ja/Nein] Zwischensicherung der Rechnung C.xml vom " + when + " \nüberschreiben?"});
    // A save replaces the extension with ".sik", so "B.XML" becomes "B.sik".
    EXPECT_EQ(m_ops->Dateien(TKorb::Sicherungen), (QStringList{"A.sik", "B.sik", "C.sik"}));
    EXPECT_EQ(testing::fileBytes(file("eingabe", "A.sik")), testing::fileBytes(file("eingabe", "A.xml")));
    EXPECT_EQ(testing::fileBytes(file("eingabe", "C.sik")), QByteArray("alte Sicherung"));
    EXPECT_EQ(m_host.reread.last(), TKorb::Sicherungen);

    // Every invoice is asked about now that each has a save; Yes replaces.
    testing::putFile(file("eingabe", "A.xml"), "A geändert");
    m_host.questions.clear();
    // Answers in name order: yes for A, no for B, yes for C.
    m_host.answers = {true, false, true};
    EXPECT_EQ(m_ops->Sichern(), 2);
    EXPECT_EQ(m_host.questions.size(), 3);
    EXPECT_EQ(testing::fileBytes(file("eingabe", "A.sik")), QByteArray("A geändert"));
    EXPECT_EQ(testing::fileBytes(file("eingabe", "C.sik")), testing::fileBytes(file("eingabe", "C.xml")));
}

TEST_F(KorbAktionenTest, RestoringAndDeletingSavesTakeTheSelectedOneOrAll)
{
    invoice("eingabe", QStringLiteral("A.xml"), QStringLiteral("A"));
    invoice("eingabe", QStringLiteral("B.xml"), QStringLiteral("B"));
    EXPECT_EQ(m_ops->Sichern(), 2);
    const QByteArray a = testing::fileBytes(file("eingabe", "A.xml"));
    testing::putFile(file("eingabe", "A.xml"), "A verdorben");
    // B now exists only as its save.
    ASSERT_TRUE(QFile::remove(file("eingabe", "B.xml")));

    // One save: asked, restored on Yes.
    m_host.answers = {true};
    EXPECT_EQ(m_ops->Wiederherstellen(QStringLiteral("A.sik")), 1);
    ASSERT_EQ(m_host.questions.size(), 1);
    EXPECT_TRUE(m_host.questions.first().startsWith(QStringLiteral("[Ja/Nein] Rechnung mit Sicherung A.sik vom ")));
    EXPECT_TRUE(m_host.questions.first().endsWith(QStringLiteral(" \nüberschreiben?")));
    EXPECT_EQ(testing::fileBytes(file("eingabe", "A.xml")), a);

    // All saves: the missing invoice comes back without a question, No
    // keeps the other.
    testing::putFile(file("eingabe", "A.xml"), "A verdorben");
    m_host.answers = {false};
    // nullopt restores every save. The missing B comes back without a question, and the no for A
    // keeps it, so the result is 1.
    EXPECT_EQ(m_ops->Wiederherstellen(std::nullopt), 1);
    EXPECT_EQ(m_host.questions.size(), 2);
    EXPECT_EQ(testing::fileBytes(file("eingabe", "A.xml")), QByteArray("A verdorben"));
    EXPECT_TRUE(QFileInfo::exists(file("eingabe", "B.xml")));

    m_host.answers = {false};
    EXPECT_EQ(m_ops->SicherungenLoeschen(QStringLiteral("A.sik")), 0);
    EXPECT_EQ(m_host.questions.last(), QStringLiteral("[Ja/Nein] Sicherung A.sik löschen?"));
    m_host.answers = {true};
    // One question covers all saves, and both are deleted.
    EXPECT_EQ(m_ops->SicherungenLoeschen(std::nullopt), 2);
    EXPECT_EQ(m_host.questions.last(), QStringLiteral("[Ja/Nein] Alle Sicherungen löschen?"));
    EXPECT_EQ(list("eingabe"), (QStringList{"A.xml", "B.xml"}));
}

} // namespace
} // namespace norvex
