#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace norvex {

// Replaces a file atomically: the bytes go to a temporary file in the same
// directory, which is then renamed over the target. A failed write leaves the
// old file untouched. Throws norvex::Error naming the file on failure. Always
// the file itself, whatever batch a caller may hold elsewhere.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// Where a writer puts a group of files, and where it reads back what it
// wrote: directly (DirectFiles) or staged in a WriteBatch. A writer is given
// one as an object; what it reads through it depends on that object only.
class FileSink {
public:
    virtual ~FileSink() = default;
    // Writes the whole file (see writeFileAtomically and WriteBatch).
    virtual void write(const QString& path, const QByteArray& bytes) = 0;
    // The path that holds the content of `path` for this sink now.
    virtual QString currentPath(const QString& path) const { return path; }
    // The content of `path` as this sink sees it; throws naming `path`.
    QByteArray read(const QString& path) const;
    // True when `path` exists for this sink.
    bool exists(const QString& path) const;
};

// Every file written at once, each replaced atomically on its own.
class DirectFiles final : public FileSink {
public:
    void write(const QString& path, const QByteArray& bytes) override;
};
// A shared instance for writers called without a batch.
FileSink& directFiles();

// Many files written together with one wait for the disk instead of one per
// file. write() puts the bytes into a hidden file beside the target,
// unsynced; read, currentPath and exists of this batch see a staged file
// under its name, nothing else does. commit() makes the data of all staged
// files durable (one sync of each file system involved), then renames each
// over its target and syncs the directories: a crash leaves either no file
// under the name or the whole one, never a part. A batch destroyed without
// commit removes what it staged. Only on Unix systems: elsewhere write()
// writes and syncs every file on its own, as writeFileAtomically does.
class WriteBatch final : public FileSink {
public:
    WriteBatch() = default;
    ~WriteBatch() override;
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    void write(const QString& path, const QByteArray& bytes) override;
    QString currentPath(const QString& path) const override;

    // Number of files staged so far; a mark for discardFrom.
    int staged() const { return int(m_files.size()); }
    // Removes the files staged from the mark on (they never get their names).
    void discardFrom(int mark);
    // Makes every staged file durable and gives it its name; the batch is
    // empty afterwards. Throws norvex::Error naming the file or directory.
    void commit();

private:
    struct Staged {
        QString target;
        QString temp;
    };
    const Staged* find(const QString& path) const;
    std::vector<Staged> m_files;
};

// Removes the hidden files a batch staged in `dir` and never committed
// because the program ended in between (a crash, a power cut); returns how
// many. Only names of the batch's own pattern are touched.
int removeStagedLeftovers(const QString& dir);

// Seam for tests: while set, the hook is asked before every atomic write and
// a true answer makes that write fail as if the disk had refused it.
using WriteFailureHook = std::function<bool(const QString& path)>;
void setWriteFailureHook(WriteFailureHook hook);

// Makes the entries of a directory durable: files created, renamed into or
// removed from it since survive a crash once this returned. Files renamed
// into a directory without a write of their own (a move) need this before a
// stored list may name them. Throws norvex::Error naming the directory.
void syncDirectory(const QString& dir);

// Makes the data of a file written through other means durable (a file
// appended to in place). Throws norvex::Error naming the file.
void syncFile(const QString& path);

// Reads a whole file; throws norvex::Error naming the file when it cannot.
QByteArray readFile(const QString& path);

// Copies a file as writeFileAtomically writes, and gives the copy the
// source's last-write time, as a copy does (a time that cannot be set is
// left as it is). Throws norvex::Error naming the file that failed.
void copyFileAtomically(const QString& source, const QString& target);

} // namespace norvex
