// The rules of the archive views without a window: a copy of the demo
// program directory with an invoice archive and an order store of its own,
// a host that records what it was told and plays the window's tab change.

#include "main/archive/ArchivAnsicht.h"

#include "core/Dates.h"
#include "core/Table.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "store/AuftragStore.h"
#include "store/RechStore.h"
#include "support/ArchivFixture.h"
#include "support/RecordingEditor.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace norvex {
namespace {

const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

class RecordingHost : public TArchivHost {
public:
    QStringList infos, questions, tabs;
    std::deque<bool> answers;
    std::function<void(const QString&)> onTab; // the window's tab change

    void Information(const QString& text) override { infos << text; }
    bool FrageJaAbbruch(const QString& text) override
    {
        questions << text;
        if (answers.empty()) {
            ADD_FAILURE() << "unerwartete Frage: " << text.toStdString();
            return false;
        }
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void ZeigeTab(const QString& tabName) override
    {
        tabs << tabName;
        if (onTab)
            onTab(tabName);
    }
};

DateTimeValue tag(int y, int m, int d)
{
    return dates::fromDate(QDate(y, m, d));
}

TArchivFilter maerz(TStatusFilter status = TStatusFilter::NurOffen)
{
    TArchivFilter f;
    f.Filtern = true;
    f.Ab = tag(2024, 3, 1);
    f.Bis = tag(2024, 3, 31);
    f.Status = status;
    return f;
}

class ArchivAnsichtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        testing::copyTree(kDemo, m_home);
        testing::schreibeArchive(m_home);
        m_session = std::make_unique<TProgramSession>(m_home, std::make_unique<TMemorySecretStore>());
        m_session->Startup();
        m_ansicht = std::make_unique<TArchivAnsicht>(*m_session, m_host, &m_editor);
    }

    Table& rechnungen() { return m_ansicht->Rechnungen(); }
    qint64 aktuelleId() { return rechnungen().asInt(TRechStore::kId); }
    // The R_IDs of the rows shown, in the view's order.
    QList<qint64> sichtbar()
    {
        QList<qint64> ids;
        for (int i = 0; i < rechnungen().rowCount(); ++i)
            ids << rechnungen().viewRow(i).asInt(TRechStore::kId);
        return ids;
    }
    QString pfad(const char* dir, const QString& name) const
    {
        return m_home + QLatin1Char('/') + QLatin1String(dir) + QLatin1Char('/') + name;
    }

    QTemporaryDir m_tmp;
    QString m_home;
    std::unique_ptr<TProgramSession> m_session;
    RecordingHost m_host;
    testing::RecordingEditor m_editor;
    std::unique_ptr<TArchivAnsicht> m_ansicht;
};

// ---------------------------------------------------------------- filter and search

TEST_F(ArchivAnsichtTest, FilterTextIsTheDateRangeAndWithStatusSupportTheStatus)
{
    struct Fall {
        TStatusFilter status;
        bool mitStatus;
        const char* text;
    } faelle[] = {
        {TStatusFilter::NurOffen, true, "r_datum >= '01.03.2024' and r_datum <= '31.03.2024' and r_status = 'offen' "},
        {TStatusFilter::NurErledigt, true,
         "r_datum >= '01.03.2024' and r_datum <= '31.03.2024' and r_status = 'erledigt' "},
        {TStatusFilter::Alle, true, "r_datum >= '01.03.2024' and r_datum <= '31.03.2024'"},
        {TStatusFilter::NurOffen, false, "r_datum >= '01.03.2024' and r_datum <= '31.03.2024'"},
    };
    for (const Fall& f : faelle)
        EXPECT_EQ(TArchivAnsicht::FilterText(maerz(f.status), f.mitStatus), QString::fromLatin1(f.text)) << f.text;
}

TEST_F(ArchivAnsichtTest, MarchWithNurOffenShowsTheOpenInvoicesOfMarchOnly)
{
    m_ansicht->ApplyArchivFilter(true, maerz(), true);
    EXPECT_EQ(sichtbar(), (QList<qint64>{2, 3, 5}));

    m_ansicht->ApplyArchivFilter(true, maerz(TStatusFilter::NurErledigt), true);
    EXPECT_EQ(sichtbar(), (QList<qint64>{4}));
    m_ansicht->ApplyArchivFilter(true, maerz(TStatusFilter::Alle), true);
    EXPECT_EQ(sichtbar(), (QList<qint64>{2, 3, 4, 5, 7}));
    // Without status support the status filter is not applied.
    m_ansicht->ApplyArchivFilter(true, maerz(), false);
    EXPECT_EQ(sichtbar(), (QList<qint64>{2, 3, 4, 5, 7}));

    // Leaving the tab, or "Filtern" unchecked, shows the whole archive.
    m_ansicht->ApplyArchivFilter(true, maerz(), true);
    m_ansicht->ApplyArchivFilter(false, maerz(), true);
    EXPECT_EQ(sichtbar().size(), 7);
    TArchivFilter aus = maerz();
    aus.Filtern = false;
    m_ansicht->ApplyArchivFilter(true, aus, true);
    EXPECT_EQ(sichtbar().size(), 7);
    // The duplicate check sees every row whatever the view shows.
    m_ansicht->ApplyArchivFilter(true, maerz(), true);
    EXPECT_THROW(m_session->Archive().CheckNotArchived(QStringLiteral("B-6")), Error);
}

