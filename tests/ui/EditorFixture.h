#pragma once

// The invoice editor over a scratch copy of the demo's master data and its
// invoice R2024-0001, with the cost-bearer directory loaded, warnings
// collected and "norvex.ini" kept in memory. Window tests of the editor and
// its dialogs build on it.

#include "entry/Verwaltung.h"
#include "entry/ui/FormXMLRechnung6.h"
#include "kt/SGBKTStore.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace norvex::testing {

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        copyTree(QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten"), stamm());
        ASSERT_TRUE(QFile::copy(QStringLiteral(NORVEX_DEMO_DIR "/import/R2024-0001.xml"), datei()));
        QFile(datei()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        kt.LoadKostentraeger(stamm() + QStringLiteral("/KT_BASE.XML"));
        w = std::make_unique<TformXMLRechnung6>(dm, &kt);
        w->ShowWarning = [this](const QString& t) { warnungen << t; };
        w->ReadIniValue = [this](const QString& name) { return ini.value(name); };
        w->WriteIniValue = [this](const QString& name, const QString& value) { ini[name] = value; };
    }

    QString stamm() const { return m_tmp.filePath(QStringLiteral("Stammdaten")); }
    QString datei() const { return m_tmp.filePath(QStringLiteral("R2024-0001.xml")); }

    QTemporaryDir m_tmp;
    TdmVerwaltung dm{m_tmp.filePath(QStringLiteral("Stammdaten"))};
    TSGBKTStore kt;
    std::unique_ptr<TformXMLRechnung6> w;
    QStringList warnungen;
    QHash<QString, QString> ini;
};

} // namespace norvex::testing
