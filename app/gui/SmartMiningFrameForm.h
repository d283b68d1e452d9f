#pragma once

// The smart-mining panel's widgets, built in code with the object names the style sheet selects.

#include <QFrame>
#include <QLabel>
#include <QPushButton>

class Ui_SmartMiningFrame
{
public:
    QLabel* m_text_label1;
    QLabel* m_text_label2;
    QPushButton* m_info_pb;
    QLabel* m_info_label;
    QPushButton* m_start_pb;

    void setupUi(QFrame* frame);
};
