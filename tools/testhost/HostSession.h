#pragma once
// One connection of the test host: the mainframe's side of sign-on, echo, prompt and statements.
#include "HostScript.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

namespace tolvek::testhost {

class HostSession : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Negotiating, // negotiation sent, waiting for the answer before the banner
        SignOn,      // the user-id question is out; the next line is a logon
        Identifier,  // waiting for the identifier answer
        Account,     // waiting for the account answer
        Ready,       // logged on: statements
        Conmon,      // console stream running; typed lines are echoed and recorded only
        Closed,
    };

    // A line handler for a multi-line dialogue; return false to leave the dialogue.
    using LineHandler = std::function<bool(HostSession &session, const QByteArray &line)>;

    using ClockFn = std::function<QDateTime()>;

    // Takes over `socket`. `clock` gives the host time (null: the script's clock, started now).
    HostSession(int index, QTcpSocket *socket, const HostScript &script, ClockFn clock = {}, QObject *parent = nullptr);
    ~HostSession() override;

    // Sends the negotiation and sign-on (or the burst of a benchmark script). Call once,
    // after connecting to the signals.
    void start();

    int index() const { return m_index; }
    Phase phase() const { return m_phase; }
    bool isOpen() const;
    bool isLoggedOn() const { return m_phase == Phase::Ready || m_phase == Phase::Conmon; }
    const HostScript &script() const { return m_script; }
    HostScript &script() { return m_script; }

    // What the client sent: every byte, the completed lines after sign-on, the sign-on answers.
    QByteArray received() const { return m_received; }
    QByteArrayList statements() const { return m_statements; }
    QByteArray logonLine() const { return m_logonLine; } // last logon attempt as typed
    QByteArray user() const { return m_user; }
    QByteArray identifierAnswer() const { return m_identifierAnswer; }
    QByteArray accountAnswer() const { return m_accountAnswer; }
    QByteArray negotiationAnswer() const { return m_negotiationAnswer; } // telnet commands received
    QDateTime intervalFrom() const { return m_intervalFrom; }            // last INTERVAL (invalid if none/bad)
    QDateTime intervalTo() const { return m_intervalTo; }
    QDateTime hostTime() const;

    // Sending. Lines get CR LF; nothing is sent once closed.
    void sendRaw(const QByteArray &bytes);
    void sendLine(const QByteArray &line);
    void sendLines(const QByteArrayList &lines);
    void sendPrompt();
    void sendClockLine();
    void sendTimeoutWarning();
    void sendAbnormal(AbnormalPrompt kind); // AutoRecovery has no line end (it asks)
    void askUserId();                       // the user-id question (sign-on starts over)

    // CONMON stream.
    void startConmon();
    void stopConmon(); // back to Ready, with a prompt

    // Console history replay (as after "@EOF" in "@SLUT,L"), filtered by [from, to] if both valid.
    void replayHistory(const QDateTime &from, const QDateTime &to);

    // A realistic console stream of exactly `bytes` bytes, as fast as the socket takes it.
    void sendBurst(qint64 bytes);
    bool burstActive() const { return m_burstRemaining > 0; }

    // Steady stream (HostScript::streamStart); start() or the logon starts it, or a test by hand.
    void startStream();
    void stopStream(); // ends it early, as if its last line had gone out
    bool streamRunning() const { return m_streamTimer.isActive(); }
    bool streamDone() const { return m_streamEndedAt >= 0; }
    int streamLinesSent() const { return m_streamSent; }

    // Times in ms on this session's monotonic clock, which starts when the connection is
    // accepted; -1 = not yet.
    qint64 clockMs() const { return m_since.elapsed(); }
    qint64 streamStartedAt() const { return m_streamStartedAt; }
    qint64 streamEndedAt() const { return m_streamEndedAt; }    // the last line was written
    qint64 injectedAt() const { return m_injectedAt; }          // the stream's injected text was written
    int injectedBeforeLine() const { return m_injectedBefore; } // the stream line that followed it
    // Every completed line the client sent (sign-on answers included), with the time its line end
    // was read: before any reply delay of the host.
    struct TimedLine {
        qint64 atMs;
        QByteArray text;
    };
    QList<TimedLine> timedLines() const { return m_timedLines; }

    // Route every following line to `handler` until it returns false (QEDIT-like dialogues).
    void enterDialogue(LineHandler handler);
    void leaveDialogue();
    bool inDialogue() const { return bool(m_dialogue); }

    // QEDIT (HostScript::qeditConsol): lists the console messages and enters QEDIT, a dialogue
    // that records every line and answers it with the prompt. Also works during CONMON.
    void startQedit();
    bool inQedit() const { return m_inQedit; }
    QByteArrayList qeditLines() const { return m_qeditLines; } // typed in QEDIT, "@QEDIT CONSOL" included
    int qeditListings() const { return m_qeditListings; }

    // Print queues and the print retrieval program (HostScript::printQueues, printRetrieval).
    QMap<QByteArray, QByteArrayList> printQueues() const { return m_script.printQueues; }
    QByteArrayList retrievalAnswers() const { return m_retrievalAnswers; } // typed to the program

    void close();

