#pragma once

#include <QString>
#include <QUrl>

namespace OrvantaTest {

// A URL on 127.0.0.1, the only address the tests talk to.
QUrl loopbackUrl(const QString& scheme, quint16 port, const QString& path = QStringLiteral("/"));

// A port of 127.0.0.1 that nothing listens on: connections to it are refused.
quint16 closedLoopbackPort();

} // namespace OrvantaTest
