#pragma once
// The telnet layer of a host connection. Host bytes go in as they are read (a
// command may be split across reads); text comes out with the commands taken out,
// and the replies to the host's option negotiation go back through `send`.
//
// ECHO keeps the host's own conventions: WILL ECHO is answered DO ECHO, WONT ECHO
// DONT ECHO, and DO/DONT ECHO are answered with the same command (the host relies
// on these answers). Every other option is refused once per option and direction
// (DO x: WONT x; WILL x: DONT x); DONT/WONT of other options need no answer.
// Subnegotiations are consumed, IAC IAC is a data byte 255, CR NUL is CR and any
// other NUL shows as ".".
#include <QByteArray>
#include <QByteArrayView>

#include <bitset>

namespace tolvek {

class TelnetParser {
public:
    enum : unsigned char {
        SE = 240,
        SB = 250,
        WILL = 251,
        WONT = 252,
        DO = 253,
        DONT = 254,
        IAC = 255,
        OptEcho = 1,
    };

    // Where the parser's output goes (the connection; tests stand in).
    class Port {
    public:
        virtual ~Port() = default;
        // Host text, in order (a piece is never empty and never holds commands).
        virtual void text(QByteArrayView text) = 0;
        // A reply for the host.
        virtual void send(const QByteArray &reply) = 0;
        // A negotiation or subnegotiation as received, for the trace.
        virtual void command(const QByteArray &command) = 0;
    };

    explicit TelnetParser(Port &port) : m_port(port) {}

    void receive(QByteArrayView bytes);
    // A new connection: no half-read command, no refusals sent yet, no host echo.
    void reset();

    // The host offered to echo and was answered DO ECHO (until it says WONT ECHO).
    bool hostEchoes() const { return m_hostEchoes; }

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    void negotiate(unsigned char cmd, unsigned char opt);
    void flushText(QByteArrayView bytes, qsizetype from, qsizetype to);
    void emitText(QByteArrayView text);

    Port &m_port;
    State m_state = State::Data;
    unsigned char m_cmd = 0;
    QByteArray m_sub;         // the subnegotiation for the trace (its head only)
    bool m_lastWasCr = false; // a NUL right after CR belongs to the CR
    bool m_hostEchoes = false;
    std::bitset<256> m_refusedDo, m_refusedWill;
    QByteArray m_scratch;
};

} // namespace tolvek
