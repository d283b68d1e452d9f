#pragma once

#include "core/Coin.h"

#include <QDir>
#include <QList>
#include <QLocalServer>
#include <QLockFile>
#include <QMap>
#include <QSharedPointer>
#include <QStandardPaths>
#include <QUrl>

namespace Orvanta {

// The coin manager's data, shared by the files that implement its members.
class CoinManagerPrivate
{
public:
    CoinManagerPrivate()
        : lockFile(lockFilePath())
    {
    }

    static QString lockFilePath()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
            .absoluteFilePath(QStringLiteral(".lock"));
    }

    QList<QSharedPointer<Coin>> coins;
    QMap<QString, QSharedPointer<Coin>> coinsById;
    QLockFile lockFile;
    QLocalServer localServer;
    QUrl devFeePool;
    quint8 customMinerCounter = 0;
};

} // namespace Orvanta
