#pragma once

#include "core/QuitWait.h"

#include <QString>
#include <QStringList>

class QLocalServer;
class QLockFile;

namespace Orvanta {

// One running process per data folder: the first start holds an exclusive lock on the folder
// (and ".lock" in it) and listens on a local server; a later start finds the folder locked,
// knocks at that server and ends. The running process takes each knock and does nothing more
// (its window is not brought forward).

// The local server's full name: in the user's runtime folder, else in a folder of this user's
// own in the temporary folder, named after the data folder. Empty when no such place is found.
QString singleInstanceServerName();

// Where a quit notes that its run ended in order, for the next start on the same data folder:
// files in folders of this user's own off the data folder's disk where the system has them (the
// runtime folder, the temporary folder, and the temporary folder a boot keeps, "/var/tmp"), none of
// which needs a sync.
QStringList orderlyEndNotePaths();
// Test seam: the temporary folder a boot keeps.
void setLastingTempFolderForTests(const QString& folder);

// Takes the lock and listens (true), or ends this start (false): the folder is locked by
// another process (whether or not it answers the knock within 1000 ms), or no data folder can
// be had (see dataFolderRefusal). The folder lock and ".lock", written without a sync, are
// released with the server; `lockFile` decides alone on a file system without locks. Asked
// again with the same lock and server, it keeps both as they are.
bool checkSingleInstance(QLockFile& lockFile, QLocalServer& localServer);

// How long a start waits for a client that quits on the same data folder: as long as that
// client's quit may take.
constexpr int EndingHolderWaitMs = int(QuitDeadlineSeconds) * 1000;

// Before the start reads anything of the data folder: while another process holds the folder
// and takes no knocks (it quits and has stopped taking them, or it has not begun to), waits
// until the folder is free or a knock is taken there, at most `limitMs`. checkSingleInstance
// decides afterwards as ever. True when it had to wait.
bool waitForEndingHolder(int limitMs = EndingHolderWaitMs);

// Why the last check ended this start for its data folder: the folder cannot be made, locked or
// written in. Empty when it let the start run, and when another instance holds the folder.
QString dataFolderRefusal();

} // namespace Orvanta