signals:
    void dataReceived(const QByteArray &bytes);
    void lineReceived(const QByteArray &line); // every completed line, sign-on answers included
    void statementReceived(const QByteArray &statement);
    void loggedOn(const QByteArray &user);
    void logonRejected(const QByteArray &line);
    void passwordChanged(const QByteArray &newPassword);
    void conmonStarted();
    void conmonFinished(); // a non-repeating stream sent its last entry
    void burstFinished();  // the last burst byte was handed to the network
    void streamFinished(); // the steady stream wrote its last line (or was stopped)
    void closed();

private:
    void onReadyRead();
    void onNegotiationTimeout();
    void sendBanner();
    void feed(const QByteArray &bytes);
    void enqueueLine(const QByteArray &line);
    void pumpLines();
    int delayFor() const;
    void handleLine(const QByteArray &line);
    void handleLogon(const QByteArray &line);
    void finishSignOn();
    void handleStatement(const QByteArray &statement);
    bool builtIn(const QByteArray &statement);
    static bool isQeditConsol(const QByteArray &line);
    bool qeditLine(const QByteArray &line);
    void sendQeditListing();
    bool queueLine(const QByteArray &line);
    bool retrievalLine(const QByteArray &line);
    bool moveQueueEntries(const QByteArray &statement);
    bool abnormalReply(const QByteArray &statement);
    void startSlut();
    bool slutLine(const QByteArray &line);
    void conmonNext();
    void burstMore();
    void armIdleWarning();
    void streamTick();
    QByteArray entryText(const ConsoleEntry &e) const;

    int m_index;
    QPointer<QTcpSocket> m_socket;
    HostScript m_script;
    ClockFn m_clock;
    HostClock m_ownClock;
    Phase m_phase = Phase::Negotiating;
    bool m_signedOff = false; // sign-on after "@FIN": an empty line gets the prompt

    QByteArray m_received;
    QByteArrayList m_statements;
    QByteArray m_logonLine, m_user, m_identifierAnswer, m_accountAnswer, m_negotiationAnswer;
    QDateTime m_intervalFrom, m_intervalTo;

    // input parsing
    enum class Telnet { Data, Iac, Option } m_telnet = Telnet::Data;
    QByteArray m_lineBuf;
    bool m_lastWasCr = false;
    bool m_lastWasLf = false;
    QByteArrayList m_pendingLines;
    QTimer m_lineTimer;
    bool m_delayDone = false;
    QByteArray m_echo;

    QTimer m_negotiationTimer;
    QTimer m_conmonTimer;
    int m_conmonIndex = 0;
    QTimer m_idleTimer;
    LineHandler m_dialogue;
    int m_dialogueGeneration = 0;
    bool m_inQedit = false;
    QByteArrayList m_qeditLines;
    bool m_holding = false; // a split write waits for its second half: output is held
    QByteArray m_held;
    int m_qeditListings = 0;
    QByteArray m_queue; // the print queue being listed
    int m_queueShown = 0;
    int m_abnormalLeft = 0;
    AbnormalPrompt m_abnormalKind = AbnormalPrompt::Redirected;
    int m_retrievalStep = 0;
    QByteArrayList m_retrievalAnswers;

    qint64 m_burstRemaining = 0;
    qsizetype m_burstOffset = 0;
    bool m_burstPending = false;

    QElapsedTimer m_since;
    QList<TimedLine> m_timedLines;
    QTimer m_streamTimer;
    QElapsedTimer m_streamClock;
    int m_streamSent = 0;
    int m_streamTotal = 0;
    qint64 m_streamStartedAt = -1, m_streamEndedAt = -1, m_injectedAt = -1;
    int m_injectedBefore = -1;
};

} // namespace tolvek::testhost
