/*
 * Fills the page with one read-only, fixed-pitch, non-wrapping text view, and Append adds each
 * line to its end.
 */
#include "main/common/ui/LogPage.h"

#include "main/common/ui/Widgets.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace norvex {

TLogPage::TLogPage(QWidget* parent)
    : TPage(parent)
{
    auto* layout = new QVBoxLayout(this);
    memoLog = courierView(QStringLiteral("memoLog"));
    layout->addWidget(memoLog);
}

void TLogPage::Append(const QString& line)
{
    memoLog->appendPlainText(line);
}

} // namespace norvex
