#pragma once

// A program directory for the tests of the hand-over to DAKOTA: a copy of
// the demo beside the DAKOTA substitute, in one temporary directory, with
// DAKOTA's data and output directory and its XML protocol, and an order
// store of the test's own orders. Needs NORVEX_DEMO_DIR and
// NORVEX_DAKOTA_SIM.

#include "e2e/ProgramDirectory.h"
#include "support/DakotaSim.h"
#include "support/OrderStorePacket.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <memory>

namespace norvex::testing {

// An order of the store: its data file and order file lie in the order
// archive under its handle (wherever a handle that leads elsewhere points).
struct DakotaOrder {
    int id;
    QString transfer;
    QString absIK = QStringLiteral("310845672");
    QString empfIK = QStringLiteral("109876543");
    bool encrypted = false;
    bool sent = false;
    QString handle; // empty: the recipient IK, "_" and a time made from the id

    QString name() const
    {
        return handle.isEmpty() ? QStringLiteral("%1_20261213_1015000%2").arg(empfIK.left(9)).arg(id, 2, 10, QLatin1Char('0'))
                                : handle;
    }
};

class DakotaHome {
public:
    DakotaHome()
    {
        EXPECT_TRUE(m_tmp.isValid());
        home = m_tmp.filePath(QStringLiteral("norvex"));
        copyTree(QStringLiteral(NORVEX_DEMO_DIR), home);
        sim = std::make_unique<DakotaSim>(m_tmp.filePath(QStringLiteral("Dakota")));
        data = m_tmp.filePath(QStringLiteral("Dakota/daten"));
        out = m_tmp.filePath(QStringLiteral("Dakota/ausgang"));
        prot = m_tmp.filePath(QStringLiteral("Dakota/protokoll.xml"));
        simulate({});
    }

    QString path(const QString& name) const { return m_tmp.filePath(name); }
    QString root() const { return m_tmp.path(); }

    // A row of the settings file "norvex.XML".
    void setting(const char* key, const QString& value) const
    {
        e2e::setSetting(home + QStringLiteral("/Stammdaten/norvex.XML"), QLatin1String(key), value);
    }

    // The substitute's configuration: its directories and protocol, and `more`.
    void simulate(const QList<QPair<QString, QString>>& more) const
    {
        sim->configure(QList<QPair<QString, QString>>{{QStringLiteral("Pfade/DataDir"), data},
                                                      {QStringLiteral("Pfade/ExpDir"), out},
                                                      {QStringLiteral("Pfade/ProtXml"), prot}}
                       + more);
    }

    // DAKOTA activated and installed, with the substitute's directories and
    // its XML protocol as the protocol source.
    void activate() const
    {
        setting("DAKOTA_AKTIV", QStringLiteral("T"));
        setting("DAKOTA_INSTDIR", sim->dir());
        setting("DAKOTA_DATADIR", data);
        setting("DAKOTA_EXPDIR", out);
        setting("DAKOTA_PROTFILE", prot);
    }

    QString archive(const QString& name) const { return home + QStringLiteral("/ArchivA/") + name; }

    // The order store "Auftraege.xml" of these orders, each created an hour
    // ago, and their files.
    void orders(const QList<DakotaOrder>& list) const
    {
        const QString created = packetTime(QDateTime::currentDateTime().addSecs(-3600));
        QString xml = orderStoreHead();
        for (const DakotaOrder& o : list) {
            xml += QStringLiteral("<ROW A_ID=\"%1\" A_HANDLE=\"%2\" A_ERZEUGT=\"%3\"").arg(o.id).arg(o.name(), created);
            if (o.encrypted)
                xml += QStringLiteral(" A_ENC=\"%1\"").arg(created);
            if (o.sent)
                xml += QStringLiteral(" A_VERSANDT=\"%1\"").arg(created);
            xml += QStringLiteral(" A_ABS_EIGN_IK=\"%1\" A_EMPF_IK=\"%2\" A_EMPF_NAME=\"Datenstelle\" A_EMPF_EMAIL=\"x@y.invalid\""
                                  " A_TRANSFER=\"%3\"/>\n")
                       .arg(o.absIK, o.empfIK.toHtmlEscaped(), o.transfer.toHtmlEscaped());
            const QString file = QDir::cleanPath(archive(o.name()));
            QDir().mkpath(QFileInfo(file).path());
            putFile(file, ("Nutzdaten " + o.transfer).toUtf8());
            putFile(file + QStringLiteral(".AUF"), ("Auftrag " + o.transfer).toUtf8());
        }
        xml += QStringLiteral("</ROWDATA></DATAPACKET>\n");
        putFile(home + QStringLiteral("/Stammdaten/Auftraege.xml"), xml.toUtf8());
    }

    static QString packetTime(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HH:mm:sszzz")); }

    QString home, data, out, prot;
    std::unique_ptr<DakotaSim> sim;

private:
    QTemporaryDir m_tmp;
};

} // namespace norvex::testing
