#pragma once

// The graphics-device list's widgets, built in code with the object names the style sheet selects.

#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

class Ui_GPUListWidget
{
public:
    QVBoxLayout* verticalLayout;
    QTableView* tableView;

    void setupUi(QWidget* widget);
};
