#pragma once

#include <QMetaType>

class QApplication;
class QLabel;
class QPalette;
class QString;
class QWidget;

namespace Orvanta {

// The application's look as the start-up applies it: the style sheet ":stylesheet/basestyle",
// the twelve Roboto faces, "Roboto" Light as the application font and the keyboard focus ring.
class ApplicationLook
{
public:
    // The style sheet text (UTF-8, up to the first zero byte); false when the resource cannot be
    // opened, after the critical message "Unable to open file with stylesheet".
    static bool applyStyleSheet(QApplication& app);
    static void registerFonts();
    static void apply(QApplication& app);
    // The look's own colours, the same on every desktop: its panels are light whatever the
    // desktop's colour scheme, and so is the text the style sheet does not colour itself.
    static QPalette palette();
    // The look's palette for the application and every window it shows, after the style is set.
    static void applyPalette(QApplication& app);

    // How a field is drawn decides its error mark. The style sheet gives most fields a border, and
    // the mark only colours it; a field the platform style draws gets a whole border while marked.
    enum class FieldBorder { Styled, Platform };
    // The error mark of an input field (a style text on the field), or the neutral look without it.
    static void markField(QWidget* field, bool error, FieldBorder border = FieldBorder::Styled);

    // What a line about a send says, each kind in a look of its own: what happens as asked, what
    // is under way, what was refused (the user may change it and send again) and what failed.
    enum class LineKind { Information, UnderWay, Refusal, Error };
    static constexpr const char* LineKindProperty = "lineKind";
    // The line's text in the look of its kind (the style sheet's "lineKind" property).
    static void showLine(QLabel* label, const QString& text, LineKind kind);
};

} // namespace Orvanta

Q_DECLARE_METATYPE(Orvanta::ApplicationLook::LineKind)