TEST_F(ArchivAnsichtTest, SearchMovesToTheFirstNumberBeginningWithTheTextInAnyCase)
{
    struct Fall {
        bool filtern;
        const char* suchen;
        qint64 vorher;
        qint64 nachher;
    } faelle[] = {
        {false, "re", 6, 2},       // rE2024-7 before RE2024-1 and re-5
        {false, "RE2024-1", 6, 3},
        {false, "Re-", 1, 5},
        {false, "zz", 6, 6},       // nothing matches: the current row stays
        {true, "x", 5, 5},         // X-100 is not shown in March
        {true, "A", 2, 2},         // A-4 is done, "nur offen" hides it
        {true, "RE", 5, 2},
    };
    for (const Fall& f : faelle) {
        m_ansicht->ApplyArchivFilter(true, maerz(), true);
        TArchivFilter filter = maerz();
        filter.Filtern = f.filtern;
        m_ansicht->ApplyArchivFilter(true, filter, true);
        ASSERT_TRUE(rechnungen().locate(TRechStore::kId, {f.vorher}));
        filter.Suchen = QString::fromLatin1(f.suchen);
        m_ansicht->ApplyArchivFilter(true, filter, true);
        EXPECT_EQ(aktuelleId(), f.nachher) << f.suchen;
    }
}

TEST_F(ArchivAnsichtTest, DruckTitelNamesBothDatesWhenFiltered)
{
    TArchivFilter f;
    f.Filtern = true;
    f.Ab = tag(2024, 1, 1);
    f.Bis = tag(2024, 3, 31);
    EXPECT_EQ(TArchivAnsicht::DruckTitel(f), QStringLiteral("archivierte Rechnungen 01.01.2024 .. 31.03.2024"));
    f.Filtern = false;
    EXPECT_EQ(TArchivAnsicht::DruckTitel(f), QStringLiteral("Alle archivierten Rechnungen"));
}

// ---------------------------------------------------------------- status

TEST_F(ArchivAnsichtTest, StatusChangeAsksOnceAndSetsEveryMarkedRow)
{
    m_ansicht->ApplyArchivFilter(true, maerz(), true);
    QList<quint64> markiert;
    for (const qint64 id : {2, 5}) {
        ASSERT_TRUE(rechnungen().locate(TRechStore::kId, {id}));
        markiert << rechnungen().bookmark();
    }
    ASSERT_TRUE(rechnungen().locate(TRechStore::kId, {3}));

    EXPECT_EQ(m_ansicht->StatusSetzen({}, TArchivAnsicht::kErledigt), 0);
    EXPECT_EQ(m_host.infos, QStringList{QStringLiteral("Sie haben keine Rechnungen markiert.")});
    EXPECT_TRUE(m_host.questions.isEmpty());

    m_host.answers = {false, true};
    EXPECT_EQ(m_ansicht->StatusSetzen(markiert, TArchivAnsicht::kErledigt), 0);
    EXPECT_EQ(sichtbar(), (QList<qint64>{2, 3, 5}));
    EXPECT_EQ(m_ansicht->StatusSetzen(markiert, TArchivAnsicht::kErledigt), 2);
    EXPECT_EQ(m_host.questions.last(),
              QStringLiteral("Möchten Sie 2 markierte Rechnungen\nauf Status <erledigt> setzen?\n "));
    // Both leave the view of the open ones; the current row stays.
    EXPECT_EQ(sichtbar(), (QList<qint64>{3}));
    EXPECT_EQ(aktuelleId(), 3);
    m_ansicht->ApplyArchivFilter(true, maerz(TStatusFilter::NurErledigt), true);
    EXPECT_EQ(sichtbar(), (QList<qint64>{2, 4, 5}));
}

// ---------------------------------------------------------------- jumps

