// Kvadrol: start-up and the message loop.
#include "app/main.h"
#include "app/prompts.h"
#include "media/about.h"
#include "media/midiSel.h"
#include "media/splash.h"
#include "records/hiscore.h"
#include "records/settings.h"

#include <QApplication>
#include <QFont>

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

// The layout was drawn for "MS Sans Serif" and "Arial", which a Linux desktop lacks; these free
// fonts have close metrics, so every caption fits its box.
void MapFonts()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

} // namespace

int main(int argc, char **argv)
{
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kvadrol"));
    MapFonts();

    // Created once, in this order, and afterwards only shown and hidden.
    kvd::Tmain1 window;
    kvd::Tmusic1 music(window);
    kvd::Thiscore1 hiscore(window);
    kvd::Tsettings1 settings(window);
    kvd::TAboutBox about(window);
    kvd::TSplash1 splash;
    window.music1 = &music;
    window.hiscore1 = &hiscore;
    window.settings1 = &settings;
    window.AboutBox = &about;
    window.Splash1 = &splash;

    window.show();
    // "Visa animation vid start": the intro greets the player once, when asked for.
    if (kvd::ReadAnim(kvd::OptionsFile()) == 1)
        window.Video1Click();

    return QApplication::exec();
}
