#pragma once

#include "api/PushMessage.h"

#include <QDialog>

#include <memory>

class Ui_PushMessageDialog;

namespace Orvanta {

// A push message's whole title, text and link, which its pop-up has room for only the start of:
// the text scrolls, and the dialog keeps inside the screen. It finishes when the user closes it or
// follows the link, both of which are done with the message.
class PushMessageDialog : public QDialog
{
    Q_OBJECT

public:
    PushMessageDialog(const PushMessage& message, QWidget* parent);
    ~PushMessageDialog() override;

    const PushMessage& message() const { return m_message; }

    // The "Read more" link to a message's page, as the pop-up and the dialog show it.
    static QString linkText(const QUrl& url);

    // The text as the dialog holds it: a paragraph past this many characters is broken at a space
    // near its end (or there, in a word that long), so that only the paragraphs in sight are laid
    // out, however long the whole is.
    static constexpr int LongestParagraph = 2000;
    static QString paragraphs(const QString& text);
    // The title with a break allowed (a zero-width space) in each run of this many characters
    // without a space: a label wraps at breaks only, and one long word would widen the dialog
    // past the screen.
    static constexpr int LongestTitleRun = 24;
    static QString breakableTitle(const QString& title);

private:
    void followLink();

    std::unique_ptr<Ui_PushMessageDialog> ui;
    PushMessage m_message;
};

} // namespace Orvanta
