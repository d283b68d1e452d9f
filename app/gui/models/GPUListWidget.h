#pragma once

#include <QScopedPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QTableView;

class Ui_GPUListWidget;

namespace Orvanta {

class Coin;
class GPUListModel;

// Pop-up list of one coin's graphics devices with a switch each. With closeWhenIdle it closes
// once no device of the coin runs any more (the smart-mining page).
class GPUListWidget : public QWidget
{
    Q_OBJECT

public:
    GPUListWidget(const QSharedPointer<Coin>& coin, bool closeWhenIdle, QWidget* parent = nullptr);
    ~GPUListWidget() override;

    QTableView* tableView() const;
    GPUListModel* model() const { return m_model.data(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void closeIfIdle();

    QScopedPointer<GPUListModel> m_model;
    QTimer m_repaint;
    QSharedPointer<Coin> m_coin;
    std::unique_ptr<Ui_GPUListWidget> ui;
};

} // namespace Orvanta
