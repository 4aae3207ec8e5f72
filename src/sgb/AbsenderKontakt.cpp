#include "sgb/AbsenderKontakt.h"

#include <QRegularExpression>

namespace norvex {

bool IstKontaktEmail(const QString& email)
{
    // Letters without umlauts and digits, and what an address needs besides.
    static const QRegularExpression muster(QStringLiteral("^[A-Za-z0-9._-]+@[A-Za-z0-9.-]+$"));
    return muster.match(email).hasMatch();
}

} // namespace norvex
