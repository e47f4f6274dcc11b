// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file that changes whole or not at all: a reader, a kill or a power cut finds the old text or
// the new one, never a mix, even while other games of other players share its folder. What the
// text means is not its business (the options file, records/optionsfile.h, knows the keys).
#include "records/initext.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace kvd {

// The steps of one change of the file, in their order. A change replaces the file by a new one
// (Create to SyncFolder) or, when a new file could not be the player's own in every respect,
// rewrites it in place through a journal (Journal to Unjournal).
enum class ChangeStep {
    Lock, Read,
    Create, Write, Sync, Close, Rename, SyncFolder,
    Journal, JournalSync, Rewrite, RewriteSync, Unjournal,
    Unlock
};

#ifdef KVD_OBSERVED_CHANGES
// Only in the tests' build of this library (kvd_records_observed), never in the game's: called
// before each step of every change of the file; when it returns false, the step fails as a
// refusing disk would. Tests stop and fail changes at each step with it; an empty function
// (the default) lets every step run.
void SetChangeObserver(std::function<bool(ChangeStep)> observer);
#endif

class CrashSafeFile {
public:
    // path: whole, its links not yet followed; nothing is opened until a use.
    explicit CrashSafeFile(QString path) : path_(std::move(path)) {}

    // The text as a reading finds it (links followed): the file, or the text of the journal
    // that a change was writing into it. A reading waits a few seconds for a change under way,
    // so that it never sees a file half rewritten. Nothing when there is no ordinary file to
    // read.
    std::optional<std::string> Read() const;

    // One change of the file, whole or not at all. A symbolic link is followed: the change goes
    // to the file it names. Under the system's lock on "<file>.lock" beside that file (another
    // game waits for it a few seconds), the file is read once and handed to change, which
    // returns the document to write or nothing to leave the file as it is. What it returns takes
    // the file's place: a new file in the same folder, every byte written, checked and on the
    // disk before it is renamed over the old one, when the new one can be the old one in
    // everything (its owner, rights, group, attributes, no other name); otherwise the file is
    // rewritten where it is, through a whole journal beside it that readings take for the text
    // until it is gone. A reader, a kill or a power cut sees the old text or the new one,
    // whole. Any failure throws EIniFileError "Unable to write to <path>" (with the reason
    // where there is more to say than a refusing disk) and leaves the old text.
    // Another player who may write the folder may put anything beside the file: every name
    // there is opened relative to the folder, never through a link, never waiting on a FIFO,
    // and what the change makes it makes anew. A journal's name that is taken gives way to
    // another of the game's own; a lock file's name that is taken leaves the lock on the file
    // itself (before there is a file, the change says so and makes nothing). Only a journal
    // that someone who may write the file could have left counts; any other is left alone.
    void Update(const std::function<const ini::Document *(std::string old)> &change) const;

private:
    QString path_;
};

} // namespace kvd
