/*
 * A read-only, unwrapped log page in a fixed-pitch Courier font; Append adds one line at the end.
 */
#include "main/ui/LogPage.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace norvex {

TLogPage::TLogPage(QWidget* parent)
    : TPage(parent)
{
    auto* layout = new QVBoxLayout(this);
    memoLog = new QPlainTextEdit;
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setReadOnly(true);
    memoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier(QStringLiteral("Courier"));
    // The TypeWriter hint makes Qt fall back to another fixed-pitch font if Courier is missing.
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    memoLog->setFont(courier);
    layout->addWidget(memoLog);
}

void TLogPage::Append(const QString& line)
{
    memoLog->appendPlainText(line);
}

} // namespace norvex
