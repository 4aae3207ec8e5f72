/*
 * Runs a modal dialog whose stacked widget has two pages: page 0 shows the program information,
 * with a slot for a picture above the name and version labels, and page 1 shows a file's text in a
 * fixed-pitch view. ShowProgramInfo borrows a picture widget from elsewhere in the program,
 * records its Place, and a local guard's destructor puts it back at that place when the call ends.
 * LoadFile fills page 1 and lifts any fixed size left behind by the program-information mode.
 */
#include "main/common/ui/FormModal.h"

#include "core/AtomicFile.h"
#include "core/Text.h"
#include "main/common/ui/Widgets.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace norvex {

namespace {

// Where a lent widget came from: its parent and its index in the parent's box
// layout (-1 when it was not in one).
struct Place {
    QWidget* parent = nullptr;
    QBoxLayout* layout = nullptr;
    int index = -1;
    int stretch = 0;
};

Place placeOf(QWidget* widget)
{
    Place place{widget->parentWidget()};
    // Only a box layout lets the widget be restored to its exact position; with any other layout
    // it simply gets its parent back.
    if (place.parent)
        place.layout = qobject_cast<QBoxLayout*>(place.parent->layout());
    if (place.layout) {
        place.index = place.layout->indexOf(widget);
        if (place.index >= 0)
            place.stretch = place.layout->stretch(place.index);
    }
    return place;
}

void putBack(QWidget* widget, const Place& place)
{
    // With its old index and stretch restored, a picture that sat at index 2 with stretch 1
    // returns to index 2 with stretch 1.
    if (place.layout && place.index >= 0)
        place.layout->insertWidget(place.index, widget, place.stretch);
    else
        widget->setParent(place.parent);
    // Reparenting hides a widget, so it is shown again either way.
    widget->show();
}

} // namespace

TformModal::TformModal(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("formModal"));
    setModal(true);
    // Only the system menu: no help button, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget;
    outer->addWidget(m_pages);

    auto* infoPage = new QWidget;
    infoPage->setObjectName(QStringLiteral("pnlInfo"));
    m_pages->addWidget(infoPage);
    auto* info = new QVBoxLayout(infoPage);
    m_pictureSlot = new QWidget;
    m_pictureSlot->setObjectName(QStringLiteral("pnlPicture"));
    // The layout belongs to the slot; ShowProgramInfo reaches it through layout().
    new QVBoxLayout(m_pictureSlot);
    m_pictureSlot->layout()->setContentsMargins(0, 0, 0, 0);
    info->addWidget(m_pictureSlot);
    m_lblName = new QLabel;
    m_lblName->setObjectName(QStringLiteral("lblProgName"));
    m_lblName->setAlignment(Qt::AlignCenter);
    QFont bold = m_lblName->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    m_lblName->setFont(bold);
    info->addWidget(m_lblName);
    m_lblVersion = new QLabel;
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
    m_lblVersion->setAlignment(Qt::AlignCenter);
    info->addWidget(m_lblVersion);
    info->addStretch(1);

    memoFile = courierView(QStringLiteral("memoFile"));
    m_pages->addWidget(memoFile);
}

void TformModal::LoadFile(const QString& path)
{
    // When the file cannot be read, the error leaves here before the window has changed.
    const QString text = text::fileText(readFile(path));
    // Lines as they stand, whatever line ends the file uses.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    memoFile->setPlainText(lines.join(QLatin1Char('\n')));
    setWindowTitle(QFileInfo(path).fileName());
    m_pages->setCurrentWidget(memoFile);
    // Lifts the fixed size that ShowProgramInfo set, so the 700 by 500 size can take effect.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(700, 500);
}

void TformModal::ShowFile(const QString& path)
{
    LoadFile(path);
    exec();
}

void TformModal::ShowProgramInfo(QWidget* picture, const QString& name, const QString& version)
{
    // Index 0 is the information page, which was added first.
    m_pages->setCurrentIndex(0);
    setWindowTitle(name);
    m_lblName->setText(name);
    m_lblVersion->setText(QStringLiteral("Version: ") + version);

    // The old place is recorded before addWidget reparents the picture.
    const Place home = placeOf(picture);
    // The size is taken before the move, because the new layout could resize the picture.
    const QSize pictureSize = picture->size();
    struct Return {
        QWidget* picture;
        Place home;
        // The destructor runs when the function returns and also when an exception leaves it, so
        // the picture always goes home.
        ~Return() { putBack(picture, home); }
    } giveBack{picture, home};

    m_pictureSlot->layout()->addWidget(picture);
    picture->setFixedSize(pictureSize);
    picture->show();
    // Leaves 150 pixels below the picture for the labels; a 400 by 300 picture gives a 400 by 450
    // dialog.
    const QSize client(pictureSize.width(), pictureSize.height() + 150);
    setFixedSize(client);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
    // The picture's fixed size is lifted before the guard returns it to its home layout.
    picture->setMinimumSize(0, 0);
    picture->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace norvex
