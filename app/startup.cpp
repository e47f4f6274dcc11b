// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "core/startuptrace.h"

#include "media/about.h"
#include "media/midiSel.h"
#include "media/splash.h"
#include "records/hiscore.h"
#include "records/optionsfile.h"
#include "records/settings.h"

namespace kvd {

Windows::Windows() = default;

Windows::~Windows()
{
    // The dialogs refer to the main window as their host: they go first.
    Splash1.reset();
    AboutBox.reset();
    settings1.reset();
    hiscore1.reset();
    music1.reset();
    main1.reset();
}

std::unique_ptr<Windows> CreateWindows(const Tmain1::Options &options)
{
    auto w = std::make_unique<Windows>();
    w->main1 = std::make_unique<Tmain1>(options);
    StartupMark("created main1");
    Tmain1 &host = *w->main1;
    w->music1 = std::make_unique<Tmusic1>(host);
    StartupMark("created music1");
    w->hiscore1 = std::make_unique<Thiscore1>(host);
    StartupMark("created hiscore1");
    w->settings1 = std::make_unique<Tsettings1>(host);
    StartupMark("created settings1");
    w->AboutBox = std::make_unique<TAboutBox>(host);
    StartupMark("created AboutBox");
    w->Splash1 = std::make_unique<TSplash1>();
    StartupMark("created Splash1");
    host.music1 = w->music1.get();
    host.hiscore1 = w->hiscore1.get();
    host.settings1 = w->settings1.get();
    host.AboutBox = w->AboutBox.get();
    host.Splash1 = w->Splash1.get();
    return w;
}

void ShowAtStart(Windows &windows)
{
    windows.main1->show();
    // "Visa animation vid start" shows the intro once, when the player has asked for it.
    if (OptionsFile().ReadAnim() == 1)
        windows.main1->Video1Click();
}

} // namespace kvd
