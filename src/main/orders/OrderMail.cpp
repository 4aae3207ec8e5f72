/*
 * Sends one order at a time by e-mail, with its data file encrypted for the recipient. Send and
 * SendByMailProgram both start with prepare. prepare locates the order, which makes it the store's
 * current row; every helper then reads that row. It checks that the order is unsent and not
 * rebuilt, finds the address, encrypts, stages the files and rewrites the order file that goes
 * along. m_freshEnc holds an ".ENC" written by the current attempt, so that any later failure
 * removes it; it is cleared once the mail is out. The order is marked sent by Send after the SMTP
 * send, or by MarkSent after the mail program; NotSent removes the fresh file.
 */
#include "main/orders/OrderMail.h"

#include "core/AtomicFile.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Table.h"
#include "kt/SGBKTStore.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "store/AuftragColumns.h"
#include "store/AuftragStore.h"
#include "store/EmailData.h"
#include "transfer/MailCrypto.h"
#include "transfer/MailProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace norvex {

namespace {
using namespace auftragspalte;

// An address that can be delivered: not empty, with an "@", not under the
// reserved domain ".invalid" (the store's placeholder), not the import mark.
bool deliverable(const QString& address)
{
    const QString a = address.trimmed();
    return a.contains(QLatin1Char('@')) && !a.startsWith(QLatin1Char('?'))
           && !a.endsWith(QStringLiteral(".invalid"), Qt::CaseInsensitive)
           && !a.contains(QLatin1Char('\r')) && !a.contains(QLatin1Char('\n'));
}
} // namespace

// The key list lives behind m_keys and stays empty until the first order that needs encrypting
// loads it.
struct TOrderMail::Keys {
    TSchluesselliste list;
};

// Copies the settings one by one; TimeoutMs keeps its default of 1000. A blank key list or CA file
// leaves the field empty.
TOrderMail::Setup TOrderMail::FromSession(TProgramSession& session, const QString& password)
{
    const TSettings& s = session.Settings();
    Setup setup;
    setup.Server = s.EMAIL_SERVER;
    setup.Port = s.EmailPort();
    setup.User = s.EMAIL_USER;
    setup.Password = password;
    setup.Sender = s.EMAIL_SENDER;
    setup.Bcc = s.EMAIL_BCC;
    // A relative path names a file in the program directory.
    if (!s.EMAIL_KEYLIST.trimmed().isEmpty())
        setup.KeyList = QDir(session.Dirs().Programm).absoluteFilePath(s.EMAIL_KEYLIST.trimmed());
    // A relative "ca.pem" becomes "<Programm>/ca.pem"; absoluteFilePath returns an absolute path
    // unchanged.
    if (!s.EMAIL_CAFILE.trimmed().isEmpty())
        setup.CaFile = QDir(session.Dirs().Programm).absoluteFilePath(s.EMAIL_CAFILE.trimmed());
    setup.Tls = MailTlsAusText(s.EMAIL_TLS);
    return setup;
}

// The key holder is created empty here; encryptIfNeeded fills it on first use.
TOrderMail::TOrderMail(TAuftragSTore& orders, TSGBKTStore& kt, Setup setup, TMailProgress progress)
    : m_orders(orders), m_kt(kt), m_setup(std::move(setup)), m_progress(std::move(progress)),
      m_keys(std::make_unique<Keys>())
{
}

TOrderMail::~TOrderMail() = default;

// Walks the rows through viewRow in table order and keeps each one whose A_VERSANDT mark is empty.
QList<qint64> TOrderMail::UnsentIds() const
{
    QList<qint64> ids;
    Table& t = m_orders.Auftraege();
    for (int i = 0; i < t.rowCount(); ++i) {
        const RecordRef row = t.viewRow(i);
        if (TAuftragSTore::IsMarkEmpty(row, A_VERSANDT))
            ids << row.asInt(A_ID);
    }
    return ids;
}

