#pragma once

// The add-miner row's widgets, built in code with the object names the style sheet selects.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class Ui_AddMinerFrame
{
public:
    QLabel* label;
    QLabel* label_2;
    QLineEdit* m_miner_name_edit;
    QLineEdit* m_miner_pool_edit;
    QLineEdit* m_miner_login_edit;
    QPushButton* m_miner_add_pb;

    void setupUi(QFrame* frame);
};
