#pragma once

#include "core/Notification.h"

#include <QObject>
#include <QString>

namespace norvex {

class TProgramSession;

// The one place where the stores' notices become Qt signals, so that every
// page that shows a basket hears them: the invoice archive store and the
// processing run speak to the incoming basket, the order store to the
// outgoing basket. GUI-free; the window keeps one for the program's life.
class TStoreEvents : public QObject {
    Q_OBJECT

public:
    explicit TStoreEvents(QObject* parent = nullptr);

    // Makes this the receiver of the notices of the session's invoice archive
    // store and order store (they must exist: after a complete start-up).
    void Attach(TProgramSession& session);

    // The callbacks in the stores' shape, each emitting its signal.
    NotifyCallback EingangskorbCallback();
    NotifyCallback AusgangskorbCallback();

Q_SIGNALS:
    // (action word, number, text) as the stores send them.
    void EingangskorbNotify(const QString& action, qint64 number, const QString& text);
    void AusgangskorbNotify(const QString& action, qint64 number, const QString& text);
};

} // namespace norvex
