#pragma once

// Finding the pieces of a form and the wallet's coin rows by the names the application gives them.

#include "gui/models/CoinModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QModelIndex>
#include <QObject>
#include <QWidget>

namespace OrvantaTest {

// The child of that object name; a missing one ends the test at once with its name.
template <typename T = QWidget> T* child(QObject* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// The wallet page's row of a coin, or an invalid index.
inline QModelIndex walletIndex(const QString& id)
{
    auto* model = Orvanta::WalletCurrencyModel::instance();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(Orvanta::CoinModel::CoinIdRole).toString() == id)
            return model->index(row, 0);
    }
    return {};
}

} // namespace OrvantaTest
