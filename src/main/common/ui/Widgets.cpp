/*
 * Small factory and helper functions that configure standard Qt widgets the same way everywhere: a
 * progress bar range, a boxed step label, a read-only Courier view, a tool button bound to an
 * action, and a Ja/Nein or OK/Abbrechen question box. Each created widget is returned without a
 * parent, and the caller owns it.
 */
#include "main/common/ui/Widgets.h"

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>

#include <climits>

namespace norvex {

void setBar(QProgressBar* bar, qint64 position, qint64 total)
{
    // QProgressBar takes int, so the total is clamped: a total of 0 gives a range of 0..100, and a
    // total above INT_MAX gives 0..INT_MAX.
    const int maximum = total <= 0 ? 100 : static_cast<int>(qMin<qint64>(total, INT_MAX));
    bar->setRange(0, maximum);
    // With total 100, position 150 or -1 fills the bar, while 40 shows 40.
    bar->setValue(position < 0 || position > maximum ? maximum : static_cast<int>(position));
}

QLabel* stepLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 6);
    label->setFont(f);
    label->setFrameShape(QFrame::Box);
    label->setAlignment(Qt::AlignCenter);
    // The size hint is taken after the font change, plus 4 pixels on each side, so the box fits
    // the enlarged text.
    label->setFixedSize(label->sizeHint() + QSize(8, 8));
    return label;
}

QPlainTextEdit* courierView(const QString& objectName)
{
    auto* view = new QPlainTextEdit;
    view->setObjectName(objectName);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier(QStringLiteral("Courier"));
    // The TypeWriter hint lets Qt pick another monospace font when Courier is not installed.
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    view->setFont(courier);
    return view;
}

QToolButton* actionButton(QAction* action)
{
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // mid(3) drops the first three characters whatever they are, so "actRechView" becomes
    // "btnRechView".
    button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
    // A tool button takes text and state from its action, but not whether
    // it is shown.
    button->setHidden(!action->isVisible());
    // The button is the connection's context, so the link ends with the button.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setHidden(!action->isVisible()); });
    return button;
}

bool askQuestion(QWidget* parent, const QString& text, bool okAbort)
{
    const QMessageBox::StandardButton yes = okAbort ? QMessageBox::Ok : QMessageBox::Yes;
    const QMessageBox::StandardButton no = okAbort ? QMessageBox::Abort : QMessageBox::No;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Norvex"), text, yes | no, parent);
    box.button(yes)->setText(okAbort ? QStringLiteral("OK") : QStringLiteral("Ja"));
    box.button(no)->setText(okAbort ? QStringLiteral("Abbrechen") : QStringLiteral("Nein"));
    // The negative button is the default, so pressing Enter does not confirm.
    box.setDefaultButton(no);
    // Any way of closing other than the positive button returns false.
    return box.exec() == yes;
}

} // namespace norvex
