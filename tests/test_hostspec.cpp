/*
 * Checks how host specifications are parsed, refused, passed on from the command line and saved.
 * The parse tests check the parsed fields together with display() and text(), and that text()
 * parses back to the same fields. Saving splits a TLS spec in two: the host and port go to the
 * SaveHost section of ravelin.ini, and a tick goes under the same key in the Tls section of
 * tolvek.ini. savedHost joins the two again. Tests that touch settings create a test::TempSettings
 * first, so the ini files they read and write belong to that test alone.
 */
#include "TestSupport.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "platform/HostSpec.h"
#include "platform/Profile.h"

#include <QtTest>

using namespace tolvek;

class TestHostSpec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void malformedIsRefused_data();
    void malformedIsRefused();
    void commandLinePassesTlsHost_data();
    void commandLinePassesTlsHost();
    void savedHostRoundTrip_data();
    void savedHostRoundTrip();
    void plainHostReplacesTlsTick();
    void unparsableSpecSavesNothing();
};

// A spec without a port gets 23, or 992 with "tls:". display() shows the port only when the spec
// wrote one, even when it equals that default, and it never shows the "tls:" prefix.
void TestHostSpec::parse_data()
{
    QTest::addColumn<QByteArray>("spec");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("display");

    //                                        spec                          tls     host                 port   display
    QTest::newRow("plain name") << QByteArray("mf1.example") << false << QByteArray("mf1.example") << 23
                                << QByteArray("mf1.example");
    QTest::newRow("plain name and port") << QByteArray("mf1.example:2323") << false << QByteArray("mf1.example") << 2323
                                         << QByteArray("mf1.example:2323");
    QTest::newRow("plain IPv4 and port") << QByteArray("127.0.0.1:2992") << false << QByteArray("127.0.0.1") << 2992
                                         << QByteArray("127.0.0.1:2992");
    QTest::newRow("written telnet port kept")
            << QByteArray("mf1:23") << false << QByteArray("mf1") << 23 << QByteArray("mf1:23");
    // No port is written here, so 992 is supplied and left out of the display.
    QTest::newRow("tls name") << QByteArray("tls:mf1.example") << true << QByteArray("mf1.example") << 992
                              << QByteArray("mf1.example");
    QTest::newRow("tls IPv4 and port") << QByteArray("tls:127.0.0.1:2992") << true << QByteArray("127.0.0.1") << 2992
                                       << QByteArray("127.0.0.1:2992");
    QTest::newRow("tls in capitals") << QByteArray("TLS:mf1") << true << QByteArray("mf1") << 992 << QByteArray("mf1");
    // A written 23 is kept under TLS rather than replaced by 992, and it stays in the display
    // because it was written.
    QTest::newRow("tls port 23 is what it says")
            << QByteArray("tls:mf1:23") << true << QByteArray("mf1") << 23 << QByteArray("mf1:23");
    QTest::newRow("surrounding blanks") << QByteArray("  tls:mf1:1  ") << true << QByteArray("mf1") << 1
                                        << QByteArray("mf1:1");
    QTest::newRow("highest port") << QByteArray("mf1:65535") << false << QByteArray("mf1") << 65535
                                  << QByteArray("mf1:65535");
    // A bare IPv6 address with no port needs no brackets. The display brackets it only when a port
    // has to follow.
    QTest::newRow("bare IPv6") << QByteArray("::1") << false << QByteArray("::1") << 23 << QByteArray("::1");
    QTest::newRow("tls bracketed IPv6 and port")
            << QByteArray("tls:[::1]:2992") << true << QByteArray("::1") << 2992 << QByteArray("[::1]:2992");
    QTest::newRow("bracketed IPv6, no port")
            << QByteArray("[fe80::1]") << false << QByteArray("fe80::1") << 23 << QByteArray("fe80::1");
}

void TestHostSpec::parse()
{
    QFETCH(QByteArray, spec);
    QFETCH(bool, tls);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(QByteArray, display);

    QByteArray error;
    // The error text is filled only on failure, so a success must leave it empty, as checked
    // below.
    const std::optional<HostSpec> h = HostSpec::parse(spec, &error);
    QVERIFY2(h.has_value(), error.constData());
    QVERIFY(error.isEmpty());
    QCOMPARE(h->tls, tls);
    QCOMPARE(h->host, host);
    QCOMPARE(h->port, port);
    QCOMPARE(h->display(), display);
    // text() is display() with "tls:" put back in front for TLS specs. The prefix is always lower
    // case, even when the input was "TLS:".
    QCOMPARE(h->text(), tls ? "tls:" + display : display);
    // What text() gives reads back the same.
    const std::optional<HostSpec> again = HostSpec::parse(h->text());
    QVERIFY(again);
    QCOMPARE(again->tls, tls);
    QCOMPARE(again->host, host);
    QCOMPARE(again->port, port);
}

