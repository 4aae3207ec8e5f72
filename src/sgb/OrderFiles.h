#pragma once

#include <QString>
#include <QStringList>

namespace norvex::orderfiles {

// The files of one order, each named by the order's handle and a suffix: the
// billing data file (the handle itself), its log and cover sheet text, the
// order file and its log, and the ".ENC" form of the data file. The
// generation job writes all of them into its working directory and copies
// all but the ".ENC" form into the order archive; the order store's clean-up
// and the job's choice of a free handle look at all of them.
struct Suffix {
    const char* text;
    bool archived; // copied into the order archive by the generation job
};

inline constexpr Suffix kSuffixes[] = {
    {"", true}, {".AUF", true}, {".LOG", true}, {".AUF.LOG", true}, {".BGL", true}, {".ENC", false},
};

// Every file name of the order `handle`.
inline QStringList all(const QString& handle)
{
    QStringList names;
    for (const Suffix& s : kSuffixes)
        names << handle + QLatin1String(s.text);
    return names;
}

// The file names of the order `handle` that the order archive receives.
inline QStringList archived(const QString& handle)
{
    QStringList names;
    for (const Suffix& s : kSuffixes) {
        if (s.archived)
            names << handle + QLatin1String(s.text);
    }
    return names;
}

} // namespace norvex::orderfiles
