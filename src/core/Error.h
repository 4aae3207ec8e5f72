#pragma once

#include <QString>

#include <stdexcept>

namespace norvex {

// The one exception type of the system. It carries the German message that
// callers show unchanged in the progress line and the log.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);

    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace norvex
