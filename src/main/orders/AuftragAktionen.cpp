/*
 * Carries out the order commands of the baskets and the archive on a TAuftragAuswahl: deleting,
 * showing an order's files, printing cover sheets, sending e-mails and setting the sent and
 * encrypted marks. Each command first positions the order store on an id through finde (LocateID)
 * and then acts on the store's current record, so that order of calls matters. Results, warnings
 * and questions go through the TAuftragHost. Mails are sent by a TOrderMail from mailer, directly
 * or through the mail program, and basket sends call ReleaseMailer when they end, also when they
 * throw.
 */
#include "main/orders/AuftragAktionen.h"

#include "core/Error.h"
#include "core/Table.h"
#include "main/orders/OrderMail.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "print/BegleitzettelDruck.h"
#include "store/AuftragColumns.h"
#include "store/AuftragStore.h"

namespace norvex {

namespace {

const QString kEmail = QStringLiteral("Email");
const QString kNorvex = QStringLiteral("Norvex");

// Built on each call; its lines are joined with "\n\r", with an empty line before the question.
QString dakotaEmailWarnung()
{
    const QString lfcr = QStringLiteral("\n\r");
    return QStringLiteral("Hinweis!") + lfcr
           + QStringLiteral("Norvex ist für den Versand von Emails durch Dakota konfiguriert.") + lfcr
           + QStringLiteral("Das direkte Vesenden von Emails sollte daher nicht durchgeführt werden!") + lfcr + lfcr
           + QStringLiteral("Wollen Sie dennoch ausnahmsweise einen direkten Email-Versand durchführen?");
}

} // namespace

const QString TAuftragAktionen::NurImAusgangskorb = QStringLiteral("Diese Funktion ist nur im Ausgangskorb verfügbar.");

TAuftragAktionen::TAuftragAktionen(TProgramSession& session, TAuftragHost& host)
    : m_session(session)
    , m_host(host)
{
}

// The same list form serves one id and the whole basket.
QString TAuftragAktionen::BuildIdList(const QList<qint64>& ids)
{
    return begleitzettel::idList(ids);
}

// Picks the single order a command acts on: in the outgoing basket the first selected id, none
// when nothing is selected; in the archive the current record, which may itself be empty;
// elsewhere none.
std::optional<qint64> TAuftragAktionen::einer(const TAuftragAuswahl& auswahl) const
{
    switch (auswahl.Ort) {
    case TAuftragOrt::Ausgangskorb:
        if (!auswahl.Ausgewaehlt.isEmpty())
            return auswahl.Ausgewaehlt.first();
        return std::nullopt;
    case TAuftragOrt::Archiv:
        return auswahl.Aktuell;
    case TAuftragOrt::Andere:
        break;
    }
    return std::nullopt;
}

void TAuftragAktionen::OffeneMelden()
{
    m_session.Orders().AnnounceOpenOrders();
}

bool TAuftragAktionen::finde(qint64 id)
{
    return m_session.Orders().LocateID(id);
}

// ---------------------------------------------------------------- delete, files, cover sheets

bool TAuftragAktionen::Loeschen(const TAuftragAuswahl& auswahl)
{
    const std::optional<qint64> id = einer(auswahl);
    // finde must succeed first: remove() deletes the record the store is positioned on, which must
    // be the located id.
    if (!id || !finde(*id))
        return false;
    // The store's "delete" notice takes the item out of the basket.
    m_session.Orders().Auftraege().remove();
    m_host.Log(QStringLiteral("Auftrag %1 gelöscht.").arg(*id));
    return true;
}

void TAuftragAktionen::zeige(const TAuftragAuswahl& auswahl, const QString& suffix)
{
    const std::optional<qint64> id = einer(auswahl);
    if (!id || !finde(*id))
        return;
    // GetOrderPath reads the located order; an empty path is an Error naming the id and the
    // order's A_HANDLE text.
    const QString path = m_session.Orders().GetOrderPath();
    if (path.isEmpty())
        throw Error(QStringLiteral("Auftrag %1: kein gültiger Dateiname (%2)")
                        .arg(*id)
                        .arg(m_session.Orders().Auftraege().text(auftragspalte::A_HANDLE)));
    // The suffix picks the file: ".BGL" for the cover sheet, ".AUF.LOG" for the order file, none
    // for the payload.
    m_host.ZeigeDatei(path + suffix);
}

void TAuftragAktionen::BegleitzettelAnsehen(const TAuftragAuswahl& auswahl)
{
    zeige(auswahl, QStringLiteral(".BGL"));
}

void TAuftragAktionen::AuftragsdateiAnzeigen(const TAuftragAuswahl& auswahl)
{
    zeige(auswahl, QStringLiteral(".AUF.LOG"));
}

void TAuftragAktionen::NutzdatenAnzeigen(const TAuftragAuswahl& auswahl)
{
    zeige(auswahl, QString());
}

void TAuftragAktionen::BegleitzettelDrucken(const TAuftragAuswahl& auswahl)
{
    // In the archive with nothing selected only the current order is printed, with the flag true,
    // the value AlleBegleitzettelVorschau also passes.
    if (auswahl.Ort == TAuftragOrt::Archiv && auswahl.Ausgewaehlt.isEmpty()) {
        if (auswahl.Aktuell && finde(*auswahl.Aktuell))
            m_host.DruckeBegleitzettel(BuildIdList({*auswahl.Aktuell}), true);
        return;
    }
    if (auswahl.Ort == TAuftragOrt::Andere)
        return;
    // Otherwise, basket or archive, each selected id that is found is printed on its own with
    // false; ids no longer found are skipped without notice.
    for (const qint64 id : auswahl.Ausgewaehlt) {
        if (finde(id))
            m_host.DruckeBegleitzettel(BuildIdList({id}), false);
    }
}

void TAuftragAktionen::AlleBegleitzettelDrucken(const TAuftragAuswahl& auswahl)
{
    if (auswahl.Ort != TAuftragOrt::Ausgangskorb) {
        m_host.Information(NurImAusgangskorb);
        return;
    }
    // An empty list would print the current order instead of none.
    if (!auswahl.Alle.isEmpty())
        m_host.DruckeBegleitzettel(BuildIdList(auswahl.Alle), false);
}

void TAuftragAktionen::AlleBegleitzettelVorschau(const TAuftragAuswahl& auswahl)
{
    // The preview also works outside the basket while AusgangskorbSichtbar is set; printing all
    // requires the basket itself.
    if (auswahl.Ort != TAuftragOrt::Ausgangskorb && !auswahl.AusgangskorbSichtbar) {
        m_host.Information(NurImAusgangskorb);
        return;
    }
    if (!auswahl.Alle.isEmpty())
        m_host.DruckeBegleitzettel(BuildIdList(auswahl.Alle), true);
}

// ---------------------------------------------------------------- e-mail

bool TAuftragAktionen::mailProgramm() const
{
    return m_session.Settings().EMAIL_MAPI;
}

std::unique_ptr<TOrderMail> TAuftragAktionen::mailer()
{
    const TSettings& s = m_session.Settings();
    // The password only where it is used: SMTP with login.
    QString password;
    // Example: EMAIL_MAPI off and EMAIL_USER "  " trims to empty, so no password is read and an
    // empty one is passed.
    if (!s.EMAIL_MAPI && !s.EMAIL_USER.trimmed().isEmpty())
        password = m_session.SettingsFile().EmailPassword();
    return std::make_unique<TOrderMail>(m_session.Orders(), m_session.KT(),
                                        TOrderMail::FromSession(m_session, password),
                                        [this](int sent, int total, bool connected, const QString& text) {
                                            m_host.MailProgress(sent, total, connected, text);
                                        });
}

bool TAuftragAktionen::senden(TOrderMail& mail, qint64 id, int total, QString& reason)
{
    // reason starts empty and is filled only when a send is refused; callers report it only when
    // non-empty.
    reason.clear();
    if (!mailProgramm())
        return mail.Send(id, total, reason);
    if (!mail.SendByMailProgram(id, !m_session.Settings().OPT_NOEMAILDIALOG, reason))
        return false;
    // Whether it left is only the user's to know.
    if (!m_host.FrageJaNein(kEmail, QStringLiteral("Wurde die Email versandt?"))) {
        mail.NotSent();
        return false;
    }
    // The sent mark is set only after the user confirmed; a No calls NotSent instead and counts as
    // not sent.
    mail.MarkSent(id);
    return true;
}

bool TAuftragAktionen::unversandt(qint64 id)
{
    // True only when the id is found and its A_VERSANDT mark is empty; finde also leaves the store
    // on that order for the send that follows.
    return finde(id)
           && TAuftragSTore::IsMarkEmpty(m_session.Orders().Auftraege().current(), auftragspalte::A_VERSANDT);
}

bool TAuftragAktionen::EmailErzeugen(const TAuftragAuswahl& auswahl)
{
    // With DAKOTA_EMAIL set the user must confirm the warning first; No returns false before any
    // order is looked up.
    if (m_session.Settings().DAKOTA_EMAIL && !m_host.WarnungJaNein(kNorvex, dakotaEmailWarnung()))
        return false;
    // An order already sent gets no mail.
    const std::optional<qint64> id = einer(auswahl);
    if (!id || !unversandt(*id))
        return false;
    // basket decides both whether the mailer is released and how a failed send is reported below.
    const bool basket = auswahl.Ort == TAuftragOrt::Ausgangskorb;
    bool sent = false;
    QString reason;
    try {
        std::unique_ptr<TOrderMail> mail = mailer();
        sent = senden(*mail, *id, 1, reason);
    } catch (...) {
        if (basket)
            ReleaseMailer();
        throw;
    }
    if (basket)
        ReleaseMailer(); // on the grid the connection stays for the next one
    // A refusal reason is both logged and shown as a warning, in the basket and elsewhere.
    if (!reason.isEmpty()) {
        m_host.Log(reason);
        m_host.Warnung(reason);
    }
    // Outside the basket a send that did not go out is also reported through FrageJaNein; its
    // answer is not used.
    if (!sent && !basket)
        m_host.FrageJaNein(kEmail, QStringLiteral("Email nicht versandt."));
    return sent;
}

int TAuftragAktionen::AlleEmailsVersenden(const TAuftragAuswahl& auswahl)
{
    if (auswahl.Ort != TAuftragOrt::Ausgangskorb) {
        m_host.Information(NurImAusgangskorb);
        return 0;
    }
    // total counts every id in the basket, including orders skipped below as already sent, and is
    // passed to every send.
    const int total = int(auswahl.Alle.size());
    int sent = 0;
    QStringList refused;
    // finish releases the mailer and rereads the outgoing basket; it runs exactly once, on the
    // normal path or before an exception is passed on.
    auto finish = [&] {
        ReleaseMailer();
        m_host.AusgangskorbLesen();
    };
    try {
        std::unique_ptr<TOrderMail> mail = mailer();
        for (const qint64 id : auswahl.Alle) {
            // Orders already marked sent, or no longer found, are skipped without a reason.
            if (!unversandt(id))
                continue;
            QString reason;
            if (senden(*mail, id, total, reason)) {
                ++sent;
            } else if (!reason.isEmpty()) {
                m_host.Log(reason);
                refused << reason;
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (!refused.isEmpty())
        m_host.Warnung(refused.join(QLatin1Char('\n')));
    // Example: five orders, two already sent, one refused, two sent: returns 2 and warns once.
    return sent;
}

// ---------------------------------------------------------------- marks

int TAuftragAktionen::EmailVersandt(const TAuftragAuswahl& auswahl)
{
    QList<qint64> ids;
    // Basket: all selected ids; archive: only the current order; anywhere else no ids, so 0 is
    // returned.
    if (auswahl.Ort == TAuftragOrt::Ausgangskorb)
        ids = auswahl.Ausgewaehlt;
    else if (auswahl.Ort == TAuftragOrt::Archiv && auswahl.Aktuell)
        ids = {*auswahl.Aktuell};
    return markiere(ids, &TAuftragSTore::MarkSentNow);
}

int TAuftragAktionen::AlleEmailsVersandt(const TAuftragAuswahl& auswahl)
{
    if (auswahl.Ort != TAuftragOrt::Ausgangskorb)
        return 0;
    // Only a Yes marks the whole basket; No returns 0 with nothing changed.
    if (!m_host.FrageJaNein(QStringLiteral("Sicherheitsabfrage"), QStringLiteral("Alle Emails auf versandt setzen?")))
        return 0;
    return markiere(auswahl.Alle, &TAuftragSTore::MarkSentNow);
}

int TAuftragAktionen::EmailNichtVersandt(const TAuftragAuswahl& auswahl)
{
    QList<qint64> ids;
    if (auswahl.Ort == TAuftragOrt::Ausgangskorb) {
        ids = auswahl.Ausgewaehlt;
    } else if (auswahl.Ort == TAuftragOrt::Archiv) {
        // In the archive zero or one selected rows mean the current order; from two on the user
        // confirms the list first, and No returns 0 with nothing changed.
        if (auswahl.Ausgewaehlt.size() < 2) {
            if (auswahl.Aktuell)
                ids = {*auswahl.Aktuell};
        } else {
            if (!m_host.FrageJaNein(kNorvex, QStringLiteral("Liste mit %1 Einträgen bearbeiten?")
                                                 .arg(auswahl.Ausgewaehlt.size())))
                return 0;
            ids = auswahl.Ausgewaehlt;
        }
    }
    return markiere(ids, &TAuftragSTore::MarkNotSent);
}

// Positions the store on each id and calls the mark member on its current record; ids not found
// are skipped and not counted, so the result can be below ids.size().
int TAuftragAktionen::markiere(const QList<qint64>& ids, void (TAuftragSTore::*mark)())
{
    int marked = 0;
    for (const qint64 id : ids) {
        if (finde(id)) {
            (m_session.Orders().*mark)();
            ++marked;
        }
    }
    return marked;
}

bool TAuftragAktionen::Verschluesselt(const TAuftragAuswahl& auswahl)
{
    const std::optional<qint64> id = einer(auswahl);
    // True only when the one chosen order was found and marked.
    return id && markiere({*id}, &TAuftragSTore::MarkEncrypted) == 1;
}

bool TAuftragAktionen::NichtVerschluesselt(const TAuftragAuswahl& auswahl)
{
    const std::optional<qint64> id = einer(auswahl);
    // Same as Verschluesselt, clearing the mark instead.
    return id && markiere({*id}, &TAuftragSTore::ClearEncrypted) == 1;
}

} // namespace norvex
