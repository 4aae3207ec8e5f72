#pragma once

#include <QString>

namespace norvex {

// The e-mail of one transmission order: where it goes, its subject and the
// two attachments. The order store fills it for the current order
// (TAuftragSTore::PrepareMail); the mail dispatch sends it.
struct TEmailData {
    QString Empfaenger;   // recipient address (A_EMPF_EMAIL)
    QString Zusatz;       // not used; PrepareMail leaves it alone
    QString Betreff;      // subject: the sender IK (A_ABS_EIGN_IK)
    QString DatenDatei;   // path of the copied data file (the ".ENC" form)
    QString AuftragDatei; // path of the copied order file (".AUF")
};

} // namespace norvex
