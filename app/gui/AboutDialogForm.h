#pragma once

// The about dialog's widgets, built in code with the object names the style sheet selects.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

class Ui_AboutDialog
{
public:
    QFrame* m_header_frame;
    QFrame* m_content_frame;
    QLabel* m_logo_label;
    QLabel* m_version_label;
    QLabel* m_contact_label;
    QLabel* m_copyright_label;
    QPushButton* m_terms_pb;
    QPushButton* m_home_pb;
    QPushButton* m_ok_pb;

    void setupUi(QDialog* dialog);
};
