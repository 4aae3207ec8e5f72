/*
 * Passes a mail to the user's mail program: on Windows through Simple MAPI loaded at run time,
 * elsewhere by starting xdg-email with the recipient, subject, text and attachments as arguments.
 * Both paths first keep only attachments that are existing files, and report failure as false with
 * a message in error.
 */
#include "transfer/MailProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#include <mapi.h>
#include <vector>
#endif

namespace norvex {

namespace {

QStringList existingAttachments(const TMailMessage& message)
{
    QStringList files;
    // Paths that are not existing files are dropped silently; the rest are made absolute.
    for (const QString& path : message.Anhaenge) {
        if (QFileInfo(path).isFile())
            files << QFileInfo(path).absoluteFilePath();
    }
    return files;
}

#ifdef Q_OS_WIN
// Simple MAPI of the default mail client (MAPI32.DLL).
bool sendByMapi(const TMailMessage& message, bool showDialog, QString& error)
{
    // Loaded at run time, so a missing MAPI client becomes an error message.
    HMODULE dll = ::LoadLibraryW(L"MAPI32.DLL");
    if (!dll) {
        error = QStringLiteral("Email (Mapi): kein MAPI-Mailprogramm installiert.");
        return false;
    }
    auto send = reinterpret_cast<LPMAPISENDMAIL>(::GetProcAddress(dll, "MAPISendMail"));
    if (!send) {
        ::FreeLibrary(dll);
        error = QStringLiteral("Email (Mapi): MAPISendMail nicht gefunden.");
        return false;
    }
    // The same SMTP-prefixed text serves as both name and address.
    const QByteArray to = ("SMTP:" + message.Empfaenger.trimmed()).toLocal8Bit();
    const QByteArray subject = message.Betreff.toLocal8Bit();
    const QByteArray body = (message.Text + QStringLiteral("\r\n")).toLocal8Bit();
    MapiRecipDesc recipient = {};
    recipient.ulRecipClass = MAPI_TO;
    recipient.lpszName = const_cast<char*>(to.constData());
    recipient.lpszAddress = const_cast<char*>(to.constData());
    const QStringList files = existingAttachments(message);
    std::vector<QByteArray> paths;
    std::vector<QByteArray> names;
    std::vector<MapiFileDesc> attachments(files.size());
    // All byte arrays are built first and pointers taken in a second loop, so no pointer is taken
    // while the vectors still grow; they live until the send returns.
    for (int i = 0; i < files.size(); ++i) {
        paths.push_back(QDir::toNativeSeparators(files.at(i)).toLocal8Bit());
        names.push_back(QFileInfo(files.at(i)).fileName().toLocal8Bit());
    }
    for (int i = 0; i < files.size(); ++i) {
        attachments[i] = {};
        // -1 tells MAPI not to place the attachment inside the body text.
        attachments[i].nPosition = ULONG(-1);
        attachments[i].lpszPathName = const_cast<char*>(paths[i].constData());
        attachments[i].lpszFileName = const_cast<char*>(names[i].constData());
    }
    MapiMessage mail = {};
    mail.lpszSubject = const_cast<char*>(subject.constData());
    mail.lpszNoteText = const_cast<char*>(body.constData());
    mail.nRecipCount = 1;
    mail.lpRecips = &recipient;
    mail.nFileCount = ULONG(attachments.size());
    mail.lpFiles = attachments.empty() ? nullptr : attachments.data();
    // MAPI_LOGON_UI lets the client ask for a logon; MAPI_DIALOG shows its compose window when
    // showDialog is set.
    const ULONG rc = send(0, 0, &mail, MAPI_LOGON_UI | (showDialog ? MAPI_DIALOG : 0), 0);
    ::FreeLibrary(dll);
    if (rc != SUCCESS_SUCCESS) {
        error = QStringLiteral("Email (Mapi): Fehler %1 beim Senden.").arg(rc);
        return false;
    }
    return true;
}
#endif

} // namespace

bool SendThroughMailProgram(const TMailMessage& message, bool showDialog, QString& error)
{
    // Cleared first, so an empty error goes with every true result.
    error.clear();
#ifdef Q_OS_WIN
    return sendByMapi(message, showDialog, error);
#else
    if (!showDialog) {
        error = QStringLiteral("Email (Mapi): Versand ohne Email Dialog ist hier nicht möglich; "
                               "das Mailprogramm wird über xdg-email immer mit seinem Fenster geöffnet.");
        return false;
    }
    // Looked up on the search path so a missing xdg-utils gives its own message.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        error = QStringLiteral("Email (Mapi): xdg-email nicht gefunden (Paket xdg-utils).");
        return false;
    }
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.Betreff, QStringLiteral("--body"),
                     message.Text};
    for (const QString& file : existingAttachments(message))
        args << QStringLiteral("--attach") << file;
    // The address as one argument after the options; never through a shell.
    args << message.Empfaenger.trimmed();
    // The mail program runs on its own; it may stay open as long as the user
    // likes.
    if (!QProcess::startDetached(program, args)) {
        error = QStringLiteral("Email (Mapi): xdg-email konnte nicht gestartet werden.");
        return false;
    }
    // True means only that xdg-email started; whether the mail is sent is not known here.
    return true;
#endif
}

} // namespace norvex
