/*
 * Shows a TUpdateDownload in a modal dialog. Each Geaendert refreshes the label, bar, button and
 * animation from the download's getters. The first show starts the download, and Beendet closes
 * the dialog with Accepted for OK and Rejected otherwise. The button and Escape both go through
 * reject().
 */
#include "main/update/ui/UpdateDlgForm.h"

#include "main/update/UpdateDownload.h"
#include "main/common/ui/Widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace norvex {

// Two folders and a sheet that travels from the left one to the right one
// while the animation runs.
class TKopierAnimation : public QWidget {
public:
    explicit TKopierAnimation(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("aniKopieren"));
        setFixedSize(272, 60);
        // A 60 ms timer moves the phase through 24 positions, so one crossing takes about 1.4
        // seconds before the sheet starts again at the left.
        m_timer.setInterval(60);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 1) % kSchritte;
            update();
        });
    }
    void SetActive(bool active)
    {
        // zeigen() calls this on every Geaendert; a call with an unchanged state does nothing.
        if (active == m_timer.isActive())
            return;
        if (active)
            m_timer.start();
        else
            m_timer.stop();
        // Stopping resets the phase, so the next run starts at the left folder.
        m_phase = active ? m_phase : 0;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor folder(0xE8, 0xB9, 0x4A);
        auto drawFolder = [&p, &folder](int x) {
            p.setPen(folder.darker(140));
            p.setBrush(folder);
            p.drawRoundedRect(QRectF(x, 14, 20, 8), 2, 2);
            p.drawRoundedRect(QRectF(x, 20, 48, 34), 3, 3);
        };
        drawFolder(4);
        // The folders sit at x 4 and at width - 52 (220 for the fixed width of 272), each 48
        // pixels wide.
        drawFolder(width() - 52);
        // Without the animation only the two folders are drawn.
        if (!m_timer.isActive())
            return;
        // t runs from 0 to 1 over the 24 phases. x goes from 36 to 36 + 176 = 212, and y follows a
        // parabola that is 24 at both ends and 6 at t = 0.5, so the sheet arcs over the gap.
        const double t = double(m_phase) / (kSchritte - 1);
        const double x = 36 + t * (width() - 96);
        const double y = 24 - 18 * 4 * t * (1 - t);
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(x, y, 22, 28));
        // Four text lines, 5 pixels apart, are drawn inside the 22 by 28 sheet.
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(x + 4, y + 7 + 5 * i), QPointF(x + 18, y + 7 + 5 * i));
    }

private:
    static constexpr int kSchritte = 24;
    QTimer m_timer;
    int m_phase = 0;
};

TUpdateDlgForm::TUpdateDlgForm(TUpdateDownload& download, QWidget* parent)
    : QDialog(parent)
    , m_download(download)
{
    setObjectName(QStringLiteral("UpdateDlgForm"));
    setWindowTitle(QStringLiteral("Update läuft..."));
    setModal(true);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    // The label has room for two lines, so a wrapped failure text has space without growing the
    // dialog.
    lblStatus->setMinimumHeight(2 * fontMetrics().height());
    aniKopieren = new TKopierAnimation(this);
    pbDownload = new QProgressBar(this);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setTextVisible(false);
    btnAbbruch = new QPushButton(this);
    btnAbbruch->setObjectName(QStringLiteral("btnAbbruch"));
    // The button is not auto-default, so pressing Enter in the dialog does not press it.
    btnAbbruch->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addWidget(aniKopieren, 0, Qt::AlignHCenter);
    layout->addWidget(pbDownload);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAbbruch);
    buttons->addStretch();
    layout->addLayout(buttons);
    setFixedWidth(360);

    // The button goes through reject(), the same path Escape takes, so both end a running download
    // instead of just hiding the window.
    connect(btnAbbruch, &QPushButton::clicked, this, &TUpdateDlgForm::reject);
    connect(&m_download, &TUpdateDownload::Geaendert, this, &TUpdateDlgForm::zeigen);
    // done(Accepted) is reached only from Beendet(true), so exec() returns Accepted only for a
    // received and verified archive.
    connect(&m_download, &TUpdateDownload::Beendet, this, [this](bool ok) { done(ok ? Accepted : Rejected); });
    // Shows the state that StartDownload set before the dialog opens.
    zeigen();
}

TUpdateDlgForm::~TUpdateDlgForm() = default;

void TUpdateDlgForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The dialog may be shown more than once; the download starts on the first show only.
    if (!m_started) {
        m_started = true;
        m_download.Start();
    }
}

void TUpdateDlgForm::reject()
{
    // "Abbruch" ends the download with Cancel, which closes the dialog;
    // after the end the button only closes it.
    if (m_download.Result() == TUpdateDownload::Ergebnis::Laeuft && m_started)
        m_download.Abbruch();
    else
        QDialog::reject();
}

void TUpdateDlgForm::zeigen()
{
    // Every displayed value is copied from the download; half of a 2 MB archive gives the bar
    // 1048576 of 2097152.
    lblStatus->setText(m_download.Status());
    btnAbbruch->setText(m_download.Knopf());
    setBar(pbDownload, m_download.Position(), m_download.Maximum());
    aniKopieren->SetActive(m_download.Animation());
}

} // namespace norvex
