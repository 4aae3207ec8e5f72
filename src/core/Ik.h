#pragma once

#include <QString>

namespace norvex::ik {

// An IK (Institutionskennzeichen) names a provider, billing centre, insurer,
// cost bearer or data recipient: exactly nine decimal digits.
inline constexpr int Length = 9;

// True for nine ASCII digits and nothing else.
bool isValid(const QString& ik);

} // namespace norvex::ik
