// SPDX-License-Identifier: GPL-3.0-or-later
// The second yardstick for start-up: a bare Qt window that also draws text, so that loading
// and drawing a font is part of the floor. A menu bar with one menu and one label, in the
// game's own window font, set up the way the game sets it up.
#include "core/firstpaint.h"
#include "core/fonts.h"
#include "core/startuptrace.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char **argv)
{
    kvd::StartupMark("main");
    QApplication app(argc, argv);
    kvd::StartupMark("application");
    kvd::UseWindowFonts();
    kvd::StartupMark("fonts");

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare with text"));
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("&Arkiv"));
    menu->addAction(QStringLiteral("&Avsluta"), &window, &QWidget::close);
    auto *client = new QWidget(&window);
    client->setFixedSize(438, 367);
    window.setCentralWidget(client);
    auto *label = new QLabel(QStringLiteral("Poäng:"), client);
    label->move(304, 24);
    window.installEventFilter(new kvd::FirstPaintMark(&window));
    kvd::StartupMark("windows created");
    window.show();
    kvd::StartupMark("shown");
    return QApplication::exec();
}
