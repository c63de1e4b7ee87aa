// The receive path: host bytes in reads of random sizes through the telnet layer
// into a headless session (pipeline, scrollback trimming, interpreter, automation
// reactions, marked captures). The input's first bytes pick the session's
// switches; then each read is a length byte followed by that many host bytes.
#include "FuzzSupport.h"
#include "app/Application.h"
#include "platform/Clock.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "session/TelnetParser.h"

#include <QCoreApplication>

using namespace tolvek;

namespace {
RecordingUserPort g_port;

// The telnet layer's text goes to the session; replies and commands go nowhere.
class ToSession : public TelnetParser::Port {
public:
    explicit ToSession(Session &v) : m_view(v) {}
    void text(QByteArrayView text) override { m_view.ShowText(text); }
    void send(const QByteArray &) override {}
    void command(const QByteArray &) override {}

private:
    Session &m_view;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::privateFolders();
    qputenv("TZ", "UTC");
    // Never deleted: libFuzzer leaves through exit(), after Qt's own statics are gone.
    static int argc = 1;
    static char name[] = "fuzz_receive";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    UserPort::install(&g_port);
    Clock::setFixed(Clock::makeLocal(2026, 12, 16, 9, 8, 7));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const uint8_t state = in.byte();

    Application app;
    app.m_userPrefix = (flags & 0x08) ? "USER1" : "";
    app.m_maskPassword = (flags & 0x10) ? "USER1" : "";
    {
        Session v(app);
        v.m_options.m_timeStamp = flags & 0x01;
        v.m_options.m_filterOn = (flags & 0x02) ? 1 : 0;
        v.m_options.m_autoCrlf = (flags & 0x20) ? 1 : 0;
        // Small bounds, so trimming and the long-line split run within one input.
        v.m_options.m_maxLines = 160 + (state & 0x3f);
        v.m_options.m_maxLineLength = (flags & 0x40) ? Options::kMinLineLength : 4096;
        v.OnInitialUpdate();
        // The automation where the session's own operations put it: the states the
        // interpreter reacts to (logging on, batch, CONMON start, re-logon, QEDIT).
        switch (state % 8) {
        case 1: v.m_auto.ExpectLogon(); break;
        case 2: v.m_auto.OnBatchTimer(); break;
        case 3: v.m_auto.ExpectConmonStart(); break;
        case 4: v.m_auto.ExpectRelogon(); break;
        case 5: v.m_auto.StartQeditCopy(); break;
        case 6: v.m_auto.StartQeditScan(); break;
        case 7: v.m_auto.StartTestHostDialogue(); break;
        default: break;
        }
        if (flags & 0x04) {
            v.m_auto.m_waitFor = ">";
            v.m_auto.m_waitDone = false;
        }
        if (flags & 0x80)
            v.m_capture.OnConmonStarted();

        ToSession toSession(v);
        TelnetParser telnet(toSession);
        while (!in.empty()) {
            const int n = 1 + in.byte() * 4; // reads of 1 to 1021 bytes
            const QByteArray read = in.take(n);
            // As the connection does: the interpreter knows the text comes from the host.
            v.m_conn.m_receiveDepth += 1;
            telnet.receive(read);
            v.m_conn.m_receiveDepth -= 1;
            if (v.m_output.m_lastLine != v.lines().lastIndex())
                __builtin_trap(); // the open line is always the scrollback's last
        }
        // What the session showed "later" (reports, notices) runs while it is alive.
        QCoreApplication::sendPostedEvents();
        v.m_capture.m_conmonCapture = false; // no capture file per input at close
    }
    QCoreApplication::sendPostedEvents();
    g_port.messages.clear();
    g_port.prompts.clear();
    return 0;
}
