#pragma once

// Building the program directories that the end-to-end tests run the batch
// program on.

#include "core/DataPacket.h"
#include "core/Table.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace norvex::e2e {

using testing::copyTree;

// Sets the row `key` of the settings file to `value` (appends it when missing).
inline void setSetting(const QString& file, const QString& key, const QString& value)
{
    std::unique_ptr<Table> table = datapacket::readFile(file);
    if (table->locate(QStringLiteral("Key"), {key})) {
        table->edit();
    } else {
        table->append();
        table->setValue(QStringLiteral("Key"), key);
    }
    table->setValue(QStringLiteral("Value"), value);
    table->post();
    datapacket::writeFile(*table, file);
}

} // namespace norvex::e2e
