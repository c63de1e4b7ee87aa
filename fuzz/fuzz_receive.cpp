// The receive path without a session: host bytes in reads of random sizes through the
// telnet layer into the output pipeline (scrollback trimming, filter, stamps, masking)
// and the line interpreter with its QEDIT trap and automatic replies. The input's first
// bytes pick the switches and the automation state the interpreter reads; then each
// read is a length byte followed by that many host bytes.
#include "FuzzSupport.h"
#include "PipelineRig.h"
#include "platform/Clock.h"

#include <QCoreApplication>

using namespace tolvek;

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

    test::PipelineRig rig;
    rig.start.m_userPrefix = (flags & 0x08) ? "USER1" : "";
    rig.start.m_startMode = (state & 0x40) ? 2 : 0;
    rig.masks.m_maskPassword = (flags & 0x10) ? "USER1" : "";
    rig.options.m_timeStamp = flags & 0x01;
    rig.options.m_filterOn = flags & 0x02;
    rig.options.m_autoCrlf = flags & 0x20;
    rig.options.m_qeditAllowed = true;
    rig.options.m_autoReply = true;
    // Small bounds, so trimming and the long-line split run within one input.
    rig.options.m_maxLines = 160 + (state & 0x3f);
    rig.options.m_maxLineLength = (flags & 0x40) ? Options::kMinLineLength : 4096;
    rig.state = state % 25; // any state of the automation's sequences
    if (flags & 0x04)
        rig.awaited = ">";
    rig.captureOpen = flags & 0x80;

    while (!in.empty()) {
        const int n = 1 + in.byte() * 4; // reads of 1 to 1021 bytes
        rig.receive(in.take(n));
        if (rig.output.m_lastLine != rig.lines.lastIndex())
            __builtin_trap(); // the open line is always the scrollback's last
    }
    return 0;
}
