#pragma once

#include <QFrame>

#include <memory>

class Ui_AlsoMiningFrame;

namespace Orvanta {

class AlsoMiningItem;

// The strip under the smart-mining panel listing the other coins that mine.
class AlsoMiningFrame : public QFrame
{
    Q_OBJECT

public:
    explicit AlsoMiningFrame(QWidget* parent = nullptr);
    ~AlsoMiningFrame() override;

    void createItems();
    void clearItems();
    void showStrip();
    void updateStrip();

    QList<AlsoMiningItem*> items() const;
    QFrame* strip() const;

private:
    std::unique_ptr<Ui_AlsoMiningFrame> ui;
};

} // namespace Orvanta
