#pragma once

#include <QString>

#include <functional>

namespace norvex {

// The one callback shape through which the stores report to the main window
// and the main window to its views: (sender, action word, number, text).
// Action words: "insert", "delete", "offen", "bearbeitet", "fehler",
// "emailversandt", "emailnichtversandt", "progress", "progressnolog".
using NotifyCallback = std::function<void(const void* sender, const QString& action,
                                          qint64 number, const QString& text)>;

namespace notify {

inline const QString Insert = QStringLiteral("insert");
inline const QString Delete = QStringLiteral("delete");
inline const QString Offen = QStringLiteral("offen");
inline const QString Bearbeitet = QStringLiteral("bearbeitet");
inline const QString Fehler = QStringLiteral("fehler");
inline const QString EmailVersandt = QStringLiteral("emailversandt");
inline const QString EmailNichtVersandt = QStringLiteral("emailnichtversandt");
inline const QString Progress = QStringLiteral("progress");
inline const QString ProgressNoLog = QStringLiteral("progressnolog");

// A progress number carries position x 100000 + total.
constexpr qint64 ProgressBase = 100000;
qint64 packProgress(qint64 position, qint64 total);
qint64 progressPosition(qint64 number);
qint64 progressTotal(qint64 number);

} // namespace notify
} // namespace norvex
