#include "PushMessageDialogForm.h"

#include <QCoreApplication>

void Ui_PushMessageDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("PushMessageDialog"));
    dialog->resize(520, 360);
    dialog->setWindowTitle(QCoreApplication::translate("PushMessageDialog", "Message"));
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    title = new QLabel(dialog);
    title->setObjectName(QStringLiteral("title"));
    // Service text: shown as it is, never read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    verticalLayout->addWidget(title);
    text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("text"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Its lines wrap at its width: nothing to scroll across to.
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalLayout->addWidget(text, 1);
    // The message's link, where it has one: the panel may have had no room for it.
    url = new QLabel(dialog);
    url->setObjectName(QStringLiteral("url"));
    url->setTextFormat(Qt::RichText);
    url->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    url->setOpenExternalLinks(false);
    url->setStyleSheet(QStringLiteral("font-weight: bold; color: #3DACF1;"));
    url->hide();
    verticalLayout->addWidget(url);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(buttonBox);
}
