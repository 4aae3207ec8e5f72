/*
 * Turns the stores' notify callbacks into Qt signals. Each callback factory captures a guarded
 * pointer to this object and emits the matching signal. Attach installs them on the session's
 * invoice archive store and order store.
 */
#include "main/session/StoreEvents.h"

#include "main/session/ProgramSession.h"
#include "store/AuftragStore.h"
#include "store/RechStore.h"

#include <QPointer>

namespace norvex {

TStoreEvents::TStoreEvents(QObject* parent)
    : QObject(parent)
{
}

NotifyCallback TStoreEvents::EingangskorbCallback()
{
    // A store may outlive the window that listened to it.
    QPointer<TStoreEvents> self(this);
    // The sender pointer is ignored. Once this object is destroyed the guard reads null, and the
    // notice is dropped instead of reaching a deleted object.
    return [self](const void*, const QString& action, qint64 number, const QString& text) {
        if (self)
            Q_EMIT self->EingangskorbNotify(action, number, text);
    };
}

NotifyCallback TStoreEvents::AusgangskorbCallback()
{
    QPointer<TStoreEvents> self(this);
    return [self](const void*, const QString& action, qint64 number, const QString& text) {
        if (self)
            Q_EMIT self->AusgangskorbNotify(action, number, text);
    };
}

void TStoreEvents::Attach(TProgramSession& session)
{
    TRechStore& archive = session.Archive();
    // The directories stay those the start-up gave the store.
    archive.Configure(archive.IncomingDir(), archive.ArchiveDir(), EingangskorbCallback());
    session.Orders().SetCallback(AusgangskorbCallback());
}

} // namespace norvex
