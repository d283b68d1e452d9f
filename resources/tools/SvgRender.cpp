// Renders the image sources of the application into PNG files at the sizes the windows use,
// so the program needs no SVG plugin at run time.
//
// orvanta_svg_render <manifest> <svg folder> <font folder> <output folder>
// Each manifest line: <alias> <source.svg> <width> <height> [KEY=VALUE ...]; every @KEY@ of the
// source is replaced by VALUE first (one template serves all coin marks). Lines starting
// with '#' are comments.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

bool render(const QString& svgFolder, const QString& outFolder, const QStringList& fields)
{
    const QString alias = fields.at(0);
    QFile source(QDir(svgFolder).filePath(fields.at(1)));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(source.fileName()));
        return false;
    }
    QByteArray svg = source.readAll();
    for (int i = 4; i < fields.size(); ++i) {
        const int eq = fields.at(i).indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QByteArray key = "@" + fields.at(i).left(eq).toUtf8() + "@";
        // Values carry no spaces in the manifest; '_' stands for one.
        QByteArray value = fields.at(i).mid(eq + 1).toUtf8();
        value.replace('_', ' ');
        svg.replace(key, value);
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: invalid SVG\n", qPrintable(alias));
        return false;
    }
    const int width = fields.at(2).toInt();
    const int height = fields.at(3).toInt();
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "%s: bad size\n", qPrintable(alias));
        return false;
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter);
    painter.end();
    const QString target = QDir(outFolder).filePath(alias + QStringLiteral(".png"));
    if (!image.save(target, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: %s <manifest> <svg folder> <font folder> <output folder>\n", argv[0]);
        return 2;
    }
    // Text in the marks is set in the application's own faces, whatever the build machine has.
    const QDir fonts(args.at(3));
    for (const QString& name : fonts.entryList({QStringLiteral("*")}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(name));

    QFile manifest(args.at(1));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QDir().mkpath(args.at(4));
    int failures = 0;
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QString line = in.readLine().simplified();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() < 4) {
            std::fprintf(stderr, "bad manifest line: %s\n", qPrintable(line));
            ++failures;
            continue;
        }
        if (!render(args.at(2), args.at(4), fields))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
