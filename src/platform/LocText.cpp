/*
 * Returns the default text unchanged, ignoring both identifier and context.
 */
#include "platform/LocText.h"

namespace norvex {

QString GetLocText(const QString& id, const QString& defaultText, const QString& context)
{
    Q_UNUSED(id);
    Q_UNUSED(context);
    return defaultText;
}

} // namespace norvex
