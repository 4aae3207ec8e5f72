#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <initializer_list>

namespace norvex::text {

// Delphi-style Format for the directives the system uses: %d %u %x %s %f %g %%
// with optional "-" (left justify), width and ".precision". For %d the
// precision is the minimum number of digits ("%5.5d" of 7 is "00007"); for %s
// it cuts the text ("%9.9s"); for %f it is the number of decimals, written
// with the German decimal comma whatever the machine's locale is.
// Throws norvex::Error on a directive it does not know or a missing argument.
QString format(const QString& pattern, const QVariantList& args);
inline QString format(const QString& pattern, std::initializer_list<QVariant> args)
{
    return format(pattern, QVariantList(args));
}

// A value "occurs in a list text" when it is a non-empty substring of it; the
// blanks that separate the allowed values therefore match a single blank too.
bool occursIn(const QString& value, const QString& listText);

// Left-pads with '0' to the given width; a longer text stays as it is.
QString zeroPad(const QString& value, int width);
QString zeroPad(qint64 value, int width);

// Cuts a text to at most width characters.
QString cut(const QString& value, int width);

// True when the text is non-empty and holds only the digits 0-9.
bool isDigits(const QString& value);

// The text of a file the program or the user wrote: UTF-8 when the bytes are
// valid UTF-8, else the Windows 8-bit text (read as ISO 8859-1) that cover
// sheets and INI files are written in.
QString fileText(const QByteArray& bytes);

} // namespace norvex::text
