#pragma once

// Assertions and printers shared by the test programs.

#include "core/Error.h"
#include "core/Table.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <utility>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QVariant& v, std::ostream* os)
{
    if (!v.isValid())
        *os << "null";
    else
        *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}

namespace norvex::testing {

// The bytes of a file; "<fehlt>" when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<fehlt>");
    return f.readAll();
}

// Copies a directory tree (empty directories too) into `to`, which may not
// hold any of its files yet; fails the test when a copy does not work.
inline void copyTree(const QString& from, const QString& to)
{
    ASSERT_TRUE(QDir().mkpath(to)) << to.toStdString();
    const QDir source(from);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        if (QFileInfo(path).isDir())
            ASSERT_TRUE(QDir().mkpath(target)) << target.toStdString();
        else
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()) && QFile::copy(path, target)) << target.toStdString();
    }
}

// Every file below a directory, relative to it, sorted.
inline QStringList filesBelow(const QString& dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    found.sort();
    return found;
}

// Writes a fixture file; fails the test when that does not work.
inline void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline std::string describe(const QVariant& v)
{
    std::ostringstream os;
    PrintTo(v, &os);
    return os.str();
}

// Empty when both tables hold the same columns and, in physical order, the
// same values (same type, same value, null alike) down through every nested
// table; otherwise where they first differ.
inline std::string diffTables(const Table& a, const Table& b, const std::string& where = "")
{
    const TableSchema& sa = a.schema();
    const TableSchema& sb = b.schema();
    if (sa.count() != sb.count())
        return where + ": " + std::to_string(sa.count()) + " vs " + std::to_string(sb.count()) + " Felder";
    for (int f = 0; f < sa.count(); ++f) {
        if (sa.field(f).name != sb.field(f).name || sa.field(f).type != sb.field(f).type)
            return where + ": Feld " + std::to_string(f) + " " + sa.field(f).name.toStdString() + " vs "
                + sb.field(f).name.toStdString();
    }
    if (a.totalRowCount() != b.totalRowCount())
        return where + ": " + std::to_string(a.totalRowCount()) + " vs " + std::to_string(b.totalRowCount())
            + " Zeilen";
    for (int r = 0; r < a.totalRowCount(); ++r) {
        const RecordRef ra = a.physicalRow(r);
        const RecordRef rb = b.physicalRow(r);
        for (int f = 0; f < sa.count(); ++f) {
            const std::string at = where + "/" + std::to_string(r) + "." + sa.field(f).name.toStdString();
            if (sa.field(f).type == FieldType::Nested) {
                const Table* ca = ra.child(f);
                const Table* cb = rb.child(f);
                const int na = ca ? ca->totalRowCount() : 0;
                const int nb = cb ? cb->totalRowCount() : 0;
                if (na != nb)
                    return at + ": " + std::to_string(na) + " vs " + std::to_string(nb) + " Unterzeilen";
                if (na > 0) {
                    const std::string d = diffTables(*ca, *cb, at);
                    if (!d.empty())
                        return d;
                }
                continue;
            }
            const QVariant va = ra.value(f);
            const QVariant vb = rb.value(f);
            if (va.isValid() != vb.isValid() || (va.isValid() && (va.typeId() != vb.typeId() || va != vb)))
                return at + ": " + describe(va) + " vs " + describe(vb);
        }
    }
    return {};
}

// The message of the norvex::Error that f throws; a failure when it throws none.
template <typename F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.message().toStdString();
    }
    ADD_FAILURE() << "keine norvex::Error geworfen";
    return {};
}

// The same as a QString, for comparing with the system's German messages.
template <typename F>
QString errorMessage(F&& f)
{
    return QString::fromStdString(errorOf(std::forward<F>(f)));
}

} // namespace norvex::testing