void TestHostSpec::malformedIsRefused_data()
{
    QTest::addColumn<QByteArray>("spec");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("empty") << QByteArray("") << QByteArray("no host name given");
    QTest::newRow("blanks") << QByteArray("   ") << QByteArray("no host name given");
    // Once the prefix is taken off, nothing is left, so this counts as a missing host like the
    // empty spec.
    QTest::newRow("tls alone") << QByteArray("tls:") << QByteArray("no host name given");
    // The host before the port is empty, so the spec is refused for its missing host rather than
    // read as an IPv6 address.
    QTest::newRow("port alone") << QByteArray("tls::992") << QByteArray("no host name given");
    QTest::newRow("port zero") << QByteArray("mf1:0") << QByteArray("port \"0\" is not a number from 1 to 65535");
    QTest::newRow("port too high") << QByteArray("tls:mf1:65536")
                                   << QByteArray("port \"65536\" is not a number from 1 to 65535");
    QTest::newRow("port empty") << QByteArray("mf1:") << QByteArray("port \"\" is not a number from 1 to 65535");
    QTest::newRow("port signed") << QByteArray("mf1:+23") << QByteArray("port \"+23\" is not a number from 1 to 65535");
    QTest::newRow("port with junk") << QByteArray("mf1:23x")
                                    << QByteArray("port \"23x\" is not a number from 1 to 65535");
    QTest::newRow("blank in name") << QByteArray("mf1 example")
                                   << QByteArray("\"mf1 example\" is not a host name or address");
    QTest::newRow("slash in name") << QByteArray("tls:mf1/x") << QByteArray("\"mf1/x\" is not a host name or address");
    // A name starting with "-" is refused as not a host name, even though its letters would
    // otherwise pass.
    QTest::newRow("leading dash") << QByteArray("-oProxy") << QByteArray("\"-oProxy\" is not a host name or address");
    QTest::newRow("empty label") << QByteArray("mf1..example")
                                 << QByteArray("\"mf1..example\" is not a host name or address");
    // Only "tls:" counts as a prefix. "ssh:mf1" is read as host "ssh" with port "mf1", so the port
    // error is reported.
    QTest::newRow("other scheme") << QByteArray("ssh:mf1")
                                  << QByteArray("port \"mf1\" is not a number from 1 to 65535");
    // More than one colon without brackets is taken as an attempt at IPv6. Because the text is not
    // a valid IPv6 address, the error tells the user to bracket the address.
    QTest::newRow("colons, not IPv6") << QByteArray("tls:mf1:992:1")
                                      << QByteArray("\"mf1:992:1\" is not an IPv6 address; write \"[address]:port\"");
    QTest::newRow("open bracket") << QByteArray("[::1:2992")
                                  << QByteArray("the \"[\" of an IPv6 address is not closed");
    QTest::newRow("name in brackets") << QByteArray("[mf1]:23") << QByteArray("\"mf1\" is not an IPv6 address");
    QTest::newRow("text after brackets") << QByteArray("[::1]x")
                                         << QByteArray("unexpected text after the IPv6 address");
}

void TestHostSpec::malformedIsRefused()
{
    QFETCH(QByteArray, spec);
    QFETCH(QByteArray, reason);

    QByteArray error;
    QVERIFY(!HostSpec::parse(spec, &error));
    // Every error starts with the spec exactly as given, quoted and not trimmed, followed by the
    // reason.
    QCOMPARE(error, "Host \"" + spec + "\": " + reason);
    QVERIFY(!HostSpec::parse(spec)); // no error wanted is fine too
}

void TestHostSpec::commandLinePassesTlsHost_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");

    // The spec follows "HOST" directly with no separator. A leading "/" is also accepted as the
    // switch form.
    QTest::newRow("name") << QStringLiteral("HOSTtls:mf1.example") << QByteArray("mf1.example") << 992;
    QTest::newRow("address and port") << QStringLiteral("HOSTtls:127.0.0.1:2992") << QByteArray("127.0.0.1") << 2992;
    QTest::newRow("slash switch") << QStringLiteral("/HOSTtls:mf1.example:8992") << QByteArray("mf1.example") << 8992;
}

