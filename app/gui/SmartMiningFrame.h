#pragma once

#include <QFrame>

#include <memory>

class Ui_SmartMiningFrame;

namespace Orvanta {

// Panel of the smart-mining page: explains the feature and starts it while it is off.
class SmartMiningFrame : public QFrame
{
    Q_OBJECT

public:
    explicit SmartMiningFrame(QWidget* parent = nullptr);
    ~SmartMiningFrame() override;

    static QString offText();
    static QString onText();

public slots:
    void startClicked();

private:
    void showState(bool enabled);

    std::unique_ptr<Ui_SmartMiningFrame> ui;
};

} // namespace Orvanta
