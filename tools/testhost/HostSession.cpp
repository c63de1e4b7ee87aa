/*
 * Plays the host side of one client connection for tests. Bytes read from the socket pass through
 * feed, which strips telnet commands, echoes input and cuts lines. pumpLines then hands the lines
 * one at a time, after any scripted reply delay, to handleLine, which routes each by m_phase.
 * Sign-on answers move the phase from Negotiating to Ready; statements go to script handlers,
 * built-in commands and prefix replies; an active dialogue handler takes every line until it
 * returns false. Output passes through sendRaw, while separate timers drive the negotiation wait,
 * idle warning, CONMON entries and the steady stream, and socket bytesWritten drives the burst.
 */
#include "HostSession.h"

#include <QTcpSocket>

#include <climits>
#include <utility>

namespace tolvek::testhost {

namespace {

// The telnet Interpret As Command byte: in feed it starts a command kept out of lines and echo,
// and doubled it stands for a literal 255.
constexpr unsigned char kIac = 255;
// burstMore writes pieces of at most 64 KiB and stops adding pieces while the socket holds 1 MiB
// or more unsent, resuming on bytesWritten.
constexpr qint64 kBurstPiece = 64 * 1024;
constexpr qint64 kBurstBacklog = 1024 * 1024; // keep at most this much queued in the socket

// "yymmdd","hhmmss" as typed in INTERVAL; two-digit years above 50 are 19xx.
QDateTime parseStamp(const QByteArray &date, const QByteArray &time)
{
    // Each field needs exactly six ASCII digits; anything else gives an invalid QDateTime, which
    // slutLine treats as a bad INTERVAL.
    const auto digits = [](const QByteArray &s) {
        if (s.size() != 6)
            return false;
        for (char c : s)
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    if (!digits(date) || !digits(time))
        return {};
    // Worked: yy 51 becomes 1900 + 51, yy 50 becomes 2000 + 50. A month of 13 or an hour of 24
    // fails the validity check and also gives an invalid value.
    const int yy = date.left(2).toInt();
    const QDate d(yy > 50 ? 1900 + yy : 2000 + yy, date.mid(2, 2).toInt(), date.mid(4, 2).toInt());
    const QTime t(time.left(2).toInt(), time.mid(2, 2).toInt(), time.mid(4, 2).toInt());
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

const QByteArray &burstBlock()
{
    // Built on first use and shared by every session; burstMore cycles through it with
    // m_burstOffset, so longer bursts repeat its text.
    static const QByteArray block = console::sampleBlock(kBurstPiece);
    return block;
}

// A stream line filled out to `width` characters with console-like text.
QByteArray padStreamLine(const QByteArray &line, int width)
{
    static const QByteArray kFill =
            " ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Lines at or over width come back unchanged; shorter ones gain the first width - size
    // characters of kFill, e.g. a 30-character line at width 80 gains 50.
    return line.size() >= width ? line : line + kFill.left(width - line.size());
}
} // namespace

HostSession::HostSession(int index, QTcpSocket *socket, const HostScript &script, ClockFn clock, QObject *parent)
    : QObject(parent), m_index(index), m_socket(socket), m_script(script), m_clock(std::move(clock)),
      m_ownClock(script.clock, script.clockRuns)
{
    // clockMs and every recorded time count from here.
    m_since.start();
    for (QTimer *t : {&m_lineTimer, &m_negotiationTimer, &m_conmonTimer, &m_idleTimer})
        t->setSingleShot(true);
    // Marks the reply delay as served, so pumpLines lets the first queued line through instead of
    // starting the delay again.
    connect(&m_lineTimer, &QTimer::timeout, this, [this] {
        m_delayDone = true;
        pumpLines();
    });
    connect(&m_negotiationTimer, &QTimer::timeout, this, &HostSession::onNegotiationTimeout);
    connect(&m_conmonTimer, &QTimer::timeout, this, &HostSession::conmonNext);
    connect(&m_idleTimer, &QTimer::timeout, this, &HostSession::sendTimeoutWarning);
    // Precise: the steady pace of a host that never pauses is what its users measure against.
    m_streamTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_streamTimer, &QTimer::timeout, this, &HostSession::streamTick);

    // Without a socket the session starts Closed, so start and pumpLines do nothing and isOpen is
    // false.
    if (!m_socket) {
        m_phase = Phase::Closed;
        return;
    }
    // The session now owns the socket; m_socket is a QPointer, so if the socket is destroyed first
    // isOpen turns false.
    m_socket->setParent(this);
    // Small writes (negotiation, prompt, echo) must leave at once, as a host's would.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &HostSession::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HostSession::burstMore);
    // The guard makes teardown run once: timers stop so no pending timeout writes after close,
    // burst state resets, and closed is emitted a single time.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_phase == Phase::Closed)
            return;
        m_phase = Phase::Closed;
        for (QTimer *t : {&m_lineTimer, &m_negotiationTimer, &m_conmonTimer, &m_idleTimer, &m_streamTimer})
            t->stop();
        m_burstRemaining = 0;
        m_burstPending = false;
        emit closed();
    });
}

