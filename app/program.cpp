// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program.h"

#include "app/startup.h"
#include "core/firstpaint.h"
#include "core/fonts.h"
#include "core/prompts.h"
#include "core/startuptrace.h"
#include "core/windowplace.h"

#include <QApplication>
#include <QFont>
#include <QIconEngine>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTranslator>

#include <memory>

namespace {

// Handlers run through kvd::Guarded; this is the net under anything that slips past one, so an
// error still reaches the player's error box instead of ending the program.
class Application final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &error) {
            kvd::ShowError(error);
            return false;
        }
    }
};

// The arrow of the menu bar's overflow button, drawn by the style if it is ever needed. The
// styles' own arrow is a picture file, read through an image reader that loads every image
// plugin there is (and the JPEG library with them) to tell its format, while the menu bar is
// made; and the window, fixed to its menu's width, never shows the button.
class OverflowArrow final : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        QStyleOption option;
        option.rect = rect;
        option.palette = QApplication::palette();
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &option, painter);
    }
    QIconEngine *clone() const override { return new OverflowArrow; }
};

class WindowStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
            return QIcon(new OverflowArrow);
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

} // namespace

namespace kvd {

int RunProgram(int argc, char **argv, const Tmain1::Options &options)
{
    StartupMark("main");
    // Whole scale factors only: the tiles and pictures are scaled without smoothing, and a
    // factor of 1.5 would make their pixels uneven.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    AllowSlowFrames();
    Application app(argc, argv);
    StartupMark("application");
    QApplication::setApplicationName(QStringLiteral("Kvadrol"));
    // Ties the window to the installed launcher and its icon (Wayland asks for it).
    QGuiApplication::setDesktopFileName(QStringLiteral("kvadrol"));
    // The layout was drawn for "MS Sans Serif" and "Arial"; core/fonts.h picks the free fonts
    // that fit its boxes.
    UseWindowFonts();
    StartupMark("fonts");
    QApplication::setStyle(new WindowStyle);
    // Qt's own dialogs and buttons in Swedish, like the rest of the game, whatever language the
    // desktop speaks; without the catalogue they stay in English.
    // Newer catalogues come as "qtbase"; Qt 6.4's Swedish one is the older whole "qt".
    QTranslator qtSwedish;
    for (const QString &catalogue : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
        if (qtSwedish.load(QLocale(QLocale::Swedish, QLocale::Sweden), catalogue, QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(&qtSwedish);
            break;
        }
    }
    StartupMark("translation");

    const std::unique_ptr<Windows> windows = CreateWindows(options);
    StartupMark("windows created");

    // Start-up is measured to the main window's first paint (bench/startup.sh).
    if (qEnvironmentVariableIsSet("KVD_QUIT_AFTER_FIRST_PAINT") || qEnvironmentVariableIsSet("KVD_STARTUP_TRACE"))
        windows->main1->installEventFilter(new FirstPaintMark(windows->main1.get()));

    ShowAtStart(*windows);
    StartupMark("shown");
    return QApplication::exec();
}

} // namespace kvd
