#pragma once

#include <QScopedPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

class QTableView;
class QVBoxLayout;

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

    QTableView* tableView() const { return m_view; }
    GPUListModel* model() const { return m_model.data(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void closeIfIdle();

    QVBoxLayout* m_layout = nullptr;
    QTableView* m_view = nullptr;
    QScopedPointer<GPUListModel> m_model;
    QTimer m_repaint;
    QSharedPointer<Coin> m_coin;
};

} // namespace Orvanta
