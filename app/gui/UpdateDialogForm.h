#pragma once

// The update dialog's widgets, built in code with the object names the style sheet selects.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

class Ui_UpdateDialog
{
public:
    QLabel* m_update_label;
    QPushButton* m_update_pb;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};
