#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace norvex {

class TUpdateDownload;
class TKopierAnimation;

// The download dialog of the updates ("Update läuft..."): the status label,
// a file-copy animation, the progress bar and the button "Abbruch". It only
// shows the steps of its TUpdateDownload and passes the button on: showing
// it starts the download; OK when the archive was received and verified,
// Cancel for "Abbruch", for " Schliessen " after a failure and for Escape.
class TUpdateDlgForm : public QDialog {
    Q_OBJECT

public:
    TUpdateDlgForm(TUpdateDownload& download, QWidget* parent = nullptr);
    ~TUpdateDlgForm() override;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void zeigen();

    TUpdateDownload& m_download;
    QLabel* lblStatus = nullptr;
    TKopierAnimation* aniKopieren = nullptr;
    QProgressBar* pbDownload = nullptr;
    QPushButton* btnAbbruch = nullptr;
    bool m_started = false;
};

} // namespace norvex
