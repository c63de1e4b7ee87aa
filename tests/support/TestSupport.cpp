#include "TestSupport.h"

#include "session/CTolvekView.h"

#include "security/PasswordCipher.h"

#include <QFile>

namespace tolvek::test {

TempSettings::TempSettings()
{
    qputenv("TOLVEK_CONFIG_DIR", m_config.path().toLocal8Bit());
    qputenv("TOLVEK_DATA_DIR", m_data.path().toLocal8Bit());
}

TempSettings::~TempSettings()
{
    qunsetenv("TOLVEK_CONFIG_DIR");
    qunsetenv("TOLVEK_DATA_DIR");
}

void TempSettings::write(const QString &name, const QByteArray &content) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

QByteArray TempSettings::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

CipherSettings::CipherSettings()
{
    qunsetenv("TOLVEK_KEY_FILE");
    settings.write("tolvek.key", kKeyHex);
    SetCryptUserName("operator");
    UserPort::install(&port);
}

CipherSettings::~CipherSettings()
{
    UserPort::install(nullptr);
    SetCryptUserName(QByteArray());
}

QString builtProgram(const QString &relative)
{
#ifdef TOLVEK_BIN_DIR
    return QStringLiteral(TOLVEK_BIN_DIR) + QLatin1Char('/') + relative;
#else
    return relative;
#endif
}

QByteArray screen(const CTolvekView &v)
{
    QByteArray out;
    for (int i = 0; i <= v.m_output.m_iLastLine; ++i)
        out += v.m_doc.m_lines.at(i) + "\n";
    return out;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int x : values)
        out.append(char(x));
    return out;
}

} // namespace tolvek::test
