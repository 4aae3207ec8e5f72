// The main of test programs that need a QCoreApplication: the process
// runner delivers its callbacks through the main thread's event loop, and
// QtSql loads its drivers through the application.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
