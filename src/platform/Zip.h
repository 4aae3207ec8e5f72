#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace norvex::zip {

// Progress of a zip operation as (kind, number):
//   FileBegins  a file begins (number 1)
//   Bytes       `number` bytes of file content were processed
//   BatchEnd    the operation ended (number 0)
//   FileCount   number of files in total, before the first file
//   ByteCount   number of bytes in total, before the first file
enum Event { FileBegins = 0, Bytes = 1, BatchEnd = 2, FileCount = 3, ByteCount = 4 };
using Progress = std::function<void(int kind, qint64 number)>;

// Creates the zip `zipName` (replacing a file of that name atomically) with
// every file that a spec of `specs` matches. A spec is a path with a name
// pattern as its last part ("Stammdaten/*.*", "/abs/dir/*.xml"); a relative
// spec is taken relative to `rootDir`. "*.*" matches every file, also one
// without a dot; the pattern applies in the spec's directory and in all its
// sub-directories. Each entry is named by its path relative to `rootDir`; a
// file outside `rootDir` by its absolute path without the leading "/" or
// drive. A file matched by two specs is stored once. A spec whose directory
// does not exist matches nothing. Throws norvex::Error with the zip's name
// and the reason (a file that cannot be read, a directory that cannot be
// written); the old file of that name is then untouched.
void ZipFiles(const QString& zipName, const QString& rootDir, const QStringList& specs, const Progress& progress);

// Extracts every entry of the zip `zipName` below `baseDir`, keeping the
// directory names stored in the zip, creating missing directories and
// replacing existing files (each atomically); each file gets the entry's
// modification time and, where the archive records Unix permissions, those
// less the process's file creation mask (as any new file; the owner always
// keeps reading and writing; no set-id bits). The whole
// zip is checked before anything is written: an entry whose name would
// leave `baseDir` (an absolute path, a drive, a ".." part, a directory below
// `baseDir` that leads outside through a link), an entry that is a link or
// anything but a file or directory, a path that runs through a file (of the
// archive or on disk) or meets a directory where a file should go, or
// content that does not read back intact refuses the zip with a
// norvex::Error that names the zip and the entry; nothing is written then.
// No link is ever created. A file that is not a readable zip is refused the
// same way.
void UnzipAll(const QString& zipName, const QString& baseDir, const Progress& progress);

// The content of the entry `entryName` (exact name) of the zip; nothing
// when the zip has no such entry. Throws norvex::Error naming the zip when
// it is not a readable zip or the entry does not read back intact.
std::optional<QByteArray> ReadEntry(const QString& zipName, const QString& entryName);

} // namespace norvex::zip
