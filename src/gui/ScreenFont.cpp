#include "ScreenFont.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <limits>
#include <memory>

using tolvek::LogFont;

namespace ScreenFont {

namespace {
// Text is laid out on a grid of whole pixels (caret, hit testing, selection): give a
// fixed-pitch font's cells an advance of exactly `cell` pixels, or the nearest whole one.
void snapToGrid(QFont &f, int cell = 0)
{
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const qreal advance = QFontMetricsF(f).horizontalAdvance(QLatin1Char('M'));
    if (advance <= 0)
        return;
    const int target = cell > 0 ? cell : qMax(1, qRound(advance));
    if (!qFuzzyCompare(advance, qreal(target)))
        f.setLetterSpacing(QFont::AbsoluteSpacing, target - advance);
}
} // namespace

QFont systemFixedFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    snapToGrid(f);
    return f;
}

namespace {
// Oblique counts as a slant too (the database's italic() says no to it).
bool slanted(const QString &family, const QString &style)
{
    return QFontDatabase::italic(family, style) || QFontDatabase::font(family, style, 12).style() != QFont::StyleNormal;
}
} // namespace

QString matchingStyle(const QString &family, int weight, bool italic)
{
    QString best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const QString &style : QFontDatabase::styles(family)) {
        const int d = std::abs(QFontDatabase::weight(family, style) - weight)
                + (slanted(family, style) != italic ? 10000 : 0);
        if (d < bestDistance) {
            bestDistance = d;
            best = style;
        }
    }
    return best;
}

QFontDialog *makeFontChooser(const QFont &font, QWidget *parent)
{
    auto *dlg = new QFontDialog(parent);
    dlg->setWindowTitle(QStringLiteral("Font"));
    dlg->setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::MonospacedFonts);
    QFont start = font;
    const QString family = QFontInfo(font).family();
    const QString style = matchingStyle(family, font.weight(), font.italic());
    if (!style.isEmpty()) {
        start.setFamily(family);
        start.setStyleName(style);
    }
    dlg->setCurrentFont(start);
    // The dialog keeps the style row when the family changes, which is any style of
    // the new family; the operator picked a family, not a slant.
    auto family0 = std::make_shared<QString>(dlg->currentFont().family());
    QObject::connect(dlg, &QFontDialog::currentFontChanged, dlg, [dlg, family0](const QFont &f) {
        if (f.family() == *family0)
            return;
        *family0 = f.family();
        const QString regular = matchingStyle(f.family(), QFont::Normal, false);
        if (regular.isEmpty() || f.styleName() == regular)
            return;
        QFont r = QFontDatabase::font(f.family(), regular, f.pointSize() > 0 ? f.pointSize() : 10);
        r.setUnderline(f.underline());
        r.setStrikeOut(f.strikeOut());
        dlg->setCurrentFont(r);
    });
    return dlg;
}

int lineHeight(const QFont &font) { return qMax(1, QFontMetrics(font).lineSpacing()); }

int charWidth(const QFont &font)
{
    const QFontMetricsF fm(font);
    // A fixed-pitch font's cell is the advance of any character.
    const qreal w = QFontInfo(font).fixedPitch() ? fm.horizontalAdvance(QLatin1Char('M')) : fm.averageCharWidth();
    return qMax(1, qRound(w));
}

QFont fromLogFont(const LogFont &lf, bool *ok)
{
    if (ok)
        *ok = lf.lfHeight != 0;
    QFont f = systemFixedFont();
    if (lf.lfHeight == 0)
        return f;
    const QString face = QString::fromLatin1(lf.lfFaceName).trimmed();
    if (!face.isEmpty()) {
        QFont wanted(face);
        wanted.setStyleHint(QFont::TypeWriter);
        if (QFontInfo(wanted).family().compare(face, Qt::CaseInsensitive) == 0)
            f.setFamily(face);
    }
    f.setPixelSize(std::abs(lf.lfHeight));
    if (lf.lfHeight > 0) {
        // A positive height is the whole cell (ascent plus descent): scale the character height to it.
        const int cell = QFontMetrics(f).height();
        if (cell > 0 && cell != lf.lfHeight)
            f.setPixelSize(qMax(1, lf.lfHeight * lf.lfHeight / cell));
    }
    if (lf.lfWeight > 0)
        f.setWeight(QFont::Weight(qBound(1, lf.lfWeight, 1000)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    int cell = 0;
    if (lf.lfWidth != 0) {
        // The cells get the width asked for: stretched glyphs where the font engine can, spacing for the rest.
        cell = std::abs(lf.lfWidth);
        const qreal natural = QFontMetricsF(f).horizontalAdvance(QLatin1Char('M'));
        if (natural > 0)
            f.setStretch(qBound(1, qRound(100 * cell / natural), 4000));
    }
    snapToGrid(f, cell);
    return f;
}

LogFont toLogFont(const QFont &font, const LogFont &base)
{
    LogFont lf = base;
    int px = font.pixelSize();
    if (px <= 0) {
        const qreal dpi =
                QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0;
        px = qMax(1, int(std::lround(font.pointSizeF() * dpi / 72.0)));
    }
    lf.lfHeight = -px;
    lf.lfWidth = 0;
    lf.lfWeight = int(font.weight());
    lf.lfItalic = font.italic() ? 1 : 0;
    if (!font.styleName().isEmpty() && QFontDatabase::styles(font.family()).contains(font.styleName())) {
        // A font picked by style name carries its weight and slant in the style only.
        lf.lfWeight = QFontDatabase::weight(font.family(), font.styleName());
        lf.lfItalic = slanted(font.family(), font.styleName()) ? 1 : 0;
    }
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    lf.lfPitchAndFamily = LogFont::kFixedPitch | LogFont::kFamilyModern;
    lf.lfFaceName = font.family().toLatin1().left(LogFont::kMaxFaceName);
    return lf;
}

} // namespace ScreenFont