HostSession::~HostSession() = default;

void HostSession::start()
{
    // Only the initial phase acts, so a second call is ignored.
    if (m_phase != Phase::Negotiating)
        return;
    // Precedence: a burst skips sign-on and goes straight to Ready, then an on-connect stream,
    // then negotiation; with no negotiation the banner goes out at once.
    if (m_script.burstOnConnect > 0) {
        m_phase = Phase::Ready;
        sendBurst(m_script.burstOnConnect);
        return;
    }
    if (m_script.streamStart == HostScript::StreamStart::OnConnect) {
        m_phase = Phase::SignOn;
        startStream();
        return;
    }
    if (m_script.negotiation.isEmpty()) {
        sendBanner();
        return;
    }
    // The banner follows when the wait expires or earlier, when feed reads the client's first
    // complete option command.
    sendRaw(m_script.negotiation);
    m_socket->flush();
    m_negotiationTimer.start(qMax(0, m_script.negotiationWaitMs));
}

bool HostSession::isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

// An injected clock wins; otherwise the session's own HostClock built from the script's clock
// settings.
QDateTime HostSession::hostTime() const { return m_clock ? m_clock() : m_ownClock.now(); }

// ---- sending

void HostSession::sendRaw(const QByteArray &bytes)
{
    // While a split QEDIT listing is held, every write is appended behind the held half so output
    // keeps its order.
    if (!isOpen() || bytes.isEmpty())
        return;
    if (m_holding) {
        m_held += bytes;
        return;
    }
    m_socket->write(bytes);
}

void HostSession::sendLine(const QByteArray &line) { sendRaw(line + "\r\n"); }

void HostSession::sendLines(const QByteArrayList &lines)
{
    // Joined so all lines leave in one write.
    QByteArray all;
    for (const QByteArray &l : lines)
        all += l + "\r\n";
    sendRaw(all);
}

void HostSession::sendPrompt()
{
    // Suppressed during CONMON; qeditLine writes the prompt with sendRaw directly to get round
    // this.
    if (m_phase != Phase::Conmon && m_phase != Phase::Closed)
        sendRaw(m_script.prompt);
}

void HostSession::sendClockLine() { sendLine(console::clockLine(hostTime())); }

void HostSession::sendTimeoutWarning() { sendLine(m_script.timeoutWarning); }

void HostSession::sendAbnormal(AbnormalPrompt kind)
{
    const QByteArray text = console::abnormalPrompt(kind);
    sendRaw(kind == AbnormalPrompt::AutoRecovery ? text : text + "\r\n");
}

void HostSession::askUserId()
{
    // Resets the phase to SignOn even from Negotiating, so the next line is read as a logon.
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::SignOn;
    sendRaw(m_script.userIdQuestion);
}

void HostSession::sendBanner()
{
    sendLines(m_script.banner);
    askUserId();
}

void HostSession::onNegotiationTimeout()
{
    // The timeout can come after feed already answered the negotiation; this check keeps the
    // banner from going out twice.
    if (m_phase == Phase::Negotiating)
        sendBanner();
}

void HostSession::close()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

// ---- input

void HostSession::onReadyRead()
{
    // Each non-empty read is kept whole and reported raw before parsing, telnet bytes included.
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    m_received += bytes;
    emit dataReceived(bytes);
    feed(bytes);
}

