// The cover sheet text ("Begleitzettel") of a billing data file.

#include "sgb/Sgbv.h"

#include "core/Error.h"
#include "core/Text.h"
#include "kt/SGBKTStore.h"

#include <QDir>
#include <QFile>

namespace norvex {

namespace {

// Every line ends with CR LF and one blank, so every following line begins
// with a blank.
const QString kLineEnd = QStringLiteral("\r\n ");

// Splits at the first blank; without a blank the first part is empty and the
// whole text is the rest.
std::pair<QString, QString> splitFirstBlank(const QString& text)
{
    // Only the first blank splits. With two blanks in a row the second part begins with a blank,
    // so splitting that part again gives an empty first part.
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {QString(), text};
    return {text.left(blank), text.mid(blank + 1)};
}

} // namespace

TSgbv::TAnschriftTeile TSgbv::SplitAnschrift(const QString& address)
{
    // Example: "12345 Musterstadt Hauptstr. 1" first gives Plz "12345" and the rest "Musterstadt
    // Hauptstr. 1", then Ort "Musterstadt" and Strasse "Hauptstr. 1". With only one blank, "12345
    // Musterstadt" leaves Ort empty and makes "Musterstadt" the Strasse, since the second split
    // finds no blank.
    const auto [postcode, rest] = splitFirstBlank(address);
    const auto [town, street] = splitFirstBlank(rest);
    return {postcode, town, street};
}

QString TSgbv::GetTexte(const QString& section) const
{
    QString dir = StammVerzeichnis;
    QFile file(QDir(dir).filePath(QStringLiteral("Texte.ini")));
    // A missing or unreadable file is not an error: the cover sheet then simply gets no closing
    // text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString result;
    bool inSection = false;
    // The text is split on LF only; trimming each line below also drops the CR of CR LF files,
    // along with any surrounding blanks.
    const QStringList lines = text::fileText(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        // Every bracketed line starts a new section and decides whether the lines after it count.
        // So a matching section name that appears twice is collected twice. The name is compared
        // without regard to case, after trimming.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inSection = line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(QLatin1Char(';')))
            continue;
        // eq > 0 skips lines without "=" and lines that start with it. The value is everything
        // after the first "=", so "Zeile=a=b" contributes "a=b".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            result += line.mid(eq + 1) + kLineEnd;
    }
    return result;
}

QString TSgbv::GetBegleitzettel() const
{
    // Both checks run before any text is built, so no partial sheet is ever returned.
    if (Rechnungen.empty())
        throw Error(QStringLiteral("GetBegleitzettel: keine Rechnung vorhanden."));
    if (!m_kt)
        throw Error(QStringLiteral("GetBegleitzettel: Kostenträgerverzeichnis fehlt."));
    auto line = [](const QString& text) { return text + kLineEnd; };
    const TRechnung& first = *Rechnungen.front();

    // The recipient block names the paper-receiving office of the first
    // invoice's cost bearer (the same office its paper invoice goes to), else
    // the logical data recipient.
    const QString papierIK = m_kt->GetBelegPapierIK(first.IKKT, Land, Bezirk, dates::today());
    const QString blockIK = papierIK.isEmpty() ? DatenIKLog : papierIK;

    // The leading blank and eleven line ends, each ending with a blank, push the address block
    // down the page; every later line starts with one blank.
    QString out = QStringLiteral(" ");
    for (int i = 0; i < 11; ++i)
        out += kLineEnd;
    // The block holds the first two name lines and the split address of the chosen IK, each
    // indented by four more blanks, with postcode and town joined on the last line.
    const TAnschriftTeile address = SplitAnschrift(m_kt->GetAnschrift(blockIK, QStringLiteral("3")));
    out += line(QStringLiteral("    ") + m_kt->GetIKName1(blockIK, false));
    out += line(QStringLiteral("    ") + m_kt->GetIKName2(blockIK, false));
    out += line(QStringLiteral("    ") + address.Strasse);
    out += line(QStringLiteral("    ") + address.Plz + QLatin1Char(' ') + address.Ort);
    for (int i = 0; i < 6; ++i)
        out += kLineEnd;
    out += line(QStringLiteral("Begleitzettel"));
    out += line(QStringLiteral("-------------"));
    out += line(QString());
    // The transfer line and its blank line appear only when the order named a logical file.
    if (!Transfer.isEmpty()) {
        out += line(text::format(QStringLiteral("Transfer           %s"), {Transfer}));
        out += line(QString());
    }
    out += line(QStringLiteral("Empfänger          ") + DatenIKLog + QLatin1Char(' ') + m_kt->GetKurzBez(DatenIKLog));
    out += line(QString());

    auto senderNames = [&]() {
        const QString indent(19, QLatin1Char(' '));
        QString names = line(indent + AbsenderName1);
        for (const QString* name : {&AbsenderName2, &AbsenderName3, &AbsenderName4}) {
            if (!name->isEmpty())
                names += line(indent + *name);
        }
        return names + line(QString());
    };
    // A billing centre is named once, with its sender names, before all invoices; a single
    // provider is named inside the loop instead.
    if (Rechnungsart == 3)
        out += line(QStringLiteral("Abrechnungszentrum ") + IKAbsender) + senderNames();
    out += line(QString());

    const TRechnung* previous = nullptr;
    // Invoices are written in list order, and the provider and cost-bearer headers appear only
    // when the IK differs from the previous invoice. The grouping therefore follows the order
    // CheckData sorts into; in an unsorted list the headers repeat.
    for (const auto& invoice : Rechnungen) {
        if (!previous || invoice->IKLE != previous->IKLE) {
            // Only Rechnungsart 1 and 3 pass; any other value is refused at the first invoice.
            if (Rechnungsart == 1)
                out += line(QStringLiteral("Leistungserbringer ") + IKAbsender) + senderNames();
            else if (Rechnungsart != 3)
                throw Error(QStringLiteral("GetBegleitzettel: Rechnungsart ungültig."));
        }
        if (!previous || invoice->IKKT != previous->IKKT)
            out += line(QStringLiteral("     Kostenträger  ") + invoice->IKKT + QLatin1Char(' ')
                        + m_kt->GetKurzBez(invoice->IKKT));
        out += line(QStringLiteral("     Rechnung      ") + invoice->SaRechNr);
        out += line(QStringLiteral("     Rechnungdatum ") + dates::formatDateAndTime(invoice->RechDatum));
        // BetragNetto is in cents: dividing by 100 turns 12345 into 123.45 before the two-decimal
        // format.
        out += line(QStringLiteral("     Forderung     ")
                    + text::format(QStringLiteral("%5.2f Eur"), {invoice->BetragNetto / 100.0}));
        out += line(QStringLiteral("     Krankenkasse  ") + invoice->IKPat + QLatin1Char(' ')
                    + m_kt->GetKurzBez(invoice->IKPat));
        int n = 0;
        // The whole case list is scanned for each invoice. n counts the matching cases and numbers
        // them from 1 per invoice, printed with at least two digits (1 as "01").
        for (const auto& fall : Faelle) {
            if (fall->Rechnung != invoice.get())
                continue;
            ++n;
            const QString voDatum = fall->VODatum ? dates::formatDdMmYyyy(*fall->VODatum) : QString();
            // The prescription number and its date are padded or cut to ten characters; a case
            // without VODatum prints blanks there.
            out += line(QStringLiteral("     Beleg/Verord. ")
                        + text::format(QStringLiteral("%2.2d %10.10s %10.10s "), {n, fall->VONum, voDatum})
                        + fall->Nachname);
        }
        out += line(QString());
        out += line(QStringLiteral("     Anzahl Belege    ") + QString::number(n));
        previous = invoice.get();
    }

    // The closing text comes from the Texte.ini section named after the first invoice's
    // cost-bearer IK. It is added after two line ends, and only if it holds more than white space.
    const QString texte = GetTexte(first.IKKT);
    if (!texte.trimmed().isEmpty())
        out += kLineEnd + kLineEnd + texte + kLineEnd;
    return out;
}

} // namespace norvex
