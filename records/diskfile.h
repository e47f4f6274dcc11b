// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an atomic, checked replace of a file needs from the system, each behind one small
// function: the rest of the options file is the same on every platform.
#include <QString>

class QFile;
class QLockFile;

namespace kvd::disk {

// Waits until what was written to file is on the disk. False when the system says it is not.
bool SyncFile(QFile &file);

// Makes a rename inside folder last through a power cut. Best effort: some file systems cannot
// sync a folder, and by then the rename has already made the new file the one everybody reads.
void SyncFolder(const QString &folder);

// Renames from over to in one step: a reader sees the old file or the new one, never neither.
bool ReplaceFile(const QString &from, const QString &to);

// Takes the advisory lock that lock stands for, waiting a while for another program that holds
// it. A lock left behind by a program that was killed is taken over at once.
bool TakeLock(QLockFile &lock);

} // namespace kvd::disk