void HostSession::feed(const QByteArray &bytes)
{
    // The echo is gathered per character and written at each line end, before the banner, and once
    // at the end of the chunk; with echo off it is still cleared.
    const auto flushEcho = [this] {
        if (m_script.echo)
            sendRaw(m_echo);
        m_echo.clear();
    };
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (m_telnet) {
        // After IAC, WILL, WONT, DO and DONT (251 to 254) take one option byte, and other commands
        // end here. A second 255 is data: both bytes are chopped from the recorded negotiation and
        // the byte falls through to line handling.
        case Telnet::Iac:
            m_negotiationAnswer += ch;
            if (c >= 251 && c <= 254) { // WILL WONT DO DONT take an option byte
                m_telnet = Telnet::Option;
                continue;
            }
            m_telnet = Telnet::Data;
            if (c != kIac) // IAC IAC is a literal 255
                continue;
            m_negotiationAnswer.chop(2);
            break;
        // The first complete option command during Negotiating stops the wait and sends the
        // banner, after any pending echo.
        case Telnet::Option:
            m_negotiationAnswer += ch;
            m_telnet = Telnet::Data;
            if (m_phase == Phase::Negotiating) {
                m_negotiationTimer.stop();
                flushEcho();
                sendBanner();
            }
            continue;
        case Telnet::Data:
            if (c == kIac) {
                m_negotiationAnswer += ch;
                m_telnet = Telnet::Iac;
                continue;
            }
            break;
        }

        // With lfCrIsOneLineEnd, the LF already ended the line, so the CR right after it is
        // swallowed.
        if (ch == '\r' && m_lastWasLf && m_script.lfCrIsOneLineEnd) {
            m_lastWasLf = false;
            continue;
        }
        // A CR always ends a line, an LF only when not right after a CR, so CR LF, a lone CR and a
        // lone LF each give one line. The line-end echo is written before the line is queued, so
        // it precedes any reply.
        if (ch == '\r' || (ch == '\n' && !m_lastWasCr)) {
            m_echo += "\r\n";
            flushEcho();
            const QByteArray line = m_lineBuf;
            m_lineBuf.clear();
            m_lastWasCr = ch == '\r';
            m_lastWasLf = ch == '\n';
            // Stamped on reading, before any reply delay.
            m_timedLines.append({clockMs(), line});
            enqueueLine(line);
            continue;
        }
        const bool lfAfterCr = ch == '\n' && m_lastWasCr;
        m_lastWasCr = false;
        m_lastWasLf = false;
        if (lfAfterCr)
            continue;
        m_echo += ch;
        // Backspace and DEL are echoed as typed but remove the last buffered character; on an
        // empty buffer nothing is removed.
        if (ch == '\b' || ch == '\x7f')
            m_lineBuf.chop(1);
        else
            m_lineBuf += ch;
    }
    flushEcho();
}

void HostSession::enqueueLine(const QByteArray &line)
{
    m_pendingLines.append(line);
    // While a delay runs the line waits; the timer's pump reaches it.
    if (!m_lineTimer.isActive())
        pumpLines();
}

int HostSession::delayFor() const
{
    // Sign-on phases use the logon delay, Ready the statement delay unless a dialogue is active;
    // CONMON answers at once.
    switch (m_phase) {
    case Phase::Negotiating:
    case Phase::SignOn: return m_script.logonReplyDelayMs;
    case Phase::Ready: return m_dialogue ? 0 : m_script.replyDelayMs;
    default: return 0;
    }
}

// Lines are answered in order; a reply delay holds back the ones behind it too.
void HostSession::pumpLines()
{
    while (!m_pendingLines.isEmpty() && m_phase != Phase::Closed) {
        const QByteArray &next = m_pendingLines.first();
        // An empty line during sign-on is answered without the logon delay.
        const bool emptyLogon = next.trimmed().isEmpty() && (m_phase == Phase::SignOn || m_phase == Phase::Negotiating);
        const int delay = emptyLogon ? 0 : delayFor();
        // Worked: two lines read together with replyDelayMs 200 are handled at about 200 and 400
        // ms, since m_delayDone admits one line per timer run.
        if (delay > 0 && !m_delayDone) {
            m_lineTimer.start(delay);
            return;
        }
        m_delayDone = false;
        handleLine(m_pendingLines.takeFirst());
    }
    // Cleared on every exit so a leftover flag cannot let a later line skip its delay.
    m_delayDone = false;
}

