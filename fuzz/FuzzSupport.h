#pragma once
// Shared pieces of the fuzz targets: private settings and data folders for the whole
// run (the code under test reads and writes its files there), and a reader that
// cuts the fuzzer's input into fields.
#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tolvek::fuzz {

// Points the settings and data folders at fresh temporary folders (never removed
// while the process runs: libFuzzer may exit from anywhere).
inline QString privateFolders()
{
    std::string tmpl = (QDir::tempPath() + "/tolvek-fuzz-XXXXXX").toStdString();
    const char *made = mkdtemp(tmpl.data());
    if (!made)
        std::abort();
    const QString root = QString::fromLocal8Bit(made);
    QDir(root).mkpath("config");
    QDir(root).mkpath("data");
    qputenv("TOLVEK_CONFIG_DIR", (root + "/config").toLocal8Bit());
    qputenv("TOLVEK_DATA_DIR", (root + "/data").toLocal8Bit());
    qputenv("TOLVEK_BUS_DIR", (root + "/bus").toLocal8Bit());
    qputenv("QT_LOGGING_RULES", "tolvek.trace.debug=false");
    return root;
}

// Reads the input front to back: single bytes for choices, fields up to a separator.
class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(reinterpret_cast<const char *>(data), qsizetype(size)) {}
    bool empty() const { return m_pos >= m_data.size(); }
    uint8_t byte() { return empty() ? 0 : uint8_t(m_data[m_pos++]); }
    // Up to the next `sep` (taken away), or the rest.
    QByteArray field(char sep = '\0')
    {
        if (empty())
            return {};
        const qsizetype end = m_data.indexOf(sep, m_pos);
        const qsizetype stop = end < 0 ? m_data.size() : end;
        QByteArray out = m_data.sliced(m_pos, stop - m_pos).toByteArray();
        m_pos = end < 0 ? m_data.size() : end + 1;
        return out;
    }
    QByteArray take(qsizetype n)
    {
        n = qMin(n, m_data.size() - m_pos);
        QByteArray out = m_data.sliced(m_pos, n).toByteArray();
        m_pos += n;
        return out;
    }
    QByteArray rest() { return take(m_data.size() - m_pos); }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

} // namespace tolvek::fuzz
