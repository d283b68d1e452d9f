#pragma once

#include <QObject>
#include <QPoint>

#include <optional>

namespace Orvanta {

// Tool tips on the screen's free area, wrapped to a width it holds: a long text is broken into
// lines, a long word or address anywhere, and each tip stands beside the pointer that asked for
// it, drawn as it was sized.
class ToolTipFit : public QObject
{
    Q_OBJECT

public:
    explicit ToolTipFit(QObject* parent);

    // The toolkit's tool tip window.
    static bool isTip(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pointer that asked for the tip now shown, while it is shown.
    std::optional<QPoint> m_pointer;
};

} // namespace Orvanta
