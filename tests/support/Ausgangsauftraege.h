#pragma once

// Orders of the outgoing basket for tests: an order store "Auftraege.xml"
// written into a program directory, with each order's files in "ArchivA".

#include "support/OrderRecord.h"
#include "support/OrderStorePacket.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QList>
#include <QString>

namespace norvex::testing {

struct TestAuftrag {
    qint64 id = 0;
    QString name = QStringLiteral("Testkasse");
    // A deliverable address; the store's placeholder lies under ".invalid".
    QString email = QStringLiteral("daten@annahme.example");
    bool versandt = false;
    bool verschluesselt = false;
    bool dateien = true; // the order's files in the archive
};

inline const QString kTestEmpfaenger = QStringLiteral("661000029");

inline QString testHandle(qint64 id)
{
    return QStringLiteral("661000010_20240105_101531%1").arg(id, 3, 10, QLatin1Char('0'));
}

inline QString testTransfer(qint64 id)
{
    return QStringLiteral("ESOL%1").arg(id, 4, 10, QLatin1Char('0'));
}

// The data file of an order: a few EDIFACT-like lines that name it.
inline QByteArray testNutzdaten(qint64 id)
{
    return QStringLiteral("UNA:+.? '\nUNB+UNOC:3+123456789+661000029+240105:1015+%1'\nUNZ+1+%1'\n")
        .arg(id, 5, 10, QLatin1Char('0'))
        .toLatin1();
}

// Writes the store with these orders (sender 123456789, recipient
// 661000029) and, for those with `dateien`, their data file, ".AUF",
// ".AUF.LOG" and ".BGL".
inline void writeAusgangsauftraege(const QString& home, const QList<TestAuftrag>& orders)
{
    QDir().mkpath(home + QStringLiteral("/ArchivA"));
    QString xml = orderStoreHead();
    for (const TestAuftrag& o : orders) {
        xml += QStringLiteral("<ROW A_ID=\"%1\" A_HANDLE=\"%2\" A_ERZEUGT=\"20240105T10:15:31000\"%3%4"
                              " A_ABS_EIGN_IK=\"123456789\" A_EMPF_IK=\"%5\" A_EMPF_NAME=\"%6\" A_EMPF_EMAIL=\"%7\""
                              " A_TRANSFER=\"%8\" DTAREF=\"%1\"/>\n")
                   .arg(o.id)
                   .arg(testHandle(o.id),
                        o.versandt ? QStringLiteral(" A_VERSANDT=\"20240106T08:00:00000\"") : QString(),
                        o.verschluesselt ? QStringLiteral(" A_ENC=\"20240106T07:00:00000\"") : QString(),
                        kTestEmpfaenger, o.name, o.email, testTransfer(o.id));
        if (!o.dateien)
            continue;
        const QString base = home + QStringLiteral("/ArchivA/") + testHandle(o.id);
        putFile(base, testNutzdaten(o.id));
        putFile(base + QStringLiteral(".AUF"), orderRecord(QStringLiteral("20240105101531")));
        putFile(base + QStringLiteral(".AUF.LOG"), "Auftragsdatei " + testTransfer(o.id).toLatin1() + "\n");
        putFile(base + QStringLiteral(".BGL"), "Begleitzettel " + testTransfer(o.id).toLatin1() + "\n");
    }
    xml += QStringLiteral("</ROWDATA></DATAPACKET>\n");
    putFile(home + QStringLiteral("/Stammdaten/Auftraege.xml"), xml.toUtf8());
}

} // namespace norvex::testing
