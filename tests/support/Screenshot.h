#pragma once

// Pictures of windows for people to look at: tests write them into the
// screenshot directory of their build folder.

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
