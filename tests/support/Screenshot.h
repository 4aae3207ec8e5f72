#pragma once

// Pictures of windows for looking at them: written into the build's
// screenshot directory (NORVEX_SCREENSHOT_DIR of the test target).

#include <QDir>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace norvex::testing {

inline void screenshot(QWidget& w, const QString& name)
{
    const QString dir = QStringLiteral(NORVEX_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(w.grab().save(file)) << file.toStdString();
}

} // namespace norvex::testing