// Reads the current row, so the caller must have located the order first. The stored address wins
// when it is deliverable; otherwise the cost-bearer directory is asked for today's address. When
// both fail, the reason quotes the IK and both addresses, and the result is empty.
QString TOrderMail::recipientAddress(QString& reason) const
{
    const RecordRef row = m_orders.Auftraege().current();
    const QString stored = row.text(A_EMPF_EMAIL).trimmed();
    if (deliverable(stored))
        return stored;
    // The row holds the placeholder (or the import mark): the recipient's
    // e-mail channel in the cost-bearer directory.
    const QString ik = row.text(A_EMPF_IK);
    const QString channel = m_kt.GetEmailAddr(ik, false, false, dates::now()).trimmed();
    if (deliverable(channel))
        return channel;
    reason = QStringLiteral("keine zustellbare Email-Adresse für Empfänger %1 (Auftrag: %2, Kostenträgerdatei: %3)")
                 .arg(ik, stored, channel);
    return {};
}

// An order already marked encrypted is not encrypted again; its ".ENC" only has to exist.
// Otherwise the data file is encrypted with the certificate valid now for the recipient's IK. Any
// norvex::Error from loading, lookup, encryption or writing becomes the reason.
bool TOrderMail::encryptIfNeeded(const QString& name, QString& reason)
{
    const RecordRef row = m_orders.Auftraege().current();
    const QString dataPath = m_orders.GetOrderPath();
    if (dataPath.isEmpty()) {
        reason = QStringLiteral("Auftrag %1: kein gültiger Dateiname").arg(name);
        return false;
    }
    const QString encPath = dataPath + QStringLiteral(".ENC");
    if (!TAuftragSTore::IsMarkEmpty(row, A_ENC)) {
        if (!QFileInfo(encPath).isFile()) {
            reason = QStringLiteral("als verschlüsselt markiert, aber %1 fehlt").arg(encPath);
            return false;
        }
        return true;
    }
    if (!QFileInfo(dataPath).isFile()) {
        reason = QStringLiteral("Nutzdatendatei %1 fehlt").arg(dataPath);
        return false;
    }
    try {
        // The flag is set only after a successful load, so a failed load is tried again for the
        // next order.
        if (!m_keyListLoaded) {
            if (m_setup.KeyList.trimmed().isEmpty())
                throw Error(QStringLiteral("keine Schlüsselliste eingestellt (EMAIL_KEYLIST)"));
            m_keys->list.Load(m_setup.KeyList);
            m_keyListLoaded = true;
        }
        const TAnnahmeZertifikat& cert =
            m_keys->list.Fuer(row.text(A_EMPF_IK), QDateTime::currentDateTimeUtc());
        // Only a file created by this attempt goes into m_freshEnc; an ".ENC" that was overwritten
        // stays when the send later fails.
        const bool existed = QFileInfo::exists(encPath);
        writeFileAtomically(encPath, EncryptForRecipient(readFile(dataPath), cert.Der));
        if (!existed)
            m_freshEnc = encPath;
    } catch (const Error& e) {
        reason = e.message();
        return false;
    }
    // Marked encrypted only once the mail has left (MarkSent).
    return true;
}

// Deletes the ".ENC" this attempt wrote, if any, and forgets it in either case.
void TOrderMail::forgetFreshEnc()
{
    if (!m_freshEnc.isEmpty())
        QFile::remove(m_freshEnc);
    m_freshEnc.clear();
}

