#pragma once

#include <QString>

class QLocalServer;
class QLockFile;

namespace Orvanta {

// One running process per user: the first start holds ".lock" and listens on a local server;
// a later start knocks at that server and ends.

// The local server's full name in the temporary folder, the same for both sides.
QString singleInstanceServerName();

// Takes the lock and listens (true), or knocks at the running instance: false when it
// answered within 1000 ms, true when nobody did. The server is reachable by this user only.
bool checkSingleInstance(QLockFile& lockFile, QLocalServer& localServer);

} // namespace Orvanta