void HostSession::handleLine(const QByteArray &line)
{
    emit lineReceived(line);
    // Only logged-on lines are recorded as statements, and each restarts the idle warning.
    if (m_phase == Phase::Ready || m_phase == Phase::Conmon) {
        m_statements.append(line);
        emit statementReceived(line);
        armIdleWarning();
    }
    if (m_dialogue && (m_phase == Phase::Ready || m_phase == Phase::Conmon)) {
        // The handler is copied and the generation noted because it may enter another dialogue or
        // leave this one; only if neither happened does its false return end the dialogue, and the
        // copy keeps the running function alive if m_dialogue is replaced.
        const int generation = m_dialogueGeneration;
        const LineHandler handler = m_dialogue;
        if (!handler(*this, line) && generation == m_dialogueGeneration)
            leaveDialogue();
        return;
    }
    // A CONMON session types QEDIT lines into the console stream.
    if (m_phase == Phase::Conmon && m_script.qeditConsol && isQeditConsol(line)) {
        m_qeditLines.append(line);
        startQedit();
        return;
    }
    switch (m_phase) {
    case Phase::Negotiating:
    case Phase::SignOn: handleLogon(line); break;
    case Phase::Identifier:
        m_identifierAnswer = line;
        // Without the account question the identifier answer completes sign-on.
        if (m_script.askAccount) {
            m_phase = Phase::Account;
            sendRaw(m_script.accountQuestion);
        } else {
            finishSignOn();
        }
        break;
    case Phase::Account:
        m_accountAnswer = line;
        finishSignOn();
        break;
    case Phase::Ready: handleStatement(line); break;
    case Phase::Conmon:
    case Phase::Closed: break;
    }
}

// "user/password" or "user/old/new".
void HostSession::handleLogon(const QByteArray &line)
{
    const QByteArray text = line.trimmed();
    // Empty logons re-ask the user id, except after @FIN, where they just get the prompt.
    if (text.isEmpty()) {
        if (m_signedOff)
            sendPrompt();
        else
            askUserId();
        return;
    }
    m_logonLine = line;
    // Worked: 'JOE/SECRET' has 2 parts; 'JOE/OLD/NEW' has 3 and passes only with
    // allowPasswordChange and a non-empty new part. An empty script user or password accepts any
    // value; the user compares case-insensitively, the password exactly.
    const QByteArrayList parts = text.split('/');
    bool ok = parts.size() == 2 || (parts.size() == 3 && m_script.allowPasswordChange && !parts[2].isEmpty());
    if (ok && !m_script.user.isEmpty())
        ok = parts[0].compare(m_script.user, Qt::CaseInsensitive) == 0;
    if (ok && !m_script.password.isEmpty())
        ok = parts[1] == m_script.password;
    if (!ok) {
        sendLine(m_script.logonRejected);
        emit logonRejected(line);
        askUserId();
        return;
    }
    m_user = parts[0];
    m_signedOff = false;
    if (parts.size() == 3) {
        // Stored in the script copy, so the next logon in this session must use the new password.
        m_script.password = parts[2];
        emit passwordChanged(parts[2]);
    }
    sendLines(m_script.welcome);
    if (m_script.clockOnLogon)
        sendClockLine();
    if (m_script.askIdentifier) {
        m_phase = Phase::Identifier;
        sendRaw(m_script.identifierQuestion);
    } else if (m_script.askAccount) {
        m_phase = Phase::Account;
        sendRaw(m_script.accountQuestion);
    } else {
        finishSignOn();
    }
}

void HostSession::finishSignOn()
{
    m_phase = Phase::Ready;
    armIdleWarning();
    emit loggedOn(m_user);
    sendPrompt();
    // m_streamStartedAt stays -1 until a stream first starts, so a logon after @FIN does not
    // restart an OnLogon stream.
    if (m_script.streamStart == HostScript::StreamStart::OnLogon && m_streamStartedAt < 0)
        startStream();
}

void HostSession::handleStatement(const QByteArray &statement)
{
    // Order matters: a pending abnormal run answers first, then script handlers, built-in
    // commands, prefix replies and finally the unknown reply.
    if (abnormalReply(statement))
        return;
    // Copied because a handler may change the script through script() during the loop.
    const QList<StatementHandler> handlers = m_script.handlers;
    for (const StatementHandler &h : handlers)
        if (h && h(*this, statement))
            return;
    if (builtIn(statement))
        return;
    const QByteArray upper = statement.trimmed().toUpper();
    for (const StatementReply &r : std::as_const(m_script.replies)) {
        // Case-insensitive; the first matching prefix wins and empty prefixes never match.
        if (!r.prefix.isEmpty() && upper.startsWith(r.prefix.toUpper())) {
            sendLines(r.lines);
            if (r.prompt)
                sendPrompt();
            return;
        }
    }
    // Empty statements and a stray @EOF just get the prompt.
    if (!upper.isEmpty() && upper != "@EOF")
        sendLines(m_script.unknownReply);
    sendPrompt();
}

