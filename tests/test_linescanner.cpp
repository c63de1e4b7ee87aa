// The open line's scanner told of a cut (a backspace): texts cut off are forgotten,
// the rest is kept, and what follows the cut is searched without a rescan of the line.
#include "interpret/LineScanner.h"

#include <QtTest>

using namespace tolvek;

// Drives a LineScanner the way a terminal line grows: register search texts, feed the open line by
// id, cut it back, extend it, and check each text's first position against a plain search of the
// line.
class TestLineScanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutKeepsWhatStands_data();
    void cutKeepsWhatStands();
    void cutOfAnotherLineIsIgnored();
};

// Each row is a line, a cut length, whether the head is rewritten after the cut, and the bytes
// appended after it; head is 10 bytes and body 34.
void TestLineScanner::cutKeepsWhatStands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("cut");
    QTest::addColumn<bool>("restamp");
    QTest::addColumn<QByteArray>("appended");
    const QByteArray head = "~09:08:07 ";
    const QByteArray body = "R1 *MSG TO USER1 !S%CAP! MORE TEXT";
    QTest::newRow("cut after every match")
            << head + body << int(head.size() + body.size() - 2) << false << QByteArray("XY");
    // "!S%" sits at 17 in the body, so the cut is 10 + 17 + 2 = 29 and keeps "!S"; appending
    // "!S%NEW!" gives "!S!S%NEW!", moving the match two bytes past the broken one.
    QTest::newRow("cut through a match") << head + body << int(head.size() + body.indexOf("!S%") + 2) << false
                                         << QByteArray("!S%NEW!");
    QTest::newRow("cut through a match, same bytes again")
            << head + body << int(head.size() + body.indexOf("USER1") + 3) << false << QByteArray("ER1 !S%");
    QTest::newRow("cut before the first match") << head + body << int(head.size() + 2) << false << QByteArray(" *MSG");
    QTest::newRow("cut into the head") << head + body << 5 << false << QByteArray("9:07 *MSG USER1 !S%");
    QTest::newRow("cut through a text starting in the head")
            << QByteArray("~09:08:0 *MSG USER1") << 10 << false << QByteArray("MSG USER1");
    QTest::newRow("head re-stamped, then cut")
            << head + body << int(head.size() + 10) << true << QByteArray("USER1 !S%");
    QTest::newRow("head re-stamped, cut into it") << head + body << 7 << true << QByteArray("7 *MSG");
    QTest::newRow("cut to nothing") << head + body << 0 << false << head + "*MSG";
}

void TestLineScanner::cutKeepsWhatStands()
{
    QFETCH(QByteArray, line);
    QFETCH(int, cut);
    QFETCH(bool, restamp);
    QFETCH(QByteArray, appended);
    // The short texts "~0", ":0" and "7 " match inside the head, so a rewritten or cut head moves
    // or removes their matches.
    const QByteArrayList texts = {"*MSG", " USER1", "!S%", "~0", ":0", "7 ", "MORE", "XY", "Y", "E"};
    LineScanner s;
    QList<int> ids;
    for (const QByteArray &t : texts)
        ids.append(s.add(t));
    s.update(3, line);
    const quint64 generation = s.generation();
    line.truncate(cut);
    // Flips each head byte from index 1 up to kHead, '9' to '1' and any other byte to '9', so the
    // head changes even though the cut did not reach it.
    if (restamp)
        for (qsizetype i = 1; i < qMin<qsizetype>(LineScanner::kHead, line.size()); ++i)
            line[i] = line[i] == '9' ? '1' : '9';
    s.truncate(3, line);
    const quint64 scannedBefore = s.scannedBytes();
    line += appended;
    s.update(3, line);
    // Every text must sit where QByteArray::indexOf finds it in the final line, exactly as a full
    // rescan would report, -1 included.
    for (int k = 0; k < ids.size(); ++k)
        QVERIFY2(s.first(ids[k]) == line.indexOf(texts[k]),
                 qPrintable(QStringLiteral("'%1' in '%2': %3")
                                    .arg(QString::fromLatin1(texts[k]), QString::fromLatin1(line))
                                    .arg(s.first(ids[k]))));
    // A plain extension of what was kept: no rescan of the line.
    QCOMPARE(s.generation(), generation);
    // Only the appended bytes, the head and a few bytes of overlap may be scanned after the cut.
    QVERIFY(s.scannedBytes() - scannedBefore <= quint64(appended.size() + LineScanner::kHead + 8));
}

void TestLineScanner::cutOfAnotherLineIsIgnored()
{
    LineScanner s;
    const int id = s.add("ABC");
    s.update(1, "~09:08:07 ABC");
    s.truncate(2, "~09:08:07 A"); // not the line it knows
    QCOMPARE(s.first(id), qsizetype(10));
    s.update(2, "~09:08:07 AXC");
    QCOMPARE(s.first(id), qsizetype(-1));
}

QTEST_GUILESS_MAIN(TestLineScanner)
#include "test_linescanner.moc"
