#pragma once

#include <QFrame>
#include <QVariantMap>

#include <memory>

class Ui_AddMinerFrame;

namespace Orvanta {

// One-row form that adds a miner for a pool of the user's choice.
class AddMinerFrame : public QFrame
{
    Q_OBJECT

public:
    explicit AddMinerFrame(QWidget* parent = nullptr);
    ~AddMinerFrame() override;

    void resetForm();

public slots:
    void addMiner();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui_AddMinerFrame> ui;
};

} // namespace Orvanta
