// The packaged recorder units and the example configuration agree with the program:
// each unit starts the recorder with its instance's configuration file, does not
// restart it after the exit codes that need a person, and keeps the hardening; every
// key of the example configuration (also those commented out) is one the recorder takes.
#include "TestSupport.h"
#include "headless/HeadlessRecorder.h"
#include "headless/HeadlessUserPort.h"

#include <QFile>
#include <QMultiMap>
#include <QtTest>

using namespace tolvek;

namespace {
QString packaged(const QString &relative) { return QStringLiteral(TOLVEK_SOURCE_DIR "/packaging/") + relative; }

// Key=value lines of a unit file's [Service] section (a key given twice keeps both).
QMultiMap<QByteArray, QByteArray> serviceKeys(const QString &path)
{
    QMultiMap<QByteArray, QByteArray> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QByteArray section;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.startsWith('[')) {
            section = line;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (section == "[Service]" && !line.startsWith('#') && eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}
} // namespace

class TestRecorderUnit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unitStartsTheRecorder_data();
    void unitStartsTheRecorder();
    void exampleConfigurationIsAccepted();
};

void TestRecorderUnit::unitStartsTheRecorder_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArrayList>("hardening");
    QTest::newRow("system") << packaged("systemd/tolvek-recorder@.service")
                            << QByteArray("/etc/tolvek/recorder-%i.conf")
                            << QByteArrayList{"NoNewPrivileges", "ProtectSystem",  "ProtectHome",   "PrivateTmp",
                                              "DynamicUser",     "StateDirectory", "LoadCredential"};
    QTest::newRow("user") << packaged("systemd/user/tolvek-recorder@.service")
                          << QByteArray("%h/.config/tolvek/recorder-%i.conf")
                          << QByteArrayList{"NoNewPrivileges", "PrivateTmp", "StateDirectory"};
}

void TestRecorderUnit::unitStartsTheRecorder()
{
    QFETCH(QString, unit);
    QFETCH(QByteArray, config);
    QFETCH(QByteArrayList, hardening);
    const QMultiMap<QByteArray, QByteArray> keys = serviceKeys(unit);
    QVERIFY2(!keys.isEmpty(), qPrintable(unit));
    QCOMPARE(keys.value("ExecStart"), "/usr/bin/tolvek --headless --config " + config);
    QCOMPARE(keys.value("Restart"), QByteArray("on-failure"));
    const QByteArrayList noRestart = keys.value("RestartPreventExitStatus").split(' ');
    QVERIFY(noRestart.contains(QByteArray::number(HeadlessUserPort::kNeedsPersonExit)));
    QVERIFY(noRestart.contains(QByteArray::number(HeadlessRecorder::kRefusedExit)));
    QVERIFY(!noRestart.contains(QByteArray::number(HeadlessRecorder::kHostEndedExit)));
    for (const QByteArray &key : hardening)
        QVERIFY2(keys.contains(key), key.constData());
    if (keys.contains("ProtectSystem"))
        QCOMPARE(keys.value("ProtectSystem"), QByteArray("strict"));
    // The instance's settings and captures lie in its own writable state folder.
    const QByteArrayList env = keys.values("Environment");
    QVERIFY(env.join(' ').contains("TOLVEK_CONFIG_DIR=%S/tolvek/%i/config"));
    QVERIFY(env.join(' ').contains("TOLVEK_DATA_DIR=%S/tolvek/%i"));
    QCOMPARE(keys.value("StateDirectory"), QByteArray("tolvek/%i"));
}

void TestRecorderUnit::exampleConfigurationIsAccepted()
{
    test::TempSettings settings;
    QFile example(packaged("systemd/recorder.conf"));
    QVERIFY(example.open(QIODevice::ReadOnly | QIODevice::Text));
    QByteArray all;
    int keys = 0;
    while (!example.atEnd()) {
        QByteArray line = example.readLine();
        // A commented "#Key=value" is an example line too: taken as if uncommented.
        if (line.startsWith('#') && line.indexOf('=') > 1 && !line.contains(' '))
            line.remove(0, 1);
        keys += line.startsWith('#') || !line.contains('=') ? 0 : 1;
        all += line;
    }
    QVERIFY(keys >= 8);
    QTemporaryDir dir;
    const QString path = dir.filePath("recorder.conf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(all);
    f.close();
    QStringList switches;
    QString error;
    QVERIFY2(HeadlessRecorder::ApplyConfig(path, switches, error), qPrintable(error));
    QCOMPARE(switches, (QStringList{"HOSTmf1.example.com", "CONoper1", "IDOPER1"}));
    QVERIFY(settings.read("tolvek.ini").contains("SyslogCollector=logs.example.com:6514"));
    qunsetenv("TOLVEK_PASSWORD_FILE");
}

QTEST_GUILESS_MAIN(TestRecorderUnit)
#include "test_recorder_unit.moc"
