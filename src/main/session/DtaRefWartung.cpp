/*
 * Implements the transfer-number maintenance operations on a session. Each one first checks that
 * start-up finished, then calls into the order store or the cost-bearer store, and wraps the
 * outcome in a message for the caller to show.
 */
#include "main/session/DtaRefWartung.h"

#include "kt/SGBKTStore.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "store/AuftragStore.h"

namespace norvex {

namespace {

TMeldung info(const QString& text)
{
    return {TMeldung::Art::Info, text};
}

TMeldung warnung(const QString& text)
{
    return {TMeldung::Art::Warnung, text};
}

// One shared warning, returned by every operation before start-up.
const TMeldung kNichtGestartet = warnung(QStringLiteral("Startup nicht beendet."));

} // namespace

TDtaRefWartung::TDtaRefWartung(TProgramSession& session)
    : m_session(session)
{
}

bool TDtaRefWartung::started() const
{
    return m_session.Started();
}

TMeldung TDtaRefWartung::Suchen(const QString& entry) const
{
    if (!started())
        return kNichtGestartet;
    bool ok = false;
    qint64 number = entry.trimmed().toLongLong(&ok);
    // A non-number becomes -1 and is searched like any other reference.
    if (!ok)
        number = -1;
    const QString found = m_session.Orders().FindByDtaRef(number);
    // A long description is cut to its first 200 characters.
    return info(found.isEmpty() ? QStringLiteral("nicht gefunden") : found.left(200));
}

TMeldung TDtaRefWartung::DtaRef()
{
    if (!started())
        return kNichtGestartet;
    m_session.WriteDtaRefLog(m_session.Dirs().Logs, QStringLiteral("NONE"));
    return info(QStringLiteral("beendet"));
}

TMeldung TDtaRefWartung::MaxDtaRef()
{
    if (!started())
        return kNichtGestartet;
    return info(QString::number(m_session.KT().GetMaxDtaRef()));
}

TMeldung TDtaRefWartung::NormDtaRef(const QString& entry, const std::function<bool()>& saveSettings)
{
    if (!started())
        return kNichtGestartet;
    if (entry.trimmed().isEmpty())
        return warnung(QStringLiteral("Nummer angeben."));
    bool ok = false;
    qint64 minimum = entry.trimmed().toLongLong(&ok);
    // A non-number sets the minimum to 0.
    if (!ok)
        minimum = 0;
    m_session.SettingsFile().SetDtaRefMin(minimum);
    // Counters are raised only to a minimum that is also kept in the file.
    if (!saveSettings())
        return {};
    // Taken back from the settings as they now stand, so the store uses the value that was saved.
    m_session.KT().SetDtaRefMin(m_session.Settings().DTAREFMIN);
    m_session.KT().NormDtaRef();
    return info(QStringLiteral("fertig"));
}

TMeldung TDtaRefWartung::ResetDtaRef()
{
    if (!started())
        return kNichtGestartet;
    m_session.KT().ResetDtaRef();
    return info(QStringLiteral("fertig"));
}

TMeldung TDtaRefWartung::DBFunktion()
{
    if (!started())
        return kNichtGestartet;
    m_session.KT().AddDtaRefField();
    m_session.Orders().AddDtaRefField();
    // Nothing to show afterwards.
    return {};
}

} // namespace norvex
