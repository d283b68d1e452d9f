#pragma once

#include <QString>

class QLocalServer;
class QLockFile;

namespace Orvanta {

// One running process per data folder: the first start holds a lock on the folder and ".lock"
// and listens on a local server; a later start knocks at that server and ends.

// The local server's full name in the temporary folder, the same for both sides.
QString singleInstanceServerName();

// Takes the lock and listens (true), or knocks at the running instance: false when it
// answered within 1000 ms, true when nobody did. The server is reachable by this user only;
// the folder lock is released with it.
bool checkSingleInstance(QLockFile& lockFile, QLocalServer& localServer);

} // namespace Orvanta
