#pragma once

// A zip written with libzip itself, so that it may hold names our own writer
// never makes ("../x", "/abs"). Entries are stored uncompressed.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace norvex::testing {

// `unixModes`: the Unix mode ("st_mode": file type and permissions) that
// an entry of that name records, as zip tools on Unix write it; entries
// without one record none.
inline void writeRawZip(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& entries,
                        const std::map<QByteArray, zip_uint32_t>& unixModes = {})
{
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, content] : entries) {
        zip_source_t* src = zip_source_buffer(za, content.constData(), zip_uint64_t(content.size()), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << name.constData();
        zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
        if (const auto mode = unixModes.find(name); mode != unixModes.end()) {
            ASSERT_EQ(zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                       mode->second << 16),
                      0);
        }
    }
    ASSERT_EQ(zip_close(za), 0);
}

} // namespace norvex::testing
