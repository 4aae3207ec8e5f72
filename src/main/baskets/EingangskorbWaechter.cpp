/*
 * Owns a shell change notifier that reports only file and directory name changes directly inside
 * one directory; Start later gives it that directory and the handler it calls.
 */
#include "main/baskets/EingangskorbWaechter.h"

#include "transfer/ShellChangeNotifier.h"

namespace norvex {

TEingangskorbWaechter::TEingangskorbWaechter()
    : m_notifier(std::make_unique<TShellChangeNotifier>())
{
    m_notifier->setObjectName(QStringLiteral("EingangNotifier"));
    m_notifier->SetWatchSubTree(false);
    m_notifier->SetNotifyFilters(TShellChangeNotifier::nfFileName | TShellChangeNotifier::nfDirName);
}

TEingangskorbWaechter::~TEingangskorbWaechter() = default;

void TEingangskorbWaechter::Start(const QString& dir, std::function<void()> changed)
{
    m_notifier->SetRoot(dir);
    m_notifier->SetWatchSubTree(false);
    m_notifier->SetOnChange(std::move(changed));
}

} // namespace norvex
