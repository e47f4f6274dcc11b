// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry for suites that need widgets: one QApplication for the whole run.
#include <QApplication>

#include "tests/test_skip.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kvadrol"));
    ::testing::InitGoogleTest(&argc, argv);
    return kvd::test::RunAllTests();
}
