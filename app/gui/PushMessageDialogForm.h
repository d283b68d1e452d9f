#pragma once

// The whole push message's widgets, built in code with the object names the style sheet selects.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

class Ui_PushMessageDialog
{
public:
    QVBoxLayout* verticalLayout;
    QLabel* title;
    QPlainTextEdit* text;
    QLabel* url;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog);
};
