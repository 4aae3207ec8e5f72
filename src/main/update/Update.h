#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace norvex {

class TProgramSession;
class TUpdateDownload;

// Where the two updates come from and go to. The server, its port and the
// public key the archives' signatures must verify against are settings
// (UPDATE_HOST, UPDATE_PORT, UPDATE_KEY); each archive lies on the server
// with its signature beside it (the archive's name + ".sig").
namespace update {
inline constexpr const char* kRemoteDaten = "ftp-pub/updateData.zip";
inline constexpr const char* kRemoteProgramm = "ftp-pub/updateProg.zip";
inline constexpr const char* kLocalDaten = "updateKT.zip";     // in "Downloads"
inline constexpr const char* kLocalProgramm = "updateProg.zip"; // in "Downloads"
inline constexpr const char* kEntpackVerzeichnis = "TempDownload"; // in the program directory
// The small manifest every archive carries at its root, signed with it:
//   Art=Daten            (or Programm: which update it is)
//   Stand=2024-05-02     (the archive's date, also 2024-05-02T14:03:07)
// A copy of the manifest of the last update installed lies under the same
// name in the update's target (the master data directory, the program
// directory); an archive older than that one is refused, so that an old
// signed archive cannot roll the data or the program back.
inline constexpr const char* kStand = "norvex-update.txt";
} // namespace update

// What the manifest of an update archive says.
struct TUpdateStand {
    QString art;       // "Daten" or "Programm"
    QDateTime stand;   // the archive's date
    // Reads the manifest's text; false with the reason when it lacks a
    // line or holds one it cannot read.
    static bool Lesen(const QByteArray& text, TUpdateStand& stand, QString& reason);
};

// Checks the manifest of the downloaded archive `zipName` against the
// update it is meant for (`art`) and the manifest installed in
// `targetDir`: true when the archive may be installed, with its manifest
// in `manifest`; otherwise false with the message ("Update abgelehnt: ...").
bool PruefeUpdateStand(const QString& zipName, const QString& art, const QString& targetDir, QByteArray& manifest,
                       QString& message);

// What the main window does for an update: its page, its stores, the
// download dialog, its progress line and its end.
class TUpdateHost {
public:
    virtual ~TUpdateHost() = default;
    virtual void ZeigeHauptseite() = 0;
    virtual void SaveStores() = 0;
    virtual void CreateBackup() = 0;
    // Shows the download dialog modally over the configured download; true
    // when it ended with OK.
    virtual bool Download(TUpdateDownload& download) = 0;
    virtual void ProzessProgress(qint64 position, qint64 total, bool log, const QString& text) = 0;
    // The unpacking's progress events (frame/Zip.h).
    virtual void UnzipProgress(int kind, qint64 number) = 0;
    // A failure the user must see (and that is logged).
    virtual void Meldung(const QString& text) = 0;
    virtual void Warten(int ms) = 0;
    // Closes the main window, which ends the program.
    virtual void Beenden() = 0;
};

// What an installation did, by path relative to the program directory.
struct TInstallation {
    QStringList ersetzt;  // a newer unpacked file replaced the installed one
    QStringList neu;      // a file new to the installation was added
    QStringList behalten; // the installed file is as new or newer and stays
};

// Installs the unpacked files of a program update: every file below
// `unpackDir` (recursively) goes to the same relative path below
// `programDir`. An installed file of that path first gets its copy under its
// name + ".OLD" (an older ".OLD" is replaced); it is then replaced when the
// unpacked file's modification time is later, and stays otherwise. A file
// the installation does not have is added. Every file is written whole under
// a temporary name and renamed into place, so a running program's file is
// never changed in place: the new one takes effect at the next start.
// Throws norvex::Error naming the file that failed; the files installed
// before it stay installed (each with its ".OLD").
TInstallation InstalliereDateien(const QString& unpackDir, const QString& programDir);

// "Update [Daten]" and "Update [Programm]" over a started session.
class TUpdate {
public:
    TUpdate(TProgramSession& session, TUpdateHost& host);

    // Saves the stores, downloads the data archive afresh, checks its
    // manifest (PruefeUpdateStand) and unpacks it into the master data
    // directory; then the stores are released, the
    // progress line says "Programm wird beendet. Bitte neu starten" and the
    // window closes after 1.5 seconds. True when it was unpacked. An archive
    // that is refused when unpacked (a path leaving the directory, a broken
    // entry, a manifest missing, of the other update or older than the
    // installed one) unpacks nothing: the failure is shown, the local
    // archive removed, and the program goes on with its stores.
    bool UpdateDaten();
    // Saves the stores, makes a backup, downloads the program archive (the
    // one kept from earlier updates counts: the same size means nothing
    // newer), checks its manifest as UpdateDaten does, unpacks it into an
    // emptied "TempDownload" and installs it (InstalliereDateien). Then the
    // stores are released and the progress line asks for a restart. True
    // when installed.
    bool UpdateProgramm();

private:
    bool download(const QString& local, const char* remote);
    // PruefeUpdateStand; a refusal is shown and the local archive removed.
    bool standGeprueft(const QString& local, const QString& art, const QString& targetDir, QByteArray& manifest);
    // The manifest of the installed update, written once it is installed.
    void standMerken(const QString& targetDir, const QByteArray& manifest);

    TProgramSession& m_session;
    TUpdateHost& m_host;
};

} // namespace norvex
