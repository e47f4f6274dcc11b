// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where things are: the program, its data and media module, and the results file kvdhigh.ini,
// chosen by the layout of the install (a portable copy, or the installed places), never by who
// runs the game.
#include <QLatin1String>
#include <QString>

namespace kvd {

// The results file's name, wherever it is kept.
inline constexpr QLatin1String kOptionsFileName{"kvdhigh.ini"};

// The folder of the program file.
QString ProgramDir();

// The name part of a path: everything after the last separator of this platform's paths ("\\",
// "/" and ":" on Windows, "/" elsewhere, where the other two are ordinary letters of a name).
QString FileNamePart(const QString &path);

// The full path of kvdhigh.ini, chosen by the layout of the game, whoever runs it. A portable
// copy (its data beside the program, see GameDataDir) keeps it beside the program file. An
// installed game keeps it in the player's own data folder, never beside the program:
// $XDG_DATA_HOME/kvadrol/kvdhigh.ini on Linux ($HOME/.local/share when $XDG_DATA_HOME is unset
// or not absolute), the platform's per-user data folder elsewhere; the first change makes its
// folder. Empty when the player has no home folder at all. Formed anew at every use.
QString OptionsFilePath();

// The game's own folder among the player's data, where an installed game keeps kvdhigh.ini:
// $XDG_DATA_HOME/kvadrol on Linux, by the rules above, the platform's per-user data folder
// elsewhere. Empty when the player has no home folder at all. Not made here.
QString PlayersGameDir();

// The folder of the tunes and the intro video that ship with the game: the program folder of a
// portable copy, or the game's data folder of the installed layout (/usr/share/games/kvadrol
// beside /usr/games/kvadrol), whatever the current directory is.
QString GameDataDir();

// The folder of the media module: beside the program file in a portable copy, else the
// program's own library folder of the installed layout (/usr/lib/games/kvadrol).
QString MediaModuleDir();

} // namespace kvd
