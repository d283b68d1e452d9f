#pragma once

// The push message pop-up's widgets, built in code with the object names the style sheet selects.

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

class Ui_PushMessageWidget
{
public:
    QPushButton* pushButton;
    QLabel* mark;
    QWidget* layoutWidget;
    QVBoxLayout* verticalLayout;
    QLabel* title;
    QLabel* desc;
    QLabel* more;
    QLabel* url;
    QLabel* line;

    void setupUi(QWidget* widget);
};
