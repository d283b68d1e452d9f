#include "PushMessageDialog.h"
#include "PushMessageDialogForm.h"

#include "ExternalLinks.h"

#include "core/Logger.h"

#include <QPushButton>
#include <QScreen>

namespace Orvanta {

QString PushMessageDialog::paragraphs(const QString& text)
{
    QString held;
    held.reserve(text.size() + text.size() / LongestParagraph + 1);
    int start = 0;
    while (start < text.size()) {
        // Looked for within the paragraph's bound alone: a search to the end of a long text for
        // each piece would cross the text again and again.
        const int ahead = QStringView(text).mid(start, LongestParagraph + 1).indexOf(QLatin1Char('\n'));
        const int newline = ahead < 0 ? -1 : start + ahead;
        const int end = newline < 0 ? qMin(text.size(), start + LongestParagraph + 1) : newline;
        if (end - start <= LongestParagraph) {
            held += QStringView(text).mid(start, end - start + (newline < 0 ? 0 : 1));
            start = end + 1;
            continue;
        }
        int cut = start + LongestParagraph;
        // A space near the end only: a search back through a long word would cross it all again
        // for each piece.
        int space = cut;
        while (space > cut - 200 && text.at(space) != QLatin1Char(' '))
            --space;
        if (space > cut - 200) {
            // The space itself becomes the break: the text keeps its length.
            held += QStringView(text).mid(start, space - start);
            held += QLatin1Char('\n');
            start = space + 1;
            continue;
        }
        // Never half a surrogate pair.
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        held += QStringView(text).mid(start, cut - start);
        held += QLatin1Char('\n');
        start = cut;
    }
    return held;
}

QString PushMessageDialog::breakableTitle(const QString& title)
{
    QString held;
    held.reserve(title.size() + title.size() / LongestTitleRun);
    int run = 0;
    for (const QChar c : title) {
        // Never between the halves of a surrogate pair.
        if (run >= LongestTitleRun && !c.isLowSurrogate()) {
            held += QChar(0x200B);
            run = 0;
        }
        held += c;
        run = c.isSpace() ? 0 : run + 1;
    }
    return held;
}

QString PushMessageDialog::linkText(const QUrl& url)
{
    // The link goes into markup: encoded and escaped, so it cannot close the attribute.
    const QString href = QString::fromUtf8(url.toEncoded()).toHtmlEscaped();
    return QStringLiteral("<html><head/><body><p><a href=\"%1\"><span style=\" text-decoration: none; "
                          "color: #3DACF1;\">Read more</span></a></p></body></html>")
        .arg(href);
}

PushMessageDialog::PushMessageDialog(const PushMessage& message, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_PushMessageDialog>())
    , m_message(message)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ui->title->setText(breakableTitle(message.title));
    ui->text->setPlainText(paragraphs(message.desc));
    if (!message.url.isEmpty()) {
        ui->url->setText(linkText(message.url));
        ui->url->show();
        connect(ui->url, &QLabel::linkActivated, this, &PushMessageDialog::followLink);
    }
    // Inside the screen's free area whatever its size and scale.
    const QScreen* shown = parent ? parent->screen() : screen();
    if (shown) {
        const QRect free = shown->availableGeometry();
        resize(qMin(width(), free.width() * 9 / 10), qMin(height(), free.height() * 8 / 10));
        setMaximumSize(free.width(), free.height());
    }
    // The title wrapped whole above the text, which scrolls: a top-level layout does not grow a
    // window for a label's height at its width by itself.
    layout()->activate();
    ui->title->setMinimumHeight(ui->title->heightForWidth(ui->title->width()));
}

PushMessageDialog::~PushMessageDialog() = default;

void PushMessageDialog::followLink()
{
    Logger::debug(QString(), QStringLiteral("click %1").arg(m_message.url.toString()));
    // The link comes from the service: only https (or http to this machine) is opened.
    openServiceLink(m_message.url, QStringLiteral("Push message"));
    accept();
}

} // namespace Orvanta
