// The font chooser opens on the session's font in its own style, and a newly picked
// family starts upright and regular.
#include "ScreenFont.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontDialog>
#include <QListView>
#include <QtTest>

#include <memory>

// Font chooser tests; both skip when the DejaVu Sans Mono family is not installed.
class TestFontChooser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensOnTheStoredStyle_data();
    void opensOnTheStoredStyle();
    void newFamilyStartsRegular();
};

namespace {
const QString kFamily = QStringLiteral("DejaVu Sans Mono");

// True when the family's font for this style name, at 12 points, is italic or oblique rather than
// upright.
bool slanted(const QString &style) { return QFontDatabase::font(kFamily, style, 12).style() != QFont::StyleNormal; }

// An installed family has at least one style, so an empty style list means it is missing.
bool haveFamily() { return !QFontDatabase::styles(kFamily).isEmpty(); }

// The dialog's family list: the list whose entries are family names.
QListView *familyList(QFontDialog &dlg)
{
    // Checks every list view in the dialog and returns the first one that has a row reading the
    // family name; returns null when no list has it.
    for (QListView *l : dlg.findChildren<QListView *>()) {
        for (int r = 0; r < l->model()->rowCount(); ++r)
            if (l->model()->index(r, 0).data().toString() == kFamily)
                return l;
    }
    return nullptr;
}
} // namespace

void TestFontChooser::opensOnTheStoredStyle_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    // Weights 400 and 700 are the regular and bold weights that QFontDatabase::weight is compared
    // with below.
    QTest::newRow("regular") << 400 << false;
    QTest::newRow("bold") << 700 << false;
    QTest::newRow("bold italic") << 700 << true;
}

void TestFontChooser::opensOnTheStoredStyle()
{
    if (!haveFamily())
        QSKIP("DejaVu Sans Mono is not installed");
    QFETCH(int, weight);
    QFETCH(bool, italic);
    tolvek::LogFont lf;
    lf.lfHeight = -13;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfFaceName = kFamily.toLatin1();
    const QFont font = ScreenFont::fromLogFont(lf);
    // The chooser is handed back to the caller, and the unique_ptr deletes it at the end of the
    // test.
    std::unique_ptr<QFontDialog> dlg(ScreenFont::makeFontChooser(font, nullptr));
    const QFont shown = dlg->currentFont();
    QCOMPARE(shown.family(), kFamily);
    // The dialog opens on the style that matches both the stored slant and the stored weight, not
    // just on the family.
    QCOMPARE(slanted(shown.styleName()), italic);
    QCOMPARE(QFontDatabase::weight(kFamily, shown.styleName()), weight);
    // OK without touching anything gives back what was stored.
    const tolvek::LogFont back = ScreenFont::toLogFont(shown, lf);
    QCOMPARE(back.lfItalic, lf.lfItalic);
    QCOMPARE(back.lfWeight, weight);
}

void TestFontChooser::newFamilyStartsRegular()
{
    if (!haveFamily())
        QSKIP("DejaVu Sans Mono is not installed");
    // Start slanted, pick another family, then this one again: it comes back upright.
    QFont start = QFontDatabase::font(kFamily, ScreenFont::matchingStyle(kFamily, 700, true), 10);
    std::unique_ptr<QFontDialog> dlg(ScreenFont::makeFontChooser(start, nullptr));
    dlg->show();
    QVERIFY(slanted(dlg->currentFont().styleName()));
    QListView *families = familyList(*dlg);
    QVERIFY(families);
    // Selects the first row whose name is kFamily when wanted is true, or the first row with any
    // other name when it is false; returns false when no row fits.
    const auto pick = [families](bool wanted) {
        for (int r = 0; r < families->model()->rowCount(); ++r) {
            const QModelIndex i = families->model()->index(r, 0);
            if ((i.data().toString() == kFamily) == wanted) {
                families->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    };
    // With only one family in the list there is nothing else to pick, so the test skips.
    if (!pick(false))
        QSKIP("no second fixed-pitch family to pick");
    QVERIFY(pick(true));
    const QFont picked = dlg->currentFont();
    QCOMPARE(picked.family(), kFamily);
    QVERIFY2(!slanted(picked.styleName()), qPrintable(picked.styleName()));
    // After a family change the font comes back at normal weight (400) and upright, and it is
    // stored with lfItalic 0.
    QCOMPARE(QFontDatabase::weight(kFamily, picked.styleName()), int(QFont::Normal));
    QCOMPARE(ScreenFont::toLogFont(picked, tolvek::LogFont()).lfItalic, 0);
}

QTEST_MAIN(TestFontChooser)
#include "test_fontchooser.moc"
