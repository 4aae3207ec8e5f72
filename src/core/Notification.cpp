/*
 * Packs a progress position and total into one number, and splits it.
 */
#include "core/Notification.h"

namespace norvex::notify {

qint64 packProgress(qint64 position, qint64 total)
{
    // 3 of 10 packs to 300010.
    return position * ProgressBase + total;
}

qint64 progressPosition(qint64 number)
{
    return number / ProgressBase;
}

qint64 progressTotal(qint64 number)
{
    return number % ProgressBase;
}

} // namespace norvex::notify
