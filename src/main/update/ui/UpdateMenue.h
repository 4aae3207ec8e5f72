#pragma once

#include "main/update/Update.h"

#include <QObject>

#include <functional>
#include <memory>

namespace norvex {

class TFrameHost;
class TUpdateDownload;
class TZipFortschritt;

// "Update [Daten]" and "Update [Programm]" of the main window (hidden
// entries of the menu "Über"). The steps are TUpdate's; this shows the
// download dialog, the progress and the failures. After an update the
// stores are released: the window then offers only "Beenden", "Hilfe" and
// "Programm" until the program is started again.
class TUpdateMenue : public QObject, private TUpdateHost {
    Q_OBJECT

public:
    // `backup` writes the backup the update makes before it installs.
    TUpdateMenue(TFrameHost& frame, std::function<void()> backup);
    ~TUpdateMenue() override;

    // Runs the download instead of showing the dialog (tests); empty: the
    // dialog, modally.
    std::function<bool(TUpdateDownload& download)> OnDownload;

    void actUpdateDatenExecute();
    void actUpdateProgrammExecute();

private:
    void ZeigeHauptseite() override;
    void SaveStores() override;
    void CreateBackup() override;
    bool Download(TUpdateDownload& download) override;
    void ProzessProgress(qint64 position, qint64 total, bool log, const QString& text) override;
    void UnzipProgress(int kind, qint64 number) override;
    void Meldung(const QString& text) override;
    void Warten(int ms) override;
    void Beenden() override;

    void run(bool (TUpdate::*update)());

    TFrameHost& m_frame;
    std::function<void()> m_backup;
    std::unique_ptr<TZipFortschritt> m_unzip;
};

} // namespace norvex
