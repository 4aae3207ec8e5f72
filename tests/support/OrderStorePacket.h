#pragma once

// The stored layout of the order store "Auftraege.xml", for tests that write
// a store file of their own.

#include <QString>

namespace norvex::testing {

// Everything of an order store file up to and including "<ROWDATA>\n": the
// fields in their stored order, "A_ID" as given, "DTAREF" only when asked.
inline QString orderStoreHead(bool withDtaRef = true,
                              const char* idField = "<FIELD attrname=\"A_ID\" fieldtype=\"i4\"/>")
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\n")
        + QString::fromLatin1(idField)
        + QStringLiteral("\n<FIELD attrname=\"A_HANDLE\" fieldtype=\"string\" WIDTH=\"40\"/>\n"
                         "<FIELD attrname=\"A_ERZEUGT\" fieldtype=\"dateTime\"/>\n"
                         "<FIELD attrname=\"A_ENC\" fieldtype=\"dateTime\"/>\n"
                         "<FIELD attrname=\"A_VERSANDT\" fieldtype=\"dateTime\"/>\n"
                         "<FIELD attrname=\"A_ABS_EIGN_IK\" fieldtype=\"string\" WIDTH=\"9\"/>\n"
                         "<FIELD attrname=\"A_EMPF_IK\" fieldtype=\"string\" WIDTH=\"9\"/>\n"
                         "<FIELD attrname=\"A_EMPF_NAME\" fieldtype=\"string\" WIDTH=\"40\"/>\n"
                         "<FIELD attrname=\"A_EMPF_EMAIL\" fieldtype=\"string\" WIDTH=\"60\"/>\n"
                         "<FIELD attrname=\"A_TRANSFER\" fieldtype=\"string\" WIDTH=\"8\"/>\n");
    if (withDtaRef)
        xml += QStringLiteral("<FIELD attrname=\"DTAREF\" fieldtype=\"string\" WIDTH=\"9\"/>\n");
    xml += QStringLiteral("</FIELDS><PARAMS/></METADATA><ROWDATA>\n");
    return xml;
}

} // namespace norvex::testing
