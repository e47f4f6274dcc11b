// Kvadrol: start-up and the message loop.
#include "app/fonts.h"
#include "app/prompts.h"
#include "app/startup.h"

#include <QApplication>
#include <QFont>
#include <QTimer>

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

// The layout was drawn for "MS Sans Serif" and "Arial"; app/fonts.h picks the free fonts that
// fit its boxes.
void MapFonts()
{
    kvd::MapWindowFonts();
}

class FirstPaintQuits final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Whole scale factors only: the tiles and pictures are scaled without smoothing, and a
    // factor of 1.5 would make their pixels uneven.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kvadrol"));
    // Ties the window to the installed launcher and its icon (Wayland asks for it).
    QGuiApplication::setDesktopFileName(QStringLiteral("kvadrol"));
    MapFonts();
    // Menus and boxes in the window font too: one font family to load, as the layout intends.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    QApplication::setFont(font);

    const std::unique_ptr<kvd::Windows> windows = kvd::CreateWindows();

    // Start-up is measured to the main window's first paint (bench/startup.sh).
    if (qEnvironmentVariableIsSet("KVD_QUIT_AFTER_FIRST_PAINT"))
        windows->main1->installEventFilter(new FirstPaintQuits(windows->main1.get()));

    kvd::ShowAtStart(*windows);
    return QApplication::exec();
}
