#pragma once

class QApplication;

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
};

} // namespace Orvanta
