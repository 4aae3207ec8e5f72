#pragma once

// A DAKOTA installation for tests: the substitute tools/dakota-sim copied as
// "dakota30.exe" into a directory of its own, with its configuration file
// "dakota-sim.ini" and the log of its calls "dakota-sim.log" beside it.
// The test executable is given the substitute's path as NORVEX_DAKOTA_SIM.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace norvex::testing {

class DakotaSim {
public:
    // Installs into `instDir` (created when missing).
    explicit DakotaSim(const QString& instDir)
        : m_dir(instDir)
    {
        QDir().mkpath(instDir);
        const QString target = program();
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QStringLiteral(NORVEX_DAKOTA_SIM), target)) << target.toStdString();
        QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ExeUser);
    }

    QString dir() const { return m_dir; }
    QString program() const { return QDir(m_dir).filePath(QStringLiteral("dakota30.exe")); }

    // Writes the configuration: "Section/key" = value lines.
    void configure(const QList<QPair<QString, QString>>& values) const
    {
        QString ini;
        QString section;
        for (const auto& [key, value] : values) {
            const QString s = key.section(QLatin1Char('/'), 0, 0);
            if (s != section) {
                ini += QStringLiteral("[%1]\n").arg(s);
                section = s;
            }
            ini += key.section(QLatin1Char('/'), 1) + QLatin1Char('=') + value + QLatin1Char('\n');
        }
        QFile f(QDir(m_dir).filePath(QStringLiteral("dakota-sim.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini.toUtf8());
    }

    // One line per call: every argument in brackets.
    QStringList calls() const
    {
        QFile f(QDir(m_dir).filePath(QStringLiteral("dakota-sim.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QString m_dir;
};

} // namespace norvex::testing
