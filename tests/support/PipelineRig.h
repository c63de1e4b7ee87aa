#pragma once
// The receive path without a session: the telnet layer, the output pipeline and the
// line interpreter wired through stand-in ports whose defaults take what they are told.
// Tests override the listener to record it; the fuzz target and benchmarks use it as is.
// Needs only the core libraries (no QtTest), so fuzz targets and benchmarks include it too.
#include "display/LineFilters.h"
#include "display/LineStore.h"
#include "display/OutputPipeline.h"
#include "display/SelectionModel.h"
#include "interpret/AutoReplies.h"
#include "interpret/LineInterpreter.h"
#include "interpret/QeditTrap.h"
#include "platform/Options.h"
#include "security/MaskedPasswords.h"
#include "session/TelnetParser.h"
#include "state/HandOver.h"
#include "state/StartRequest.h"

#include <functional>

namespace tolvek::test {

// Watches a pipeline's open line: `changed` runs after every change (after the
// interpreter, when there is one, has had its turn). Must not outlive the pipeline.
class LineWatch : public OutputPipeline::LineObserver {
public:
    LineWatch(OutputPipeline &output, std::function<void()> changed) : m_output(output), m_changed(std::move(changed))
    {
        m_output.addObserver(this);
    }
    ~LineWatch() override { m_output.removeObserver(this); }
    void LineChanged() override { m_changed(); }
    void LineRewritten() override {}

private:
    OutputPipeline &m_output;
    std::function<void()> m_changed;
};

struct PipelineRig : OutputPipeline::Port,
                     OutputPipeline::LineObserver,
                     LineInterpreter::Context,
                     LineInterpreter::Listener,
                     TelnetParser::Port {
    // What the interpreter reads of the session: the automation's state and awaited text.
    int state = 0;
    QByteArray awaited;
    bool captureOpen = false;

    StartRequest start;
    HandOver handOver;
    MaskedPasswords masks;
    LineFilters filters;
    Options options;
    LineStore lines{QByteArray(" ")};
    SelectionModel selection;
    AutoReplies replies;
    QeditTrap qedit;
    OutputPipeline output{lines, options, filters, masks, selection, *this};
    LineInterpreter interp{lines, output, options, start, handOver, replies, qedit, *this, *this};
    TelnetParser telnet{*this};

    PipelineRig() { output.addObserver(this); }
    PipelineRig(const PipelineRig &) = delete;

    // Host bytes as the connection reads them.
    void receive(QByteArrayView bytes) { telnet.receive(bytes); }

    // Context
    int SessionState() const override { return state; }
    const QByteArray *AwaitedText() const override { return awaited.isEmpty() ? nullptr : &awaited; }
    bool FromHost() const override { return true; }
    bool CaptureOpen() const override { return captureOpen; }
    bool CapturePending() const override { return false; }
    // Listener
    void WaitEnded(bool) override { awaited.clear(); }
    void TimeoutWarning() override {}
    void Prompt() override {}
    void SignOnQuestion(LineInterpreter::Question) override {}
    void RunIdCollected() override {}
    void HostClock(qint64) override {}
    void CaptureStartMarker() override {}
    void CaptureEndMarker(const QByteArray &, bool) override {}
    void CaptureRunEnded() override {}
    void TellUser(const QByteArray &) override {}
    bool summaryOpen() const override { return false; }
    bool messagesOpen() const override { return false; }
    void summaryLine(const QByteArray &) override {}
    void messageLine(const QByteArray &) override {}
    // Pipeline port and observer: the interpreter takes its turn on every change.
    bool Quitting() const override { return false; }
    bool ModalBusy() const override { return false; }
    void OutputChanged(bool) override {}
    void BeforeLinePrefix() override {}
    void LineChanged() override { interp.InterpretLine(); }
    void LineRewritten() override { interp.LineRewritten(); }
    void LineTruncated(qsizetype newSize) override { interp.LineTruncated(newSize); }
    void LineClosed(QByteArrayView line) override { interp.LineClosed(line); }
    // Telnet port: host text into the pipeline; replies and commands are dropped.
    void text(QByteArrayView text) override { output.ShowText(text); }
    void send(const QByteArray &) override {}
    void command(const QByteArray &) override {}
};

} // namespace tolvek::test
