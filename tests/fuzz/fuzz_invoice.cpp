// Fuzz target: an invoice file read into the billing builder with every
// check, as the generation job does it: AddRechnung, CheckData, CreateSGBV
// and the cover sheet text. The cost-bearer directory is the test fixture,
// loaded once. Every refusal must be a norvex::Error.

#include "core/Dates.h"
#include "core/Error.h"
#include "core/RecordXml.h"
#include "core/Table.h"
#include "sgb/InvoiceDocument.h"
#include "sgb/Sgbv.h"
#include "kt/SGBKTStore.h"
#include "support/KtFixture.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTime>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace norvex;

namespace {

const QString kOwnIK = QStringLiteral("310845672");
// Recipients of the fixture's cost bearer 104000014 (fixed columns).
const QString kDatenIKLog = QStringLiteral("665000012");
const QString kDatenIKPhys = QStringLiteral("663000022");

struct Fixture {
    TSGBKTStore kt;
    QTemporaryDir work;

    Fixture()
    {
        try {
            testing::loadKtFixture(kt);
        } catch (const Error& e) {
            std::fprintf(stderr, "fuzz_invoice: fixture: %s\n", qUtf8Printable(e.message()));
            std::abort();
        }
        if (!work.isValid())
            std::abort();
    }
};

Fixture* fixture = nullptr;
// NORVEX_FUZZ_VERBOSE=1 prints why each input was refused (for seeding by hand).
bool verbose = false;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixture = new Fixture; // lives for the whole run
    verbose = std::getenv("NORVEX_FUZZ_VERBOSE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto dataset = invoice::create();
    try {
        recordxml::read(*dataset, invoice::layout(), bytes, QStringLiteral("fuzz.xml"));
    } catch (const Error&) {
        return 0;
    }

    fixture->kt.ResetViews();
    TSgbv sgbv(&fixture->kt);
    try {
        sgbv.Init(QStringLiteral("10"), kOwnIK, fixture->work.path(), fixture->work.path(), 2, false, -1, 10,
                  kDatenIKPhys, kDatenIKLog, dates::fromDate(QDate(2014, 11, 5)));
        sgbv.Erstellt = dates::fromDateTime(QDate(2014, 11, 5), QTime(14, 32));
        sgbv.AddRechnung(*dataset);
        sgbv.CheckData();
        sgbv.CreateSGBV();
        if (sgbv.Segmente.isEmpty())
            std::abort(); // a built interchange has at least UNB and UNZ
        (void)sgbv.GetBegleitzettel();
    } catch (const Error& e) {
        if (verbose)
            std::fprintf(stderr, "fuzz_invoice: refused: %s\n", qUtf8Printable(e.message()));
        return 0;
    }
    if (verbose)
        std::fprintf(stderr, "fuzz_invoice: built %lld segments\n", qint64(sgbv.Segmente.size()));
    return 0;
}