bool HostSession::builtIn(const QByteArray &statement)
{
    const QByteArray u = statement.trimmed().toUpper();
    if (u.startsWith("@SLUT")) {
        startSlut();
        return true;
    }
    if (u.startsWith("@$*$.FREEM")) {
        sendLines(m_script.freemReply);
        sendPrompt();
        return true;
    }
    // Checked before the print queue form, so CONSOL is never taken as a queue name.
    if (m_script.qeditConsol && isQeditConsol(statement)) {
        m_qeditLines.append(statement);
        startQedit();
        return true;
    }
    // The whole statement must equal the program name, case-insensitively; the dialogue starts at
    // question 0 with no answers.
    if (!m_script.printRetrieval.isEmpty() && u == m_script.printRetrieval.toUpper()) {
        m_retrievalStep = 0;
        m_retrievalAnswers.clear();
        enterDialogue([](HostSession &s, const QByteArray &line) { return s.retrievalLine(line); });
        if (!m_script.printRetrievalQuestions.isEmpty())
            sendLine(m_script.printRetrievalQuestions.first());
        sendPrompt();
        return true;
    }
    // Worked: '@qedit pr1' becomes '@QEDIT PR1' and enters the listing only if a queue keyed PR1
    // exists.
    if (u.startsWith("@QEDIT ") && m_script.printQueues.contains(u.mid(7).trimmed())) {
        m_queue = u.mid(7).trimmed();
        m_queueShown = 0;
        enterDialogue([](HostSession &s, const QByteArray &line) { return s.queueLine(line); });
        sendLine("QUEUE " + m_queue);
        sendPrompt();
        return true;
    }
    if (moveQueueEntries(statement))
        return true;
    if (u.startsWith("@CONMON")) {
        startConmon();
        return true;
    }
    // Matches @FIN alone or followed by a space or comma, not @FINISH; afterwards the session is
    // back at sign-on with m_signedOff set.
    if (u == "@FIN" || u.startsWith("@FIN ") || u.startsWith("@FIN,")) {
        m_idleTimer.stop();
        sendLines(m_script.finReply);
        m_phase = Phase::SignOn;
        m_signedOff = true;
        sendPrompt();
        return true;
    }
    return false;
}

// ---- QEDIT

bool HostSession::isQeditConsol(const QByteArray &line) { return line.simplified().toUpper() == "@QEDIT CONSOL"; }

void HostSession::startQedit()
{
    // enterDialogue clears m_inQedit, so the flag is set after that call.
    if (m_phase != Phase::Ready && m_phase != Phase::Conmon)
        return;
    enterDialogue([](HostSession &s, const QByteArray &line) { return s.qeditLine(line); });
    m_inQedit = true;
    sendQeditListing();
}

// The terminal sends QEDIT lines on its own timer without waiting, so each just gets the prompt.
bool HostSession::qeditLine(const QByteArray &line)
{
    m_qeditLines.append(line);
    if (isQeditConsol(line)) {
        sendQeditListing();
        return true;
    }
    if (line.trimmed().toUpper() == "EXIT") {
        sendLine("QEDIT terminated");
        sendPrompt();
        return false;
    }
    sendRaw(m_script.prompt); // QEDIT's prompt, during CONMON too
    return true;
}

// One write, so a short listing reaches the terminal in one read, unless the script
// splits it to have the terminal read half a listing line.
void HostSession::sendQeditListing()
{
    // Counted even when the session is closed and nothing is written.
    ++m_qeditListings;
    QByteArray out;
    for (const QeditMessage &m : std::as_const(m_script.qeditMessages))
        out += console::qeditLine(m) + "\r\n";
    out += m_script.qeditMessages.isEmpty() ? "No Files\r\n" : "QEDIT terminated\r\n";
    out += m_script.prompt;
    // No split when the marker is missing, a split is already held, or the session is closed.
    // Otherwise the part up to and including the marker is flushed, later output is held, and
    // after qeditSplitPauseMs the held bytes go out in one write.
    const qsizetype at = m_script.qeditSplitAfter.isEmpty() ? -1 : out.indexOf(m_script.qeditSplitAfter);
    if (at < 0 || m_holding || !isOpen()) {
        sendRaw(out);
        return;
    }
    const qsizetype cut = at + m_script.qeditSplitAfter.size();
    sendRaw(out.left(cut));
    m_socket->flush();
    m_holding = true;
    m_held = out.mid(cut);
    QTimer::singleShot(qMax(0, m_script.qeditSplitPauseMs), this, [this] {
        m_holding = false;
        sendRaw(std::exchange(m_held, QByteArray()));
    });
}

// ---- runs that end a prompt wait abnormally

