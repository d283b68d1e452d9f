#pragma once

// The graphics-devices button's widgets, built in code with the object names the style sheet selects.

#include <QGridLayout>
#include <QLabel>
#include <QWidget>

class Ui_GpuListButton
{
public:
    QGridLayout* gridLayout;
    QLabel* lbCounts;
    QLabel* lbGPU;
    QLabel* lbBtn;

    void setupUi(QWidget* widget);
};
