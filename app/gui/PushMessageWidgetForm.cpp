#include "PushMessageWidgetForm.h"

#include <QCoreApplication>
#include <QVBoxLayout>

void Ui_PushMessageWidget::setupUi(QWidget* widget)
{
    widget->setObjectName(QStringLiteral("PushMessageWidget"));
    widget->resize(302, 106);
    widget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    widget->setWindowTitle(QCoreApplication::translate("PushMessageWidget", "Form"));

    pushButton = new QPushButton(widget);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setFlat(true);
    pushButton->setGeometry(279, 11, 11, 11);
    mark = new QLabel(widget);
    mark->setObjectName(QStringLiteral("mark"));
    mark->setGeometry(20, 20, 40, 40);
    layoutWidget = new QWidget(widget);
    layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    layoutWidget->setGeometry(73, 17, 69, 80);
    verticalLayout = new QVBoxLayout(layoutWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSizeConstraint(QLayout::SetMinimumSize);
    verticalLayout->setContentsMargins(0, 0, 0, 16);
    auto label = [this](const char* name) {
        auto* l = new QLabel(QStringLiteral("TextLabel"), layoutWidget);
        l->setObjectName(QLatin1String(name));
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        verticalLayout->addWidget(l);
        return l;
    };
    title = label("title");
    desc = label("desc");
    // Shown where the text was cut for the pop-up: the whole message is a click away.
    more = label("more");
    more->setText(QCoreApplication::translate("PushMessageWidget", "Show all"));
    url = label("url");
    // The title and "Show all" on one line, where the message stands in the window's strip.
    line = new QLabel(widget);
    line->setObjectName(QStringLiteral("line"));
    line->hide();
    layoutWidget->raise();
    pushButton->raise();
    mark->raise();
}