bool HostSession::abnormalReply(const QByteArray &statement)
{
    // A run started by an earlier statement answers this one whatever it says.
    if (m_abnormalLeft > 0) {
        --m_abnormalLeft;
        sendAbnormal(m_abnormalKind);
        return true;
    }
    const QByteArray u = statement.trimmed().toUpper();
    for (const HostScript::AbnormalReply &r : std::as_const(m_script.abnormalReplies)) {
        if (r.prefix.isEmpty() || !u.startsWith(r.prefix.toUpper()))
            continue;
        m_abnormalKind = r.kind;
        // Worked: count 3 answers this statement and the next two; count 1 or less answers only
        // this one.
        m_abnormalLeft = qMax(0, r.count - 1);
        sendAbnormal(r.kind);
        return true;
    }
    return false;
}

// ---- print queues

bool HostSession::queueLine(const QByteArray &line)
{
    const QByteArray u = line.trimmed().toUpper();
    // Worked: 10 entries at queuePageLines 4 show 4, 4, then 2 entries, then END OF QUEUE; a page
    // size under 1 counts as 1.
    if (u == "+1") {
        const QByteArrayList entries = m_script.printQueues.value(m_queue);
        const int n = qMax(1, m_script.queuePageLines);
        if (m_queueShown >= entries.size()) {
            sendLine("END OF QUEUE");
        } else {
            sendLines(entries.mid(m_queueShown, n));
            m_queueShown += n;
        }
        sendPrompt();
        return true;
    }
    // Anything else leaves the listing and is taken as a statement.
    leaveDialogue();
    handleStatement(line);
    return true;
}

bool HostSession::moveQueueEntries(const QByteArray &statement)
{
    const QByteArray head = "@@CONS SQ TIP$ ";
    const QByteArray t = statement.trimmed();
    // Worked: '@@CONS SQ TIP$ RUN7 QTO PR2' moves every entry containing RUN7 in other queues to
    // the end of PR2, created if absent. The head matches case-insensitively, ' QTO ' and the text
    // as typed, and the last ' QTO ' is used.
    const qsizetype qto = t.lastIndexOf(" QTO ");
    if (!t.toUpper().startsWith(head) || qto < head.size())
        return false;
    const QByteArray text = t.mid(head.size(), qto - head.size());
    const QByteArray target = t.mid(qto + 5).trimmed().toUpper();
    QByteArrayList moved;
    for (auto it = m_script.printQueues.begin(); it != m_script.printQueues.end(); ++it) {
        if (it.key() == target)
            continue;
        QByteArrayList kept;
        for (const QByteArray &entry : std::as_const(it.value()))
            (entry.contains(text) ? moved : kept).append(entry);
        it.value() = kept;
    }
    m_script.printQueues[target] += moved;
    sendLine(moved.isEmpty() ? QByteArray("SQ: NO ENTRY " + text) : QByteArray("SQ KEYIN ACCEPTED"));
    sendPrompt();
    return true;
}

// ---- print retrieval

bool HostSession::retrievalLine(const QByteArray &line)
{
    // @CONMON typed here ends the program instead of starting CONMON.
    if (line.trimmed().toUpper() == "@CONMON") {
        sendLine("RAXION FIN");
        sendPrompt();
        return false;
    }
    m_retrievalAnswers.append(line);
    const QByteArrayList &q = m_script.printRetrievalQuestions;
    if (!q.isEmpty())
        sendLine(q.at(qMin<qsizetype>(++m_retrievalStep, q.size() - 1)));
    sendPrompt();
    return true;
}

// ---- console history

void HostSession::startSlut()
{
    // An earlier INTERVAL is forgotten, so @EOF without a new one replays everything.
    m_intervalFrom = m_intervalTo = QDateTime();
    enterDialogue([](HostSession &s, const QByteArray &line) { return s.slutLine(line); });
    sendPrompt();
}

bool HostSession::slutLine(const QByteArray &line)
{
    const QByteArray u = line.trimmed().toUpper();
    if (u.startsWith("INTERVAL")) {
        // Exactly four comma-separated fields, date,time,date,time, set both ends; otherwise both
        // are cleared, an error is sent and the replay stays unfiltered.
        const QByteArrayList f = u.mid(8).trimmed().split(',');
        m_intervalFrom = m_intervalTo = QDateTime();
        if (f.size() == 4) {
            m_intervalFrom = parseStamp(f[0].trimmed(), f[1].trimmed());
            m_intervalTo = parseStamp(f[2].trimmed(), f[3].trimmed());
        }
        if (!m_intervalFrom.isValid() || !m_intervalTo.isValid()) {
            m_intervalFrom = m_intervalTo = QDateTime();
            sendLine("*ERROR: INTERVAL NOT VALID");
        }
        sendPrompt();
        return true;
    }
    // @EOF replays and ends the dialogue; other lines just get the prompt.
    if (u == "@EOF") {
        replayHistory(m_intervalFrom, m_intervalTo);
        sendPrompt();
        return false;
    }
    sendPrompt();
    return true;
}

