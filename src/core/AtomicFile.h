#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace norvex {

// Replaces a file atomically: the bytes go to a temporary file in the same
// directory, which is then renamed over the target. A failed write leaves the
// old file untouched. Throws norvex::Error naming the file on failure.
//
// While a WriteBatch is active on the calling thread, the file is staged in
// that batch instead: see there.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// Many files written together with one wait for the disk instead of one per
// file. While a batch is active on its thread, writeFileAtomically puts the
// bytes into a hidden file beside the target, unsynced; readFile,
// stagedPath and fileExists see a staged file under its name. commit()
// makes the data of all staged files durable (one sync of each file system
// involved), then renames each over its target and syncs the directories:
// a crash leaves either no file under the name or the whole one, never a
// part. A batch destroyed without commit removes what it staged. Only on
// Unix systems: elsewhere a batch stays inactive and every file is written
// and synced on its own.
class WriteBatch {
public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Number of files staged so far; a mark for discardFrom.
    int staged() const { return int(m_files.size()); }
    // Removes the files staged from the mark on (they never get their names).
    void discardFrom(int mark);
    // Makes every staged file durable and gives it its name; the batch is
    // empty afterwards. Throws norvex::Error naming the file or directory.
    void commit();

private:
    friend struct WriteBatchAccess;
    struct Staged {
        QString target;
        QString temp;
    };
    std::vector<Staged> m_files;
    WriteBatch* m_outer = nullptr;
};

// Removes the hidden files a batch staged in `dir` and never committed
// because the program ended in between (a crash, a power cut); returns how
// many. Only names of the batch's own pattern are touched.
int removeStagedLeftovers(const QString& dir);

// The path that holds the content of `path` now: the staged file while the
// active batch holds one for it, else the path itself.
QString stagedPath(const QString& path);
// True when the file exists or is staged in the active batch.
bool fileExists(const QString& path);

// Seam for tests: while set, the hook is asked before every atomic write and
// a true answer makes that write fail as if the disk had refused it.
using WriteFailureHook = std::function<bool(const QString& path)>;
void setWriteFailureHook(WriteFailureHook hook);

// Makes the entries of a directory durable: files created, renamed into or
// removed from it since survive a crash once this returned. Files renamed
// into a directory without a write of their own (a move) need this before a
// stored list may name them. Throws norvex::Error naming the directory.
void syncDirectory(const QString& dir);

// Reads a whole file; throws norvex::Error naming the file when it cannot.
QByteArray readFile(const QString& path);

} // namespace norvex
