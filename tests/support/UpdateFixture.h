#pragma once

// Update archives as a publisher makes them (zip, detached Ed25519
// signature beside it) and the update settings of a program directory.

#include "core/DataPacket.h"
#include "core/Table.h"
#include "main/session/Settings.h"
#include "support/Ed25519Key.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace norvex::testing {

// The zip of `entries` at `path`, with its signature at `path` + ".sig";
// `unixModes` as writeRawZip takes them.
inline void publishSigned(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& entries,
                          const Ed25519Key& key, const std::map<QByteArray, zip_uint32_t>& unixModes = {})
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    writeRawZip(path, entries, unixModes);
    putFile(path + QStringLiteral(".sig"), key.sign(fileBytes(path)));
}

// The manifest entry an update archive carries: its kind ("Daten",
// "Programm") and its date ("2026-12-01").
inline std::pair<QByteArray, QByteArray> updateStand(const char* art, const char* stand)
{
    return {"norvex-update.txt", QByteArray("Art=") + art + "\nStand=" + stand + "\n"};
}

// The update server on loopback and its key in "Stammdaten/norvex.XML".
inline void writeUpdateSettings(const QString& home, int port, const QString& publicKey)
{
    const QString settings = home + QStringLiteral("/Stammdaten/norvex.XML");
    std::unique_ptr<Table> table = datapacket::readFile(settings);
    WriteSetting(*table, QStringLiteral("UPDATE_HOST"), QStringLiteral("127.0.0.1"));
    WriteSetting(*table, QStringLiteral("UPDATE_PORT"), QString::number(port));
    WriteSetting(*table, QStringLiteral("UPDATE_KEY"), publicKey);
    datapacket::writeFile(*table, settings);
}

} // namespace norvex::testing
