#pragma once

// An invoice archive and an order store for the archive views, written into
// the master data directory of a program directory before its start-up:
// invoices of February to April 2024 with their status, orders linked by
// their handles, and the archived files in "ArchivR".

#include "support/OrderStorePacket.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QString>

namespace norvex::testing {

struct ArchivZeile {
    int id;
    const char* nummer;
    const char* datum; // YYYYMMDD
    double betrag;
    const char* handle; // "" for an invoice archived by hand
    const char* status; // nullptr: no value
};

// R_ID, number, date, amount, handle, status. In March 2024 the open ones
// are 2, 3 and 5; 4 is done, 7 has no status.
inline const ArchivZeile kArchivZeilen[] = {
    {1, "X-100", "20240229", 120.5, "109900001_20240229_101500000", "offen"},
    {2, "rE2024-7", "20240301", 59.6, "109900002_20240301_080000000", "offen"},
    {3, "RE2024-1", "20240315", 1234.5, "", "offen"},
    {4, "A-4", "20240320", 0.5, "109900001_20240229_101500000", "erledigt"},
    {5, "re-5", "20240331", 77, "109900003_20240331_170000000", "offen"},
    {6, "B-6", "20240401", 10, "109900002_20240301_080000000", "offen"},
    {7, "C-7", "20240331", 3.25, "109900003_20240331_170000000", nullptr},
};

// The orders: A_ID and handle (order 4 carried none of the archived invoices).
struct AuftragZeile {
    int id;
    const char* handle;
    const char* transfer;
};
inline const AuftragZeile kAuftragZeilen[] = {
    {1, "109900001_20240229_101500000", "ESOL0001"},
    {2, "109900002_20240301_080000000", "ESOL0002"},
    {3, "109900003_20240331_170000000", "ESOL0003"},
    {4, "109900009_20240402_090000000", "ESOL0004"},
};

inline QString archivDateiname(const ArchivZeile& z)
{
    return QString::fromLatin1(z.nummer) + QStringLiteral(".xml");
}

// "Rechnungen.xml" of the rows above, with the column R_STATUS or without.
inline QByteArray archivPaket(bool mitStatus)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                     "<FIELD attrname=\"R_ID\" fieldtype=\"i4\"/>"
                     "<FIELD attrname=\"R_NUMMER\" fieldtype=\"string\" WIDTH=\"14\"/>"
                     "<FIELD attrname=\"R_DATUM\" fieldtype=\"date\"/>"
                     "<FIELD attrname=\"R_BETRAG\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
                     "<FIELD attrname=\"R_FILENAME\" fieldtype=\"string\" WIDTH=\"255\"/>"
                     "<FIELD attrname=\"R_HANDLE\" fieldtype=\"string\" WIDTH=\"40\"/>";
    if (mitStatus)
        xml += "<FIELD attrname=\"R_STATUS\" fieldtype=\"string\" WIDTH=\"10\"/>";
    xml += "</FIELDS><PARAMS/></METADATA><ROWDATA>\n";
    for (const ArchivZeile& z : kArchivZeilen) {
        xml += QStringLiteral("<ROW R_ID=\"%1\" R_NUMMER=\"%2\" R_DATUM=\"%3\" R_BETRAG=\"%4\" R_FILENAME=\"%5\"")
                   .arg(z.id)
                   .arg(QLatin1String(z.nummer), QLatin1String(z.datum))
                   .arg(z.betrag)
                   .arg(archivDateiname(z))
                   .toUtf8();
        if (*z.handle)
            xml += " R_HANDLE=\"" + QByteArray(z.handle) + "\"";
        if (mitStatus && z.status)
            xml += " R_STATUS=\"" + QByteArray(z.status) + "\"";
        xml += "/>\n";
    }
    return xml + "</ROWDATA></DATAPACKET>\n";
}

inline QByteArray auftragPaket()
{
    QString xml = orderStoreHead();
    for (const AuftragZeile& a : kAuftragZeilen) {
        xml += QStringLiteral("<ROW A_ID=\"%1\" A_HANDLE=\"%2\" A_ERZEUGT=\"20240402T09:00:00000\" "
                              "A_ABS_EIGN_IK=\"310845672\" A_EMPF_IK=\"663000011\" A_EMPF_NAME=\"DAS Fiktiv\" "
                              "A_EMPF_EMAIL=\"keine-adresse@norvex.invalid\" A_TRANSFER=\"%3\" DTAREF=\"%4\"/>\n")
                   .arg(a.id)
                   .arg(QLatin1String(a.handle), QLatin1String(a.transfer))
                   .arg(1000 + a.id);
    }
    return (xml + QStringLiteral("</ROWDATA></DATAPACKET>\n")).toUtf8();
}

// Writes both stores into `home`/Stammdaten and the archived files into
// `home`/ArchivR.
inline void schreibeArchive(const QString& home, bool mitStatus = true)
{
    const QDir dir(home);
    putFile(dir.filePath(QStringLiteral("Stammdaten/Rechnungen.xml")), archivPaket(mitStatus));
    putFile(dir.filePath(QStringLiteral("Stammdaten/Auftraege.xml")), auftragPaket());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("ArchivR"))));
    for (const ArchivZeile& z : kArchivZeilen)
        putFile(dir.filePath(QStringLiteral("ArchivR/") + archivDateiname(z)), "<Rechnung/>" + QByteArray(z.nummer));
}

} // namespace norvex::testing
