// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for start-up: a bare Qt program that only opens an empty 438 x 367 window.
#include "core/startuptrace.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class Bare final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (painted_)
            return;
        painted_ = true;
        kvd::StartupMark("first paint");
        if (qEnvironmentVariableIsSet("KVD_QUIT_AFTER_FIRST_PAINT"))
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool painted_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    kvd::StartupMark("main");
    QApplication app(argc, argv);
    kvd::StartupMark("application");
    Bare window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(438, 367);
    kvd::StartupMark("windows created");
    window.show();
    kvd::StartupMark("shown");
    return QApplication::exec();
}
