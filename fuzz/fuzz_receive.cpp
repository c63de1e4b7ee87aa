// The receive path without a session: host bytes in reads of random sizes through the
// telnet layer into the output pipeline (scrollback trimming, filter, stamps, masking)
// and the line interpreter with its QEDIT trap and automatic replies. The input's first
// bytes pick the switches and the automation state the interpreter reads; then each
// read is a length byte followed by that many host bytes.
#include "FuzzSupport.h"
#include "display/LineFilters.h"
#include "display/LineStore.h"
#include "display/OutputPipeline.h"
#include "display/SelectionModel.h"
#include "interpret/AutoReplies.h"
#include "interpret/LineInterpreter.h"
#include "interpret/QeditTrap.h"
#include "platform/Clock.h"
#include "platform/Options.h"
#include "security/MaskedPasswords.h"
#include "session/TelnetParser.h"
#include "state/HandOver.h"
#include "state/StartRequest.h"

#include <QCoreApplication>

using namespace tolvek;

namespace {

// What a session would be to the pipeline and the interpreter: the state the input
// picked, and listeners that take what they are told.
struct Rig : OutputPipeline::Port, OutputPipeline::LineObserver, LineInterpreter::Context,
             LineInterpreter::Listener, TelnetParser::Port {
    int state = 0;
    QByteArray awaited;
    bool captureOpen = false;
    LineInterpreter *interp = nullptr;

    int SessionState() const override { return state; }
    const QByteArray *AwaitedText() const override { return awaited.isEmpty() ? nullptr : &awaited; }
    bool FromHost() const override { return true; }
    bool CaptureOpen() const override { return captureOpen; }
    bool CapturePending() const override { return false; }
    void WaitEnded(bool) override { awaited.clear(); }
    void TimeoutWarning() override {}
    void Prompt() override {}
    void SignOnQuestion(LineInterpreter::Question) override {}
    void RunIdCollected() override {}
    void HostClock(qint64) override {}
    void CaptureStartMarker() override { captureOpen = true; }
    void CaptureEndMarker(const QByteArray &, bool) override { captureOpen = false; }
    void CaptureRunEnded() override {}
    void TellUser(const QByteArray &) override {}
    // The job summary and All Messages follow the closed lines.
    bool summaryOpen() const override { return true; }
    bool messagesOpen() const override { return true; }
    void summaryLine(const QByteArray &) override {}
    void messageLine(const QByteArray &) override {}

    bool Quitting() const override { return false; }
    bool ModalBusy() const override { return false; }
    void OutputChanged(bool) override {}
    void BeforeLinePrefix() override {}
    void LineChanged() override { interp->InterpretLine(); }
    void LineRewritten() override { interp->LineRewritten(); }
    void LineClosed(QByteArrayView line) override { interp->LineClosed(line); }

    OutputPipeline *output = nullptr;
    void text(QByteArrayView text) override { output->ShowText(text); }
    void send(const QByteArray &) override {}
    void command(const QByteArray &) override {}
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
    Clock::setFixed(Clock::makeLocal(2026, 12, 16, 9, 8, 7));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const uint8_t state = in.byte();

    StartRequest start;
    start.m_userPrefix = (flags & 0x08) ? "USER1" : "";
    start.m_startMode = (state & 0x40) ? 2 : 0;
    HandOver handOver;
    MaskedPasswords masks;
    masks.m_maskPassword = (flags & 0x10) ? "USER1" : "";
    LineFilters filters;
    Options options;
    options.m_timeStamp = flags & 0x01;
    options.m_filterOn = flags & 0x02;
    options.m_autoCrlf = flags & 0x20;
    options.m_qeditAllowed = true;
    options.m_autoReply = true;
    // Small bounds, so trimming and the long-line split run within one input.
    options.m_maxLines = 160 + (state & 0x3f);
    options.m_maxLineLength = (flags & 0x40) ? Options::kMinLineLength : 4096;

    LineStore lines(" ");
    SelectionModel selection;
    AutoReplies replies;
    QeditTrap qedit;
    Rig rig;
    rig.state = state % 25; // any state of the automation's sequences
    if (flags & 0x04)
        rig.awaited = ">";
    rig.captureOpen = flags & 0x80;
    OutputPipeline output(lines, options, filters, masks, selection, rig);
    LineInterpreter interp(lines, output, options, start, handOver, replies, qedit, rig, rig);
    rig.interp = &interp;
    rig.output = &output;
    output.addObserver(&rig);

    TelnetParser telnet(rig);
    while (!in.empty()) {
        const int n = 1 + in.byte() * 4; // reads of 1 to 1021 bytes
        telnet.receive(in.take(n));
        if (output.m_lastLine != lines.lastIndex())
            __builtin_trap(); // the open line is always the scrollback's last
    }
    return 0;
}