void TestHostSpec::commandLinePassesTlsHost()
{
    QFETCH(QString, arg);
    QFETCH(QByteArray, host);
    QFETCH(int, port);

    test::TempSettings settings;
    Application app;
    CommandLine info(app);
    info.ParseCommandLine({arg});
    // The command line stores the spec as text in m_nextHost. Parsing it here shows that the
    // "tls:" part survived the trip.
    const std::optional<HostSpec> h = HostSpec::parse(app.m_nextHost);
    QVERIFY(h);
    QVERIFY(h->tls);
    QCOMPARE(h->host, host);
    QCOMPARE(h->port, port);
}

void TestHostSpec::savedHostRoundTrip_data()
{
    QTest::addColumn<QByteArray>("spec");
    QTest::addColumn<QByteArray>("inRavelin");
    QTest::addColumn<QByteArray>("tick");

    // ravelin.ini is shared with the editor: it never holds "tls:".
    QTest::newRow("plain name") << QByteArray("mf2") << QByteArray("mf2") << QByteArray("<absent>");
    QTest::newRow("plain name and port") << QByteArray("mf2:2323") << QByteArray("mf2:2323") << QByteArray("<absent>");
    QTest::newRow("tls name") << QByteArray("tls:mf2.example") << QByteArray("mf2.example") << QByteArray("1");
    QTest::newRow("tls address and port")
            << QByteArray("tls:127.0.0.1:2992") << QByteArray("127.0.0.1:2992") << QByteArray("1");
}

void TestHostSpec::savedHostRoundTrip()
{
    QFETCH(QByteArray, spec);
    QFETCH(QByteArray, inRavelin);
    QFETCH(QByteArray, tick);

    test::TempSettings settings;
    // Entries that already exist, so the test can show that saveHost replaces only its own key and
    // overwrites the old value.
    settings.write("ravelin.ini", "[SaveHost]\nm_strHostTCP=main\nm_strMF2=old\n");
    QVERIFY(HostSpec::saveHost("m_strMF2", spec));
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strMF2", "<absent>"), inRavelin);
    // A TLS host is marked in tolvek.ini by the value "1" under the same key name used in
    // ravelin.ini.
    QCOMPARE(Profile::getString("tolvek.ini", "Tls", "m_strMF2", "<absent>"), tick);
    // savedHost rebuilds the original spec, putting "tls:" back when the tick is there.
    QCOMPARE(HostSpec::savedHost("m_strMF2"), spec);
    // The other systems keep theirs.
    QCOMPARE(HostSpec::savedHost("m_strHostTCP"), QByteArray("main"));
    // A key saved nowhere returns the default given as the second argument.
    QCOMPARE(HostSpec::savedHost("m_strMF3", "site"), QByteArray("site"));
}

void TestHostSpec::plainHostReplacesTlsTick()
{
    test::TempSettings settings;
    QVERIFY(HostSpec::saveHost("m_strMF3", "tls:mf3"));
    QCOMPARE(HostSpec::savedHost("m_strMF3"), QByteArray("tls:mf3"));
    QVERIFY(HostSpec::saveHost("m_strMF3", "mf3"));
    QCOMPARE(HostSpec::savedHost("m_strMF3"), QByteArray("mf3"));
    // Saving a plain host removes the tick key entirely rather than leaving it with another value.
    QVERIFY(!Profile::keys("tolvek.ini", "Tls").contains("m_strMF3"));
    // A tick with no host saved is no host.
    settings.write("tolvek.ini", "[Tls]\nm_strMF4=1\n");
    QCOMPARE(HostSpec::savedHost("m_strMF4"), QByteArray());
}

void TestHostSpec::unparsableSpecSavesNothing()
{
    test::TempSettings settings;
    settings.write("ravelin.ini", "[SaveHost]\nm_strMF2=old\n");
    // The port 99999 is out of range, so the spec fails to parse and saveHost returns false.
    QVERIFY(!HostSpec::saveHost("m_strMF2", "tls:mf2:99999"));
    QCOMPARE(HostSpec::savedHost("m_strMF2"), QByteArray("old"));
    // A refused save writes nothing: the old host is still there, and tolvek.ini is not even
    // created.
    QVERIFY(!QFile::exists(settings.file("tolvek.ini")));
}

QTEST_GUILESS_MAIN(TestHostSpec)
#include "test_hostspec.moc"
