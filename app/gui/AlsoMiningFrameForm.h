#pragma once

// The also-mining strip's widgets, built in code with the object names the style sheet selects.

#include <QFrame>
#include <QHBoxLayout>

class Ui_AlsoMiningFrame
{
public:
    QFrame* m_currency_frame;
    QHBoxLayout* m_items_layout;

    void setupUi(QFrame* frame);
};
