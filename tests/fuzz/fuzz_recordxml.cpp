// Fuzz target: the record-XML reader with the invoice schema and layout.
// Any input either reads or throws norvex::Error; a failed read leaves the
// dataset as it was. What reads must be written again, and the written text
// must read back to a dataset that writes the very same text.

#include "core/Error.h"
#include "core/RecordXml.h"
#include "core/Table.h"
#include "sgb/InvoiceDocument.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace norvex;

namespace {

[[noreturn]] void defect(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz_recordxml: %s: %s\n", what, qUtf8Printable(detail));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const recordxml::Layout layout = invoice::layout();
    auto dataset = invoice::create();
    try {
        recordxml::read(*dataset, layout, bytes, QStringLiteral("fuzz.xml"));
    } catch (const Error&) {
        if (dataset->totalRowCount() != 0)
            defect("a failed read left rows behind", QString::number(dataset->totalRowCount()));
        return 0;
    }
    if (dataset->totalRowCount() != 1)
        defect("an invoice file gave other than one invoice row", QString::number(dataset->totalRowCount()));

    const QByteArray written = recordxml::write(*dataset, layout);
    auto again = invoice::create();
    try {
        recordxml::read(*again, layout, written, QStringLiteral("written.xml"));
    } catch (const Error& e) {
        defect("written invoice does not read back", e.message());
    }
    if (recordxml::write(*again, layout) != written)
        defect("second write differs from the first", QString::fromUtf8(written));
    return 0;
}
