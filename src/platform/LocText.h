#pragma once

#include <QString>

namespace norvex {

// The text of a message of the utility units by its identifier ("us004").
// The program loads no translation table, so this is the default text; the
// identifier and the context (where the text is used) are kept at every call
// site so that a table could be added without touching them.
QString GetLocText(const QString& id, const QString& defaultText, const QString& context);

} // namespace norvex
