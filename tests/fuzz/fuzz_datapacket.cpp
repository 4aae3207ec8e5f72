// Fuzz target: the data-packet reader (cost-bearer files, stores, settings).
// Any input either reads or throws norvex::Error. What reads must be written
// again, and the written text must read back to a table that writes the very
// same text.

#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Table.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace norvex;

namespace {

[[noreturn]] void defect(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz_datapacket: %s: %s\n", what, qUtf8Printable(detail));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<Table> table;
    try {
        table = datapacket::read(bytes, QStringLiteral("fuzz.XML"));
    } catch (const Error&) {
        return 0;
    }

    const QByteArray written = datapacket::write(*table);
    std::unique_ptr<Table> again;
    try {
        again = datapacket::read(written, QStringLiteral("written.XML"));
    } catch (const Error& e) {
        defect("written packet does not read back", e.message());
    }
    if (again->schema().count() != table->schema().count())
        defect("column count changed", QString::number(again->schema().count()));
    if (again->totalRowCount() != table->totalRowCount())
        defect("row count changed", QString::number(again->totalRowCount()));
    if (datapacket::write(*again) != written)
        defect("second write differs from the first", QString::fromUtf8(written));
    return 0;
}
