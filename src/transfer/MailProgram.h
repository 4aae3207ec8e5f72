#pragma once

#include "transfer/SmtpMailer.h"

#include <QString>

namespace norvex {

// Hands a mail to the user's own mail program: Simple MAPI on Windows,
// `xdg-email` elsewhere (it opens the mail program's compose window with
// the recipient, subject, text and attachments filled in). Whether the mail
// then leaves is up to the user, so the caller asks afterwards. A send
// without the compose window is only possible through MAPI; elsewhere it is
// refused with a message. False with the reason when the mail program could
// not be started.
bool SendThroughMailProgram(const TMailMessage& message, bool showDialog, QString& error);

} // namespace norvex
