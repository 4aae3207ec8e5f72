#pragma once

// Questions answered from a script, in order, for tests of code that asks
// the user; each question is recorded as it was asked.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>

namespace norvex::testing {

struct ScriptedAnswers {
    std::deque<bool> answers; // Yes = true
    QStringList asked;

    // The next answer; a question the script did not expect fails the test
    // and is answered No.
    bool answer(const QString& question)
    {
        asked << question;
        if (answers.empty()) {
            ADD_FAILURE() << "unerwartete Frage: " << question.toStdString();
            return false;
        }
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The log lines without their time ("HH:NN:SS ").
inline QStringList withoutTime(const QStringList& lines)
{
    QStringList texts;
    for (const QString& line : lines)
        texts << line.mid(9);
    return texts;
}

} // namespace norvex::testing
