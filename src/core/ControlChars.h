#pragma once

#include <QString>

// Control characters in texts that come from outside (invoice fields, file
// names): the billing and order files are line-based and the log is one
// line per entry, so such a character must never reach either unseen.
namespace norvex::controlchars {

// Below U+0020, and U+007F.
inline bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// The position of the first control character; -1 when there is none.
inline qsizetype first(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isControl(text.at(i)))
            return i;
    }
    return -1;
}

// "U+000A" for a message naming the character.
inline QString codePoint(QChar c)
{
    return QStringLiteral("U+") + QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

// The text on one line: each control character written as "\n", "\r",
// "\t" or "\xHH", so that a log line shows what is there and cannot be
// split or forged.
inline QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isControl(c)) {
            out += c;
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QStringLiteral("\\t");
        } else {
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

} // namespace norvex::controlchars