// Clearing m_freshEnc first keeps a failure from deleting a file left over from an earlier
// attempt. The checks run from cheapest to costliest: sent, rebuilt, address, encryption. Only
// failures after encryption use withdraw, which also removes the fresh ".ENC".
bool TOrderMail::prepare(qint64 id, TMailMessage& message, QString& reason)
{
    reason.clear();
    m_freshEnc.clear();
    if (!m_orders.LocateID(id)) {
        reason = QStringLiteral("Auftrag %1 nicht gefunden").arg(id);
        return false;
    }
    const RecordRef row = m_orders.Auftraege().current();
    const QString name = row.text(A_TRANSFER) + QLatin1Char(' ') + row.text(A_HANDLE);
    auto refuse = [&](const QString& why) {
        reason = QStringLiteral("Auftrag %1 nicht versandt: %2").arg(name, why);
        return false;
    };
    if (!TAuftragSTore::IsMarkEmpty(row, A_VERSANDT))
        return refuse(QStringLiteral("bereits versandt"));
    if (TAuftragSTore::IsRebuilt(row))
        return refuse(TAuftragSTore::RebuiltReason);
    QString why;
    const QString address = recipientAddress(why);
    if (address.isEmpty())
        return refuse(why);
    if (!encryptIfNeeded(name, why))
        return refuse(why);
    // Whatever stops the mail from here on takes the fresh ".ENC" back.
    auto withdraw = [&](const QString& why) {
        forgetFreshEnc();
        return refuse(why);
    };

    TEmailData data;
    if (!m_orders.PrepareMail(data))
        return withdraw(QStringLiteral("die Dateien konnten nicht bereitgestellt werden"));
    if (!QFileInfo(data.DatenDatei).isFile() || !QFileInfo(data.AuftragDatei).isFile())
        return withdraw(QStringLiteral("Nutzdaten oder Auftragsdatei fehlen im Ausgangsverzeichnis"));
    // The order file sent along describes the encrypted file; the archive's
    // own order file stays as the job wrote it.
    try {
        // The staged order file is rewritten with the size of the staged data file, so the size it
        // states matches the attachment.
        const QByteArray record = readFile(data.AuftragDatei);
        writeFileAtomically(data.AuftragDatei,
                            OrderRecordForEncrypted(record, QFileInfo(data.DatenDatei).size()));
    } catch (const Error& e) {
        return withdraw(e.message());
    }
    // Reset so that no field of an earlier message survives.
    message = {};
    message.Absender = m_setup.Sender;
    message.Empfaenger = address;
    message.Bcc = m_setup.Bcc;
    message.Datum = QDateTime::currentDateTime();
    message.Text = QStringLiteral("Datenübertragung");
    message.Betreff = data.Betreff;
    message.Anhaenge = {data.AuftragDatei, data.DatenDatei};
    // Kept for the reasons Send and SendByMailProgram give after prepare returns.
    m_preparedName = name;
    return true;
}

// The mailer comes from GetMailer and is shared. CA file and TLS mode are set only before a new
// connection; an open connection keeps its own. A non-empty error after Send counts as failure,
// whatever else happened.
bool TOrderMail::Send(qint64 id, int total, QString& reason)
{
    TMailMessage message;
    if (!prepare(id, message, reason))
        return false;
    auto refuse = [&](const QString& why) {
        forgetFreshEnc();
        reason = QStringLiteral("Auftrag %1 nicht versandt: %2").arg(m_preparedName, why);
        return false;
    };
    TSmtpEmail& mailer =
        GetMailer(m_setup.Server, m_setup.Port, m_setup.User, m_progress, m_setup.TimeoutMs, m_setup.Password);
    if (!mailer.Connected()) {
        mailer.SetCaFile(m_setup.CaFile);
        mailer.SetTls(m_setup.Tls);
        QString error;
        mailer.Connect(error);
        if (!mailer.Connected())
            return refuse(error);
    }
    mailer.FTotal = total;
    QString error;
    mailer.Send(message, error);
    if (!error.isEmpty())
        return refuse(error);
    // From here the ".ENC" belongs to a mail that left and must stay.
    m_freshEnc.clear(); // it went out with the mail
    // Marking works on the current row, so the order is located again; if it is gone, the mail has
    // left but nothing is marked.
    if (!m_orders.LocateID(id)) {
        reason = QStringLiteral("Auftrag %1: nach dem Versand nicht mehr gefunden").arg(m_preparedName);
        return false;
    }
    markSentAndEncrypted();
    return true;
}

void TOrderMail::markSentAndEncrypted()
{
    // The encrypted mark is added only when missing, so an order marked before is not marked
    // twice.
    m_orders.MarkSentNow();
    if (TAuftragSTore::IsMarkEmpty(m_orders.Auftraege().current(), A_ENC))
        m_orders.MarkEncrypted();
}

// The order stays unmarked and m_freshEnc stays set until the caller answers with MarkSent or
// NotSent.
bool TOrderMail::SendByMailProgram(qint64 id, bool showDialog, QString& reason)
{
    TMailMessage message;
    if (!prepare(id, message, reason))
        return false;
    QString error;
    if (!SendThroughMailProgram(message, showDialog, error)) {
        forgetFreshEnc();
        reason = QStringLiteral("Auftrag %1 nicht versandt: %2").arg(m_preparedName, error);
        return false;
    }
    return true;
}

void TOrderMail::MarkSent(qint64 id)
{
    // Cleared before locating, so the ".ENC" stays even when the order is no longer found.
    m_freshEnc.clear();
    if (m_orders.LocateID(id))
        markSentAndEncrypted();
}

void TOrderMail::NotSent()
{
    forgetFreshEnc();
}

} // namespace norvex
