// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/music.h"

namespace kvd {

void MusicOff(Host &host)
{
    // Only the flag and the label change; the next ApplyMusic copies "Ingen" into MusicFile, and
    // with PlayMusic at 0 it stops an open device.
    host.Flags().PlayMusic = 0;
    host.SetMusicLabel("Ingen");
}

void ApplyMusic(Host &host, MediaPlayer &player)
{
    music &flags = host.Flags();
    flags.MusicChanged = 0;
    // The label is copied before the game check, so a choice made while no game runs is kept for
    // when one does.
    flags.MusicFile = host.MusicLabel();
    if (flags.GameActive == 0)
        return;
    if (flags.PlayMusic == 1) {
        try {
            player.FileName = flags.MusicFile;
            player.Open();
            player.Play();
        } catch (const std::exception &) {
            // A missing or broken file, no SoundFont, no sound card: the game goes on quietly.
            MusicOff(host);
        }
    } else if (flags.PlayMusic == 0) {
        // A device ID of 0 means nothing was opened, so there is nothing to stop.
        if (player.DeviceID() != 0) {
            try {
                player.Stop();
            } catch (const std::exception &) {
                MusicOff(host);
            }
        }
    }
}

void LoopCheck(Host &host, MediaPlayer &player)
{
    if (player.DeviceID() == 0)
        return;
    try {
        if (player.Position() >= player.Length())
            player.Play();
    } catch (const EMCIDeviceError &) {
        MusicOff(host);
    }
}

} // namespace kvd