QByteArray HostSession::entryText(const ConsoleEntry &e) const
{
    // Clock entries without a stored time show the host time at sending.
    if (e.kind == ConsoleEntry::Clock)
        return console::clockLine(e.time.isValid() ? e.time : hostTime());
    return e.text;
}

void HostSession::replayHistory(const QDateTime &from, const QDateTime &to)
{
    const bool filter = from.isValid() && to.isValid();
    QByteArray out;
    for (const ConsoleEntry &e : std::as_const(m_script.history)) {
        // Inclusive at both ends; entries without a valid time always pass.
        if (filter && e.time.isValid() && (e.time < from || e.time > to))
            continue;
        out += entryText(e) + "\r\n";
    }
    sendRaw(out);
}

// ---- CONMON

void HostSession::startConmon()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Conmon;
    m_idleTimer.stop();
    sendLines(m_script.conmonHeader);
    // An OnConmon stream replaces the scripted entries.
    if (m_script.streamStart == HostScript::StreamStart::OnConmon) {
        emit conmonStarted();
        startStream();
        return;
    }
    m_conmonIndex = 0;
    emit conmonStarted();
    if (m_script.conmon.isEmpty()) {
        emit conmonFinished();
        return;
    }
    const ConsoleEntry &e = m_script.conmon.first();
    // An entry's delayMs is the wait before it; negative falls back to conmonPaceMs, and a
    // negative result counts as 0.
    m_conmonTimer.start(qMax(0, e.delayMs < 0 ? m_script.conmonPaceMs : e.delayMs));
}

void HostSession::conmonNext()
{
    if (m_phase != Phase::Conmon || m_conmonIndex >= m_script.conmon.size())
        return;
    sendLine(entryText(m_script.conmon.at(m_conmonIndex)));
    // conmonRepeat wraps to the first entry; otherwise conmonFinished follows the last entry and
    // the phase stays Conmon until stopConmon.
    if (++m_conmonIndex >= m_script.conmon.size()) {
        if (!m_script.conmonRepeat) {
            emit conmonFinished();
            return;
        }
        m_conmonIndex = 0;
    }
    const ConsoleEntry &e = m_script.conmon.at(m_conmonIndex);
    m_conmonTimer.start(qMax(0, e.delayMs < 0 ? m_script.conmonPaceMs : e.delayMs));
}

void HostSession::stopConmon()
{
    m_conmonTimer.stop();
    if (m_phase != Phase::Conmon)
        return;
    m_phase = Phase::Ready;
    armIdleWarning();
    sendPrompt();
}

void HostSession::armIdleWarning()
{
    // Only Ready arms the warning, so it comes timeoutWarningAfterMs after the last statement.
    if (m_script.timeoutWarningAfterMs > 0 && m_phase == Phase::Ready)
        m_idleTimer.start(m_script.timeoutWarningAfterMs);
}

// ---- dialogues

void HostSession::enterDialogue(LineHandler handler)
{
    // The bump tells handleLine that the dialogue changed while a handler ran.
    ++m_dialogueGeneration;
    m_inQedit = false;
    m_dialogue = std::move(handler);
}

void HostSession::leaveDialogue()
{
    ++m_dialogueGeneration;
    m_inQedit = false;
    m_dialogue = nullptr;
}

// ---- burst

void HostSession::sendBurst(qint64 bytes)
{
    if (!isOpen() || bytes <= 0)
        return;
    // Bursts add up: a call during a burst extends it.
    m_burstRemaining += bytes;
    m_burstPending = true;
    burstMore();
}

