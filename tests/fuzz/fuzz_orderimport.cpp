// Fuzz target: the order-file import of the order store (ImportFromArchive).
// The input is an order file, optionally followed by a line "====" and the
// data file of the same handle; both are put into an empty order archive and
// imported into a store loaded from an empty Auftraege.xml. Every refusal
// must be a norvex::Error. A row the import adds must survive writing the
// store and reading it back.

#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Table.h"
#include "store/AuftragStore.h"
#include "support/OrderStorePacket.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace norvex;

namespace {

const QString kHandle = QStringLiteral("661000010_20240105_101500001");
const QByteArray kSeparator = QByteArrayLiteral("\n====\n");

[[noreturn]] void defect(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz_orderimport: %s: %s\n", what, qUtf8Printable(detail));
    std::abort();
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        defect("cannot write", path);
}

struct Fixture {
    QTemporaryDir dir;
    QString storeFile, archive;

    Fixture()
    {
        if (!dir.isValid())
            defect("no temporary directory", QString());
        storeFile = dir.filePath(QStringLiteral("Auftraege.xml"));
        archive = dir.filePath(QStringLiteral("ArchivA"));
        QDir().mkpath(archive);
        put(storeFile, (testing::orderStoreHead() + QStringLiteral("</ROWDATA></DATAPACKET>\n")).toUtf8());
    }
};

Fixture* fixture = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixture = new Fixture; // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf(kSeparator);
    const QByteArray orderFile = cut < 0 ? bytes : bytes.left(cut);
    const QByteArray dataFile = cut < 0 ? QByteArray() : bytes.mid(cut + kSeparator.size());

    const QString aufPath = QDir(fixture->archive).filePath(kHandle + QStringLiteral(".AUF"));
    const QString dataPath = QDir(fixture->archive).filePath(kHandle);
    put(aufPath, orderFile);
    put(dataPath, dataFile);

    TAuftragSTore store;
    store.Configure(fixture->dir.filePath(QStringLiteral("import")), fixture->archive, QString(), QString(),
                    QString());
    store.Load(fixture->storeFile);
    QStringList invoices;
    try {
        store.ImportFromArchive(1, invoices);
    } catch (const Error&) {
        if (store.Auftraege().totalRowCount() != 0)
            defect("a refused order file left a row", QString());
        return 0;
    }
    if (store.Auftraege().totalRowCount() != 1)
        defect("one order file gave other than one row", QString::number(store.Auftraege().totalRowCount()));

    const QByteArray written = datapacket::write(store.Auftraege());
    try {
        auto again = datapacket::read(written, QStringLiteral("Auftraege.xml"));
        if (again->totalRowCount() != 1)
            defect("the imported row did not read back", QString::fromUtf8(written));
    } catch (const Error& e) {
        defect("the store with the imported row does not read back", e.message());
    }
    return 0;
}
