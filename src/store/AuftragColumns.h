#pragma once

#include <QString>

// The columns of the order store's table "Auftraege.xml", for every reader
// of the table (grids, reports, the e-mail dispatch) and the store itself.
namespace norvex::auftragspalte {
inline const QString A_ID = QStringLiteral("A_ID");
inline const QString A_HANDLE = QStringLiteral("A_HANDLE");
inline const QString A_ERZEUGT = QStringLiteral("A_ERZEUGT");
inline const QString A_ENC = QStringLiteral("A_ENC");
inline const QString A_VERSANDT = QStringLiteral("A_VERSANDT");
inline const QString A_ABS_EIGN_IK = QStringLiteral("A_ABS_EIGN_IK");
inline const QString A_EMPF_IK = QStringLiteral("A_EMPF_IK");
inline const QString A_EMPF_NAME = QStringLiteral("A_EMPF_NAME");
inline const QString A_EMPF_EMAIL = QStringLiteral("A_EMPF_EMAIL");
inline const QString A_TRANSFER = QStringLiteral("A_TRANSFER");
inline const QString DTAREF = QStringLiteral("DTAREF");
// When the row was rebuilt from the order archive ("Daten Import") without
// proof of its transmission; empty once its send state is known.
inline const QString A_REKONSTRUIERT = QStringLiteral("A_REKONSTRUIERT");
} // namespace norvex::auftragspalte