void HostSession::burstMore()
{
    if (!m_burstPending || !isOpen())
        return;
    const QByteArray &block = burstBlock();
    // Worked: 200 KiB goes out as 64, 64, 64 and 8 KiB while the backlog stays under 1 MiB;
    // otherwise the loop pauses until bytesWritten.
    while (m_burstRemaining > 0 && m_socket->bytesToWrite() < kBurstBacklog) {
        const qint64 n = qMin(m_burstRemaining, kBurstPiece);
        QByteArray piece;
        piece.reserve(n);
        while (piece.size() < n) {
            // The offset continues across pieces and bursts, so text stays continuous and wraps
            // around the block.
            const qint64 take = qMin<qint64>(n - piece.size(), block.size() - m_burstOffset);
            piece.append(block.constData() + m_burstOffset, take);
            m_burstOffset = (m_burstOffset + take) % block.size();
        }
        m_burstRemaining -= n;
        if (m_burstRemaining == 0) {
            // End on a whole line: the part after the last line end becomes a filler line.
            const qsizetype tail = piece.size() - (piece.lastIndexOf('\n') + 1);
            // Worked: a tail of 'abc' becomes '-' plus CR LF, a tail of 1 becomes LF; the byte
            // count stays as requested.
            if (tail >= 2)
                piece.replace(piece.size() - tail, tail, QByteArray(tail - 2, '-') + "\r\n");
            else if (tail == 1)
                piece[piece.size() - 1] = '\n';
        }
        m_socket->write(piece);
    }
    // Finished only once the socket buffer is empty, so burstFinished and closeAfterBurst follow
    // the data.
    if (m_burstRemaining == 0 && m_socket->bytesToWrite() == 0) {
        m_burstPending = false;
        emit burstFinished();
        if (m_script.closeAfterBurst)
            close();
    }
}

// ---- steady stream

void HostSession::startStream()
{
    if (!isOpen() || m_streamTimer.isActive())
        return;
    // Worked: streamDurationMs 1000 at pace 30 gives (1000 + 29) / 30 = 34 lines, then capped by
    // streamCount; with neither set it runs up to INT_MAX lines.
    const int pace = qMax(1, m_script.streamPaceMs);
    qint64 total = INT_MAX;
    if (m_script.streamDurationMs > 0)
        total = (qint64(m_script.streamDurationMs) + pace - 1) / pace;
    if (m_script.streamCount > 0)
        total = qMin<qint64>(total, m_script.streamCount);
    m_streamTotal = int(total);
    m_streamSent = 0;
    m_streamEndedAt = -1;
    m_streamStartedAt = clockMs();
    m_streamClock.start();
    // At a byte rate the timer only wakes the writer; what is due follows from the clock.
    m_streamTimer.start(m_script.streamBytesPerSecond > 0 ? 10 : pace);
    streamTick();
}

void HostSession::stopStream()
{
    // Stopping an idle stream emits nothing.
    if (!m_streamTimer.isActive())
        return;
    m_streamTimer.stop();
    m_streamEndedAt = clockMs();
    emit streamFinished();
}

// Every line due by now goes out, so a timer that fired late catches up instead of drifting.
void HostSession::streamTick()
{
    if (!isOpen())
        return;
    const int pace = qMax(1, m_script.streamPaceMs);
    const qint64 now = m_streamClock.elapsed();
    // Worked at a rate: 10000 bytes/s and width 80 give 82-byte lines; at 500 ms, 5000 / 82 = 60,
    // plus 1 makes 61 lines due, the +1 sending the first at once. Widths under 40 count as 40.
    const qint64 lineBytes = qMax(m_script.streamWidth, 40) + 2;
    const qint64 byRate = m_script.streamBytesPerSecond * now / 1000 / lineBytes + 1;
    const auto due = [&] {
        // Without a rate, line k+1 is due at k * pace ms: at pace 30 and 65 ms, three lines.
        return m_script.streamBytesPerSecond > 0 ? m_streamSent < byRate : qint64(m_streamSent) * pace <= now;
    };
    while (m_streamSent < m_streamTotal && due()) {
        const int number = m_streamSent + 1;
        // Injection happens once, before the first line whose number reaches streamInjectAtLine or
        // whose scheduled time reaches streamInjectAtMs.
        const bool injectNow = m_injectedAt < 0 && !m_script.streamInject.isEmpty()
                && ((m_script.streamInjectAtLine > 0 && number >= m_script.streamInjectAtLine)
                    || (m_script.streamInjectAtMs >= 0 && qint64(m_streamSent) * pace >= m_script.streamInjectAtMs));
        if (injectNow) {
            sendRaw(m_script.streamInject);
            m_injectedAt = clockMs();
            m_injectedBefore = number;
        }
        QByteArray line = console::streamLine(number, m_script.streamStamps);
        if (m_script.streamBytesPerSecond > 0)
            line = padStreamLine(line, m_script.streamWidth);
        sendLine(line);
        m_streamSent = number;
    }
    // Out now, not when the event loop next gets round to it: the write time is what is measured.
    m_socket->flush();
    // Reaching the total stops the timer and records the end time.
    if (m_streamSent >= m_streamTotal) {
        m_streamTimer.stop();
        m_streamEndedAt = clockMs();
        emit streamFinished();
    }
}

} // namespace tolvek::testhost
