#include "TelnetParser.h"

#include <cstring>

namespace tolvek {

namespace {
// Enough of a subnegotiation to recognise it in the trace; the rest is skipped.
constexpr qsizetype kSubTraceMax = 64;

QByteArray command3(unsigned char a, unsigned char b, unsigned char c)
{
    const char bytes[3] = {char(a), char(b), char(c)};
    return QByteArray(bytes, 3);
}
} // namespace

void TelnetParser::reset()
{
    m_state = State::Data;
    m_cmd = 0;
    m_sub.clear();
    m_lastWasCr = false;
    m_hostEchoes = false;
    m_refusedDo.reset();
    m_refusedWill.reset();
}

void TelnetParser::emitText(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    const char *d = text.data();
    const qsizetype n = text.size();
    const void *nul = std::memchr(d, 0, size_t(n));
    if (!nul) {
        m_lastWasCr = d[n - 1] == '\r';
        m_port.text(text);
        return;
    }
    // NULs need a copy: CR NUL is CR, any other NUL shows as ".".
    m_scratch.clear();
    m_scratch.reserve(n);
    bool afterCr = m_lastWasCr;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = d[i];
        if (c == 0) {
            if (!afterCr)
                m_scratch.append('.');
            afterCr = false;
            continue;
        }
        m_scratch.append(c);
        afterCr = c == '\r';
    }
    m_lastWasCr = afterCr;
    if (!m_scratch.isEmpty())
        m_port.text(m_scratch);
}

void TelnetParser::flushText(QByteArrayView bytes, qsizetype from, qsizetype to)
{
    if (to > from)
        emitText(bytes.sliced(from, to - from));
}

void TelnetParser::receive(QByteArrayView bytes)
{
    const char *d = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(d[i]);
        switch (m_state) {
        case State::Data: {
            // Most reads hold no command at all: find the next IAC at once.
            const void *p = std::memchr(d + i, IAC, size_t(n - i));
            if (!p) {
                i = n - 1;
                break;
            }
            i = static_cast<const char *>(p) - d;
            flushText(bytes, runStart, i);
            m_state = State::Iac;
            break;
        }
        case State::Iac:
            if (b == IAC) {
                // An escaped 255 is text.
                const char one = char(IAC);
                emitText(QByteArrayView(&one, 1));
                m_state = State::Data;
                runStart = i + 1;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                m_cmd = b;
                m_state = State::Option;
            } else if (b == SB) {
                m_sub = QByteArray("\xff\xfa", 2);
                m_state = State::Sub;
            } else {
                // GA, NOP and the other one-byte commands carry nothing for us.
                m_state = State::Data;
                runStart = i + 1;
            }
            break;
        case State::Option:
            m_port.command(command3(IAC, m_cmd, b));
            negotiate(m_cmd, b);
            m_state = State::Data;
            runStart = i + 1;
            break;
        case State::Sub:
            if (b == IAC)
                m_state = State::SubIac;
            else if (m_sub.size() < kSubTraceMax)
                m_sub.append(char(b));
            break;
        case State::SubIac:
            if (b == IAC) {
                if (m_sub.size() < kSubTraceMax)
                    m_sub.append(char(IAC));
                m_state = State::Sub;
                break;
            }
            m_sub.append(char(IAC));
            if (b == SE) {
                m_sub.append(char(SE));
                m_port.command(m_sub);
                m_sub.clear();
                m_state = State::Data;
                runStart = i + 1;
            } else {
                // A command inside a subnegotiation ends it (a host's fault); the
                // command is taken as it stands.
                m_port.command(m_sub);
                m_sub.clear();
                m_state = State::Iac;
                --i; // look at this byte again, after the IAC
            }
            break;
        }
    }
    if (m_state == State::Data)
        flushText(bytes, runStart, n);
}

void TelnetParser::negotiate(unsigned char cmd, unsigned char opt)
{
    if (opt == OptEcho) {
        switch (cmd) {
        case WILL:
            m_hostEchoes = true;
            m_port.send(command3(IAC, DO, OptEcho));
            break;
        case WONT:
            m_hostEchoes = false;
            m_port.send(command3(IAC, DONT, OptEcho));
            break;
        default: // DO and DONT ECHO are answered with themselves
            m_port.send(command3(IAC, cmd, OptEcho));
            break;
        }
        return;
    }
    if (cmd == DO && !m_refusedDo.test(opt)) {
        m_refusedDo.set(opt);
        m_port.send(command3(IAC, WONT, opt));
    } else if (cmd == WILL && !m_refusedWill.test(opt)) {
        m_refusedWill.set(opt);
        m_port.send(command3(IAC, DONT, opt));
    }
}

} // namespace tolvek
