// The Host Name dialog: the TLS box presets the telnets port and marks the host for TLS;
// the site button takes the configured host with its TLS tick.
#include "HostNameDialog.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Host Name dialog tests; each one builds its own temporary settings.
class TestHostNameDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tlsBox_data();
    void tlsBox();
    void siteButtonTakesTheTlsTick_data();
    void siteButtonTakesTheTlsTick();
};

// Each row gives the host and port as typed, the TLS tick, and the host and port the dialog
// reports afterwards.
void TestHostNameDialog::tlsBox_data()
{
    QTest::addColumn<QString>("typedHost");
    QTest::addColumn<QString>("typedPort");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("plain") << "mf1.example"
                           << "23" << false << QByteArray("mf1.example") << 23;
    // A port of 0 with TLS ticked becomes 992.
    QTest::newRow("tls presets 992") << "mf1.example"
                                     << "0" << true << QByteArray("tls:mf1.example") << 992;
    // Telnet's port 23 is replaced by 992 when TLS is ticked.
    QTest::newRow("tls over telnet's port") << "mf1.example"
                                            << "23" << true << QByteArray("tls:mf1.example") << 992;
    // Any other typed port stays as it is under TLS.
    QTest::newRow("tls keeps a port typed") << "mf1.example"
                                            << "2992" << true << QByteArray("tls:mf1.example") << 2992;
    // A "tls:" typed by hand is not added a second time.
    QTest::newRow("tls: typed by hand") << "tls:mf1.example"
                                        << "992" << true << QByteArray("tls:mf1.example") << 992;
}

void TestHostNameDialog::tlsBox()
{
    QFETCH(QString, typedHost);
    QFETCH(QString, typedPort);
    QFETCH(bool, tick);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    tolvek::test::TempSettings settings;
    HostNameDialog d;
    d.hostEdit()->setText(typedHost);
    d.portEdit()->setText(typedPort);
    d.tlsBox()->setChecked(tick);
    // With the box ticked, host() returns the name with a "tls:" prefix.
    QCOMPARE(d.host(), host);
    QCOMPARE(d.port(), port);
    // Unticked again, the telnet port comes back.
    if (tick && port == 992) {
        d.tlsBox()->setChecked(false);
        QCOMPARE(d.port(), 23);
        QCOMPARE(d.host().startsWith("tls:"), typedHost.startsWith(QLatin1String("tls:")));
    }
}

void TestHostNameDialog::siteButtonTakesTheTlsTick_data()
{
    QTest::addColumn<QByteArray>("tolvekIni");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("plain") << QByteArray() << QByteArray("mf1.example") << 23;
    // m_strHostTCP=1 under [Tls] marks the saved host for TLS, so the site button ticks the box
    // and reports port 992.
    QTest::newRow("tls") << QByteArray("[Tls]\nm_strHostTCP=1\n") << QByteArray("tls:mf1.example") << 992;
}

void TestHostNameDialog::siteButtonTakesTheTlsTick()
{
    QFETCH(QByteArray, tolvekIni);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    tolvek::test::TempSettings settings;
    // The site button reads the configured host from this saved host entry.
    settings.write("ravelin.ini", "[SaveHost]\nm_strHostTCP=mf1.example\n");
    settings.write("tolvek.ini", tolvekIni);
    HostNameDialog d;
    // The site button is found by its object name; clicking it accepts the dialog with the saved
    // host filled in.
    auto *site = d.findChild<QPushButton *>(QStringLiteral("button1004"));
    QVERIFY(site);
    site->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.host(), host);
    QCOMPARE(d.port(), port);
    QCOMPARE(d.tlsBox()->isChecked(), host.startsWith("tls:"));
}

QTEST_MAIN(TestHostNameDialog)
#include "test_hostnamedialog.moc"
