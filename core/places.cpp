// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <pwd.h>
#include <unistd.h>
#endif

namespace kvd {

QString ProgramDir()
{
    return QCoreApplication::applicationDirPath();
}

QString FileNamePart(const QString &path)
{
#ifdef Q_OS_WIN
    const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')),
                                    path.lastIndexOf(QLatin1Char('/'))});
#else
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    return path.mid(cut + 1);
}

namespace {

// Where the install rules put the game's parts, relative to the program's folder; the build
// passes them in, so that any prefix (/usr, /usr/local, a folder in the player's home) works.
#ifndef KVD_INSTALLED_DATA_DIR
#define KVD_INSTALLED_DATA_DIR "../share/games/kvadrol"
#endif
#ifndef KVD_INSTALLED_MODULE_DIR
#define KVD_INSTALLED_MODULE_DIR "../lib/games/kvadrol"
#endif

// The installed folder relative to the program's, when it is there.
std::optional<QString> InstalledDir(const char *relative)
{
    const QString dir = QDir::cleanPath(QDir(ProgramDir()).filePath(QString::fromUtf8(relative)));
    if (QFileInfo(dir).isDir())
        return dir;
    return std::nullopt;
}

// The folder where this user's programs keep their data, or empty when the user has none. On
// Linux the XDG rules: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, and
// with no $HOME the home of the user's entry in the password database (as GLib finds it). Qt
// would take a relative $XDG_DATA_HOME as it stands and, with no $HOME, the root folder.
QString PlayersDataDir()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        home.clear();
        if (const passwd *entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr)
            home = QFile::decodeName(entry->pw_dir);
        if (!QDir::isAbsolutePath(home))
            return QString();
    }
    return QDir::cleanPath(home + QStringLiteral("/.local/share"));
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

} // namespace

QString OptionsFilePath()
{
    // Chosen by the layout, never by who runs it: a root run of an installed game must not
    // leave a file beside the program that every player's game would then take for its own.
    const QString program = ProgramDir();
    if (GameDataDir() == program)
        return QDir(program).filePath(kOptionsFileName);
    const QString own = PlayersGameDir();
    if (own.isEmpty())
        return QString();
    return QDir(own).filePath(kOptionsFileName);
}

QString PlayersGameDir()
{
    const QString data = PlayersDataDir();
    if (data.isEmpty())
        return QString();
    return QDir(data).filePath(QStringLiteral("kvadrol"));
}

QString GameDataDir()
{
    const QString program = ProgramDir();
    if (QFileInfo::exists(QDir(program).filePath(QStringLiteral("kvdsnd.avi"))))
        return program;
    return InstalledDir(KVD_INSTALLED_DATA_DIR).value_or(program);
}

QString MediaModuleDir()
{
    const QString program = ProgramDir();
    for (const char *suffix : {".so", ".dll", ".dylib"}) {
        if (QFileInfo::exists(QDir(program).filePath(QStringLiteral("kvadrol-media") + QLatin1String(suffix))))
            return program;
    }
    return InstalledDir(KVD_INSTALLED_MODULE_DIR).value_or(program);
}

} // namespace kvd
