#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace norvex {

class TShellChangeNotifier;

// The watcher of the incoming basket: the directory alone (no
// sub-directories), names only (writing into an invoice file does not
// count). Its handler only notes the change (FEingangGeaendert); the window
// rereads the basket when it is idle. GUI-free.
class TEingangskorbWaechter {
public:
    TEingangskorbWaechter();
    ~TEingangskorbWaechter();
    TEingangskorbWaechter(const TEingangskorbWaechter&) = delete;
    TEingangskorbWaechter& operator=(const TEingangskorbWaechter&) = delete;

    // Points the watcher at `dir` with `changed` as its handler (start-up).
    void Start(const QString& dir, std::function<void()> changed);
    TShellChangeNotifier& Notifier() { return *m_notifier; }

private:
    std::unique_ptr<TShellChangeNotifier> m_notifier;
};

} // namespace norvex
