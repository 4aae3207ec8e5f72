/*
 * Keeps the message both as UTF-8 what() text and as the QString.
 */
#include "core/Error.h"

namespace norvex {

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

} // namespace norvex
