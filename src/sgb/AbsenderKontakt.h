#pragma once

#include <QString>

namespace norvex {

// Whom the insurers ask about the billing data: the contact of the provider
// or billing centre that sends, in NAM from message version 21 on (settings
// "EINR_KONTAKT", "EINR_TELEFON", "EINR_EMAIL").
struct TAbsenderKontakt {
    QString Ansprechpartner; // at most 30 characters
    QString Telefon;         // at most 30 characters
    QString Email;           // at most 70 characters; see IstKontaktEmail
};

// True for an e-mail address as NAM takes it: letters without umlauts,
// digits, ".", "-", "_" and one "@" between a name and a domain.
bool IstKontaktEmail(const QString& email);

} // namespace norvex
