// The telnet layer on its own: what becomes text, what is answered, and that it
// does not matter how the host's bytes are cut into reads.
#include "TestSupport.h"
#include "session/TelnetParser.h"

#include <QtTest>

using namespace tolvek;

namespace {
const auto b = test::bytes;

struct Run {
    QByteArray text, sent, commands;
};

// Stands in for the connection: records what the parser passes on.
struct Recorder : TelnetParser::Port {
    Run run;
    void text(QByteArrayView t) override { run.text.append(t.data(), t.size()); }
    void send(const QByteArray &s) override { run.sent += s; }
    void command(const QByteArray &c) override { run.commands += "{" + c + "}"; }
};

// A parser with its own recorder.
struct Parser : Recorder, TelnetParser {
    Parser() : TelnetParser(static_cast<Recorder &>(*this)) {}
};

// Feeds `input` in reads of `step` bytes (0: all at once).
Run feed(Parser &parser, const QByteArray &input, int step = 0)
{
    parser.run = Run();
    if (step <= 0)
        step = int(input.size());
    for (qsizetype i = 0; i < input.size(); i += step)
        parser.receive(QByteArrayView(input).sliced(i, qMin<qsizetype>(step, input.size() - i)));
    return parser.run;
}
} // namespace

class TestTelnetParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table_data();
    void table();
    void refusesOnceAndResets();
    void hostEchoFollowsNegotiation();
};

void TestTelnetParser::table_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("plain text") << QByteArray("hello\r\n") << QByteArray("hello\r\n") << QByteArray();
    QTest::newRow("will echo") << b({255, 251, 1}) << QByteArray() << b({255, 253, 1});
    QTest::newRow("will echo then prompt") << b({255, 251, 1, '>'}) << QByteArray(">") << b({255, 253, 1});
    QTest::newRow("wont echo") << b({255, 252, 1}) << QByteArray() << b({255, 254, 1});
    QTest::newRow("dont echo") << b({255, 254, 1}) << QByteArray() << b({255, 254, 1});
    QTest::newRow("do echo") << b({255, 253, 1}) << QByteArray() << b({255, 253, 1});
    QTest::newRow("do terminal type") << b({255, 253, 24}) << QByteArray() << b({255, 252, 24});
    QTest::newRow("will suppress go ahead") << b({255, 251, 3}) << QByteArray() << b({255, 254, 3});
    QTest::newRow("dont and wont unanswered") << b({255, 254, 24, 255, 252, 3}) << QByteArray() << QByteArray();
    QTest::newRow("text around negotiation") << QByteArray("before ") + b({255, 251, 1}) + "after\r\n"
                                             << QByteArray("before after\r\n") << b({255, 253, 1});
    QTest::newRow("subnegotiation consumed")
            << QByteArray("a") + b({255, 250, 24, 1, 255, 240}) + "b" << QByteArray("ab") << QByteArray();
    QTest::newRow("escaped iac inside subnegotiation")
            << b({255, 250, 24, 255, 255, 7, 255, 240}) + "x" << QByteArray("x") << QByteArray();
    QTest::newRow("iac iac is 255") << QByteArray("a") + b({255, 255}) + "b"
                                    << QByteArray("a\xff"
                                                  "b")
                                    << QByteArray();
    QTest::newRow("go ahead and nop dropped")
            << QByteArray(">") + b({255, 249, 255, 241}) << QByteArray(">") << QByteArray();
    QTest::newRow("cr nul is cr") << QByteArray("a\r\0b\r\n", 6) << QByteArray("a\rb\r\n") << QByteArray();
    QTest::newRow("other nul is a dot") << QByteArray("a\0b\0", 4) << QByteArray("a.b.") << QByteArray();
    QTest::newRow("command inside subnegotiation ends it")
            << b({255, 250, 24, 1, 255, 253, 31}) + "z" << QByteArray("z") << b({255, 252, 31});
}

void TestTelnetParser::table()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, reply);
    // Whole, and byte by byte: a command split across reads is the same command.
    for (int step : {0, 1, 2}) {
        Parser p;
        const Run r = feed(p, input, step);
        QCOMPARE(r.text, text);
        QCOMPARE(r.sent, reply); // exactly: host text never goes back
    }
}

void TestTelnetParser::refusesOnceAndResets()
{
    Parser p;
    Run r = feed(p, b({255, 253, 24, 255, 253, 24, 255, 251, 24, 255, 251, 24}));
    QCOMPARE(r.sent, b({255, 252, 24, 255, 254, 24}));
    // The trace sees each negotiation as received.
    QCOMPARE(r.commands.count('{'), 4);
    // Echo answers are not limited: the host relies on them.
    r = feed(p, b({255, 251, 1, 255, 251, 1}));
    QCOMPARE(r.sent, b({255, 253, 1, 255, 253, 1}));
    // A new connection is refused afresh, and a half-read command is forgotten.
    p.receive(b({255, 250, 24}));
    p.reset();
    r = feed(p, b({255, 253, 24}) + "ok");
    QCOMPARE(r.sent, b({255, 252, 24}));
    QCOMPARE(r.text, QByteArray("ok"));
}

void TestTelnetParser::hostEchoFollowsNegotiation()
{
    Parser p;
    QVERIFY(!p.hostEchoes());
    feed(p, b({255, 251, 1}));
    QVERIFY(p.hostEchoes());
    feed(p, b({255, 252, 1}));
    QVERIFY(!p.hostEchoes());
    feed(p, b({255, 251, 1}));
    p.reset();
    QVERIFY(!p.hostEchoes());
}

QTEST_GUILESS_MAIN(TestTelnetParser)
#include "test_telnetparser.moc"
