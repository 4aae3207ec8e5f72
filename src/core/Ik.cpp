/*
 * Checks that an IK text is exactly Length characters, all digits.
 */
#include "core/Ik.h"

#include "core/Text.h"

namespace norvex::ik {

bool isValid(const QString& ik)
{
    return ik.size() == Length && text::isDigits(ik);
}

} // namespace norvex::ik