TEST_F(ArchivAnsichtTest, GeheZuAuftragFromTheIncomingBasket)
{
    Table& orders = m_session->Orders().Auftraege();
    struct Fall {
        const char* datei;
        const char* info; // nullptr: none
        qint64 auftrag;   // 0: no jump
    } faelle[] = {
        {"Z-9.xml", "Rechnung nicht im Rechnungsarchiv ", 0},
        {"x-100.XML", "inkonsistent", 0},
        {"RE2024-1.xml", nullptr, 0}, // archived by hand: no order
        {"re-5.xml", nullptr, 3},
    };
    for (const Fall& f : faelle) {
        m_host.infos.clear();
        m_host.tabs.clear();
        ASSERT_TRUE(orders.first());
        EXPECT_EQ(m_ansicht->GeheZuAuftrag(QString::fromLatin1(f.datei)), f.auftrag != 0) << f.datei;
        EXPECT_EQ(m_host.infos, f.info ? QStringList{QString::fromUtf8(f.info)} : QStringList()) << f.datei;
        EXPECT_EQ(m_host.tabs, f.auftrag ? QStringList{TArchivAnsicht::kTabAuftraege} : QStringList()) << f.datei;
        EXPECT_EQ(orders.asInt(QStringLiteral("A_ID")), f.auftrag ? f.auftrag : 1) << f.datei;
    }
    // On the archive grid: the current row's order.
    ASSERT_TRUE(rechnungen().locate(TRechStore::kId, {6}));
    EXPECT_TRUE(m_ansicht->GeheZuAuftrag());
    EXPECT_EQ(orders.asInt(QStringLiteral("A_ID")), 2);
}

TEST_F(ArchivAnsichtTest, GeheZuRechnungShowsTheInvoiceUnfilteredUntilAFilterControlIsUsed)
{
    // The user filtered March's open invoices and went to the order archive.
    m_ansicht->ApplyArchivFilter(true, maerz(), true);
    m_ansicht->ApplyArchivFilter(false, maerz(), true);
    // The window rebuilds the filter on every change of tab.
    m_host.onTab = [this](const QString& tab) {
        m_ansicht->ApplyArchivFilter(tab == TArchivAnsicht::kTabRechnung, maerz(), true);
    };

    EXPECT_FALSE(m_ansicht->GeheZuRechnung(4)); // its handle names no invoice
    EXPECT_FALSE(m_ansicht->GeheZuRechnung(-1));
    EXPECT_TRUE(m_host.tabs.isEmpty());

    // Order 1 carried X-100 of February, which the filter would hide.
    EXPECT_TRUE(m_ansicht->GeheZuRechnung(1));
    EXPECT_EQ(m_host.tabs, QStringList{TArchivAnsicht::kTabRechnung});
    EXPECT_FALSE(rechnungen().isFiltered());
    EXPECT_EQ(aktuelleId(), 1);

    // The next use of a filter control rebuilds it.
    m_ansicht->ApplyArchivFilter(true, maerz(), true);
    EXPECT_EQ(sichtbar(), (QList<qint64>{2, 3, 5}));
}

// ---------------------------------------------------------------- invoice operations on the grid

TEST_F(ArchivAnsichtTest, GridOperationsOnTheCurrentArchiveRow)
{
    // "Rechnung ansehen": the archived file, without conversion.
    ASSERT_TRUE(rechnungen().locate(TRechStore::kId, {2}));
    m_ansicht->Ansehen();
    ASSERT_EQ(m_editor.calls.size(), 2);
    EXPECT_EQ(m_editor.calls.last(), QStringLiteral("ShowModal"));
    EXPECT_EQ(QFileInfo(m_editor.loaded).canonicalFilePath(),
              QFileInfo(pfad("ArchivR", QStringLiteral("rE2024-7.xml"))).canonicalFilePath());

    // "Rechnung korrigieren": the invoice returns to the incoming basket.
    EXPECT_TRUE(m_ansicht->Korrigieren());
    EXPECT_FALSE(m_session->Archive().IsArchivedFile(QStringLiteral("rE2024-7.xml")));
    EXPECT_TRUE(QFileInfo::exists(pfad("import", QStringLiteral("rE2024-7.xml"))));

    // "Rechnung löschen": the row goes, the copy in the incoming basket too;
    // the archived file stays.
    ASSERT_TRUE(rechnungen().locate(TRechStore::kId, {6}));
    EXPECT_TRUE(m_ansicht->Loeschen());
    EXPECT_FALSE(m_session->Archive().IsArchivedFile(QStringLiteral("B-6.xml")));
    EXPECT_FALSE(QFileInfo::exists(pfad("import", QStringLiteral("B-6.xml"))));
    EXPECT_TRUE(QFileInfo::exists(pfad("ArchivR", QStringLiteral("B-6.xml"))));

    // A file of that name that lay in the incoming basket before stays.
    testing::putFile(pfad("import", QStringLiteral("A-4.xml")), testing::fileBytes(pfad("ArchivR", QStringLiteral("A-4.xml"))));
    ASSERT_TRUE(rechnungen().locate(TRechStore::kId, {4}));
    EXPECT_TRUE(m_ansicht->Loeschen());
    EXPECT_TRUE(QFileInfo::exists(pfad("import", QStringLiteral("A-4.xml"))));
    EXPECT_EQ(rechnungen().totalRowCount(), 4);
}

} // namespace
} // namespace norvex
