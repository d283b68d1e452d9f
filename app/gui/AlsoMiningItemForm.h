#pragma once

// An also-mining entry's widgets, built in code with the object names the style sheet selects.

#include <QFrame>
#include <QLabel>

class Ui_AlsoMiningItem
{
public:
    QLabel* m_ticker_label;
    QLabel* m_hr_label;

    void setupUi(QFrame* frame);
};
