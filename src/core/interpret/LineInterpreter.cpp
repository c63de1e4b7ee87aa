#include "LineInterpreter.h"

#include "state/HandOver.h"
#include "platform/Options.h"
#include "state/StartRequest.h"
#include "display/LineStore.h"
#include "display/OutputPipeline.h"
#include "interpret/AutoReplies.h"
#include "interpret/QeditTrap.h"
#include "platform/Profile.h"
#include "platform/Trace.h"
#include "platform/WindowBus.h"

#include <QString>

#include <cstring>
#include <ctime>
#include <utility>

namespace tolvek {

namespace {

// Watched texts. The order of the fixed ones is the order of kTexts.
enum Watch : int {
    wTimeout,
    wMaxBrk,
    wFacStatus,
    wAttempt,
    wDate,
    wTime,
    wIoError,
    wMsg,
    wStartMarker,
    wQeditMarker,
    wEndMarker,
    wEndOfProcess,
    wCobcont,
    wUserId,
    wIdentifier,
    wAccountIndex,
    wAccountNumber,
    wKxr,
    wAutoRecovery,
    wRsEscape,
    wRedirected,
    wLf,
    wCr,
    wAttemptKey,
    wQeditMessage,
    wConsoleKeyin,
    wAutoQedit,
    wQeditDelete,
    wTerminated,
    wNoFiles,
    wEof,
    wReplyMarker,
    wFormat,
    wParen,
    wFixedCount,
    // Texts that come from settings or other parts; kept in step with their source.
    wUserPrefix = wFixedCount,
    wPrd,
    wReplyRun,
    wIdentifierOption,
    wAccountOption,
    wWaitFor,
    wQeditMatch,
    wCount
};

const char *const kTexts[wFixedCount] = {
        "*TIMEOUT WARNING*",
        "MAX BRK FILES",
        "FAC STATUS",
        "ATTEMPT TO WRITE IN UNASSIGNED AREA",
        "DATE:",
        "TIME:",
        "IO ERROR",
        "*MSG",
        "!S%",
        "!C%",
        "!E%",
        "END OF PROCESS",
        "%COBCONT!",
        "user-id",
        "identifier",
        "account index",
        "Enter your account number",
        "$KXR{1b} {11}..",
        "Do you want auto recovery? (Y/N)",
        "{1e}{1b}",
        "RE-DIRECTED VIA SQ KEYIN",
        "\n",
        "\r",
        "ATTEMPT",
        "{ f}",
        "@@CONS",
        "!AUTOQEDIT!",
        "%QED!ITDEL!",
        "terminated",
        "No Files",
        "@EOF",
        "!REPLY",
        "FORMAT",
        "(",
};

// The run-error texts and what "already collected" looks for.
const char *const kRunErrorKeys[3] = {"MAX BRK FILES", "FAC STATUS", "ATTEMPT"};
const int kRunErrorWatch[3] = {wMaxBrk, wFacStatus, wAttempt};
const int kRunErrorKeyWatch[3] = {wMaxBrk, wFacStatus, wAttemptKey};

bool twoDigits(const char *p, int &out)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return false;
    out = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

void copyInto(QByteArray &to, QByteArrayView from)
{
    // A huge line's buffer is not kept for the short lines that follow it.
    if (to.capacity() > (1 << 16) && from.size() < (1 << 12))
        to = QByteArray();
    to.resize(from.size());
    if (!from.isEmpty())
        std::memcpy(to.data(), from.data(), size_t(from.size()));
}

} // namespace

LineInterpreter::LineInterpreter(const LineStore &lines, const OutputPipeline &output, const Options &options,
                                 const StartRequest &start, HandOver &handOver, AutoReplies &replies, QeditTrap &qedit,
                                 Context &context, Listener &listener)
    : m_lines(lines), m_output(output), m_options(options), m_start(start), m_replies(replies), m_qedit(qedit),
      m_ctx(context), m_listener(listener), m_handOver(handOver)
{
    for (const char *t : kTexts)
        m_scan.add(QByteArray(t));
    for (int i = wFixedCount; i < wCount; ++i)
        m_scan.add(QByteArray());
    m_hits.assign(size_t(wCount), -1);
    m_sources.resize(wCount - wFixedCount);
    m_scan.setText(wUserPrefix, " ");
}

bool LineInterpreter::contains(int id) const { return id >= 0 && id < 64 && ((m_present >> id) & 1); }

quint64 LineInterpreter::wholeLineBytes() const { return m_wholeLine + m_replies.searchedBytes(); }

qsizetype LineInterpreter::first(int id) const { return contains(id) ? m_scan.first(id) : -1; }

void LineInterpreter::LineRewritten()
{
    m_registrationPending = m_qeditControlPending = false;
    m_qeditLinePending = false;
    m_endMarkerPending = false;
    m_scan.reset();
    m_lastIndex = -1;
    m_replyKept = 0;
}

void LineInterpreter::LineTruncated(qsizetype newSize)
{
    m_registrationPending = m_qeditControlPending = false;
    m_qeditLinePending = false;
    m_endMarkerPending = false;
    const int idx = m_output.m_lastLine;
    if (idx < 0 || idx >= m_lines.size()) {
        LineRewritten();
        return;
    }
    const bool tracked =
            m_lastIndex == idx && m_lastIndex == m_scan.lineIndex() && m_lastGeneration == m_scan.generation();
    m_scan.truncate(idx, m_lines.view(idx));
    if (!tracked)
        return;
    // The last text stays a prefix of the line, so the next call copies only what follows.
    if (m_lastLineText.size() > newSize)
        m_lastLineText.truncate(newSize);
    m_replyKept = std::min(m_replyKept, newSize);
    for (CharMemo &m : m_memo) {
        if (m.index != m_lastIndex || m.generation != m_lastGeneration)
            continue;
        if (m.found >= newSize)
            m.found = -1;
        m.scanned = std::min(m.scanned, std::max(newSize, m.from));
    }
    if (m_runErrorsIsLine && m_runErrorsIndex == m_lastIndex && m_runErrorsGeneration == m_lastGeneration)
        m_runErrorsKept = std::min(m_runErrorsKept, newSize);
}

void LineInterpreter::InterpretLine()
{
    const LineStore &lines = m_lines;
    const int idx = m_output.m_lastLine;
    if (idx < 0 || idx >= lines.size())
        return;

    // Texts from settings and other parts, re-read on every call: they may change at any time.
    const StartRequest &app = m_start;
    const QByteArray *awaited = m_ctx.AwaitedText();
    const auto follow = [this](int id, const QByteArray &source) {
        QByteArray &seen = m_sources[id - wFixedCount];
        // Shared data means the same text: a change to either would have detached it.
        if ((seen.constData() == source.constData() && seen.size() == source.size()) || seen == source)
            return;
        seen = source;
        m_scan.setText(id, id == wUserPrefix ? " " + source : source);
    };
    follow(wUserPrefix, app.m_userPrefix);
    follow(wPrd, m_handOver.m_prd);
    follow(wReplyRun, m_replies.m_replyRun);
    follow(wIdentifierOption, m_options.m_identifier);
    follow(wAccountOption, m_options.m_accountIndex);
    if (awaited && *awaited != ">")
        follow(wWaitFor, *awaited);
    follow(wQeditMatch, m_qedit.m_qeditMatch);

    const QByteArrayView line = lines.view(idx);
    m_scan.update(idx, line);
    const qsizetype n = line.size();
    const bool endsWithPrompt = n > 0 && line[n - 1] == '>';

    // The prompt watch, on the whole line, before anything else.
    if (awaited) {
        bool done = false;
        bool abnormal = false;
        if (*awaited == ">") {
            if (endsWithPrompt)
                done = true;
            if (m_scan.contains(wKxr) || m_scan.contains(wAutoRecovery) || m_scan.contains(wRsEscape)
                || m_scan.contains(wRedirected)) {
                done = true;
                abnormal = true;
            }
        } else if (m_scan.contains(wWaitFor) || (m_scan.contains(wNoFiles) && *awaited == QeditTrap::kPassEnd)) {
            // A QEDIT pass with nothing to list ends on "No Files" instead.
            done = true;
        }
        if (done)
            m_listener.WaitEnded(abnormal);
    }
    const int state = m_ctx.SessionState();
    if (endsWithPrompt && (state == 4 || state == 5)) {
        m_listener.Prompt();
        return;
    }

    // The gate: without Diag1 only host text counts, except while CONMON is starting.
    if (!m_options.m_diag1 && !m_ctx.FromHost() && state != 5)
        return;
    if (m_interpreting)
        return;
    m_interpreting = true;

    qsizetype cut = n;
    const qsizetype lf = m_scan.first(wLf);
    if (lf >= 0)
        cut = lf;
    const qsizetype cr = m_scan.first(wCr);
    if (cr >= 0 && cr < cut)
        cut = cr;
    interpret(cut);
    m_interpreting = false;
}

bool LineInterpreter::sameAsLast(QByteArrayView text) const
{
    if (text.size() != m_lastLineText.size())
        return false;
    const char *a = text.data();
    const char *b = m_lastLineText.constData();
    if (m_lastIndex == m_scan.lineIndex() && m_lastGeneration == m_scan.generation()) {
        // The same line, grown to the same length: only its time stamp can differ.
        const qsizetype head = std::min(text.size(), LineScanner::kHead);
        return std::memcmp(a, b, size_t(head)) == 0;
    }
    return std::memcmp(a, b, size_t(text.size())) == 0;
}

void LineInterpreter::keepAsLast(QByteArrayView text)
{
    const qsizetype prev = m_lastLineText.size();
    if (m_lastIndex == m_scan.lineIndex() && m_lastGeneration == m_scan.generation() && text.size() >= prev) {
        // Only the new bytes and the head, whose time stamp may have been rewritten.
        char *d = m_lastLineText.data();
        const qsizetype head = std::min(prev, LineScanner::kHead);
        std::memcpy(d, text.data(), size_t(head));
        m_lastLineText.append(text.data() + prev, text.size() - prev);
        m_copied += quint64(head + text.size() - prev);
        m_replyKept = std::min(m_replyKept, prev);
    } else {
        m_replyKept = 0;
        if (m_lastIndex == m_scan.lineIndex() && m_lastGeneration == m_scan.generation())
            m_runErrorsKept = std::min(m_runErrorsKept, text.size());
        copyInto(m_lastLineText, text);
        m_copied += quint64(text.size());
    }
    m_lastIndex = m_scan.lineIndex();
    m_lastGeneration = m_scan.generation();
}

void LineInterpreter::LineClosed(QByteArrayView line)
{
    if (std::exchange(m_qeditLinePending, false))
        QeditConsoleMessage(line.toByteArray());
    if (std::exchange(m_endMarkerPending, false))
        endMarkerCapture(true);
    const bool registration = std::exchange(m_registrationPending, false);
    const bool qeditControl = std::exchange(m_qeditControlPending, false);
    if (registration || qeditControl) {
        const QByteArray text = line.toByteArray();
        if (!(registration && ReplyRegistration(text, true)) && qeditControl)
            QeditControlMessage(text);
    }
    const bool summary = m_listener.summaryOpen();
    const bool messages = m_listener.messagesOpen();
    if (!summary && !messages)
        return;
    const QByteArray text = line.toByteArray();
    if (summary)
        m_listener.summaryLine(text);
    if (messages && m_allMsgFilter.matches(text))
        m_listener.messageLine(text);
}

void LineInterpreter::interpret(qsizetype cut)
{
    {
        const QByteArrayView text = m_lines.view(m_output.m_lastLine).first(cut);
        if (sameAsLast(text))
            return;
        keepAsLast(text);
    }
    m_qeditLinePending = false;
    m_endMarkerPending = false;
    m_registrationPending = m_qeditControlPending = false;
    // What the cut line holds, taken now: reactions below may change the buffer.
    quint64 present = m_scan.present();
    if (cut < m_lines.view(m_output.m_lastLine).size()) {
        for (int id = 0; id < m_scan.count(); ++id)
            if (((present >> id) & 1) && m_scan.first(id) + m_scan.text(id).size() > cut)
                present &= ~(quint64(1) << id);
    }
    m_present = present;
    for (int id : {int(wDate), int(wTime), int(wQeditMarker), int(wEndMarker)})
        m_hits[size_t(id)] = ((present >> id) & 1) ? m_scan.first(id) : -1;
    const QByteArray &line = m_lastLineText;
    const auto has = [present](int id) { return (present >> id) & 1; };

    const StartRequest &app = m_start;
    const Options &o = m_options;

    // The host is about to end an idle session. Only the host's own word counts: the
    // warning begins the line's text, or follows the prompt the session waits at. Any
    // job can print the text inside a console line, and a replayed stretch is old output.
    if (has(wTimeout) && !app.m_conmonMode && !m_output.m_inInterval && hostSaysTimeout(line))
        m_listener.TimeoutWarning();
    // Host errors for the batch run report, each kind once.
    for (int k = 0; k < 3; ++k)
        if (has(kRunErrorWatch[k]) && !runErrorsContain(k, kRunErrorKeys[k]))
            appendRunError(line);
    // The host clock.
    if (o.m_timeStamp && has(wDate) && has(wTime))
        readHostClock();
    // An I/O error: the whole line is the run report.
    if (has(wIoError)) {
        setRunErrorsToLine();
        return;
    }
    const bool capture = o.m_captureSave2 != 0;
    const bool forUser = has(wMsg) && has(wUserPrefix);
    // Start marker of a marked capture.
    if (capture && forUser && has(wStartMarker)) {
        m_listener.CaptureStartMarker();
        return;
    }
    // QEDIT hand-over.
    if (app.m_startMode == 2 && capture && forUser && has(wQeditMarker)) {
        qeditHandOver();
        return;
    }
    // A console line of a run of the handed-over PRD: "*" and the run id begin its text.
    const qsizetype textStart = m_output.lineTextStart();
    if (app.m_startMode == 2 && !m_handOver.m_prd.isEmpty() && capture && line.size() > textStart + 20
        && line[textStart] == '*' && has(wPrd)) {
        collectRunId(textStart);
        return;
    }
    // End marker: write the marked capture.
    if (app.m_startMode == 2 && capture && m_ctx.CaptureOpen() && forUser && has(wEndMarker)) {
        endMarkerCapture();
        return;
    }
    // The run has ended: take the capture again with its last line.
    if (capture && !m_ctx.CaptureOpen() && m_ctx.CapturePending() && has(wEndOfProcess) && has(wReplyRun)) {
        m_listener.CaptureRunEnded();
        return;
    }
    // The sibling editor is asked to carry on.
    if (has(wCobcont)) {
        pokeSiblingEditor();
        return;
    }
    // Sign-on questions.
    const int state = m_ctx.SessionState();
    if (has(wUserId) && state == 2) {
        m_listener.SignOnQuestion(Question::UserId);
        return;
    }
    // Asked again after the logon: the automation tells whether that was a refusal.
    if (has(wUserId))
        m_listener.SignOnQuestion(Question::UserId);
    const bool logonState = state == 4 || state == 5 || state == 22;
    if (logonState && (has(wIdentifier) || has(wIdentifierOption))) {
        m_listener.SignOnQuestion(Question::Identifier);
        return;
    }
    if (logonState && (has(wAccountIndex) || has(wAccountNumber) || has(wAccountOption))) {
        m_listener.SignOnQuestion(Question::Account);
        return;
    }
    // The prompt.
    if (!line.isEmpty() && line.back() == '>' && (state == 4 || state == 5)) {
        m_listener.Prompt();
        return;
    }
    // The QEDIT console trap and the automatic replies.
    // The QEDIT trap and the replies look at the whole line, so they run only where
    // the scanner has seen their markers: a long line stays cheap to grow.
    // The scanner has found what the trap's own check looks for ("{ f}", the match
    // text and no "@@CONS"), so the line is not searched again here.
    if (o.m_qeditAllowed && m_qedit.m_qeditActive && !m_qedit.m_qeditMatch.isEmpty() && has(wQeditMessage)
        && has(wQeditMatch) && !has(wConsoleKeyin)) {
        // Trapped whole, when the line closes: a listing line can arrive in pieces.
        m_qeditLinePending = true;
        return;
    }
    const bool registration = forUser && has(wReplyMarker);
    const bool qeditControl = has(wAutoQedit) || has(wQeditDelete)
            || (m_qedit.m_qeditActive && (has(wTerminated) || has(wEof) || has(wNoFiles)));
    // Registrations and QEDIT control statements are short: a longer open line is
    // read for them once, when it closes, so no append makes them reread it.
    if ((registration || qeditControl) && line.size() > kControlLineBound) {
        m_registrationPending = registration;
        m_qeditControlPending = qeditControl;
        return;
    }
    if (registration && ReplyRegistration(line, forUser))
        return;
    if (qeditControl && QeditControlMessage(line))
        return;
    if (o.m_autoReply && (has(wFormat) || has(wParen))) {
        m_replies.Answer(line, true, m_output.lineTextStart(), has(wReplyRun), m_replyKept);
        m_replyKept = line.size();
    }
}

bool LineInterpreter::hostSaysTimeout(const QByteArray &line) const
{
    const qsizetype at = m_scan.first(wTimeout);
    const qsizetype start = m_output.lineTextStart();
    if (at < start || at > start + 1)
        return false;
    return at == start || line[start] == '>';
}

// ---- the QEDIT console trap and the automatic replies

bool LineInterpreter::QeditConsoleMessage(const QByteArray &line)
{
    m_wholeLine += quint64(line.size());
    return m_qedit.ConsoleMessage(line, m_options.m_qeditAllowed != 0);
}

bool LineInterpreter::ReplyRegistration(const QByteArray &line, bool forUser)
{
    m_wholeLine += quint64(line.size());
    return m_replies.Registration(line, forUser, m_options.m_autoReply != 0);
}

bool LineInterpreter::QeditControlMessage(const QByteArray &line)
{
    m_wholeLine += quint64(line.size());
    return m_qedit.ControlMessage(line, m_options.m_qeditAllowed != 0);
}

// ---- run errors

bool LineInterpreter::runErrorsContain(int which, const char *text)
{
    const QByteArray &re = m_runErrors;
    Known &k = m_runErrorsKnown[which];
    if (k.data != re.constData() || k.size != re.size()) {
        k.found = re.contains(text);
        k.data = re.constData();
        k.size = re.size();
    }
    return k.found;
}

void LineInterpreter::appendRunError(const QByteArray &line)
{
    QByteArray &re = m_runErrors;
    bool had[3];
    for (int k = 0; k < 3; ++k)
        had[k] = runErrorsContain(k, kRunErrorKeys[k]);
    re.reserve(re.size() + 1 + line.size());
    re.append(' ');
    re.append(line);
    m_runErrorsIsLine = false;
    // What the text holds now follows from what it held and the line added.
    for (int k = 0; k < 3; ++k)
        m_runErrorsKnown[k] = {re.constData(), re.size(), had[k] || contains(kRunErrorKeyWatch[k])};
}

void LineInterpreter::setRunErrorsToLine()
{
    QByteArray &re = m_runErrors;
    const QByteArray &line = m_lastLineText;
    const qsizetype kept = m_runErrorsKept;
    const bool sameLine = m_runErrorsIndex == m_lastIndex && m_runErrorsGeneration == m_lastGeneration;
    if (m_runErrorsIsLine && sameLine && kept >= 0 && re.constData() == m_runErrorsData && re.size() == m_runErrorsSize
        && kept <= re.size() && line.size() >= kept) {
        // Still the copy of this line, grown or cut since: bring it up to date by what changed.
        re.truncate(kept);
        const qsizetype head = std::min(kept, LineScanner::kHead);
        std::memcpy(re.data(), line.constData(), size_t(head));
        re.append(line.constData() + kept, line.size() - kept);
        m_copied += quint64(head + line.size() - kept);
    } else {
        re = QByteArray(line.constData(), line.size()); // own buffer: the line keeps growing
        m_copied += quint64(line.size());
    }
    m_runErrorsKept = re.size();
    m_runErrorsIsLine = true;
    m_runErrorsIndex = m_lastIndex;
    m_runErrorsGeneration = m_lastGeneration;
    m_runErrorsData = re.constData();
    m_runErrorsSize = re.size();
    for (int k = 0; k < 3; ++k)
        m_runErrorsKnown[k] = {re.constData(), re.size(), contains(kRunErrorKeyWatch[k])};
}

// ---- host clock

bool LineInterpreter::ParseHostClock(QByteArrayView line, qsizetype datePos, qsizetype timePos, qint64 &t)
{
    const qsizetype d = datePos + 6;
    const qsizetype tm = timePos + 6;
    if (datePos < 0 || timePos < 0 || d + 10 > line.size() || tm + 8 > line.size())
        return false;
    const char *date = line.data() + d;  // YYYY-MM-DD
    const char *time = line.data() + tm; // HH:MM:SS
    int yy, month, day, hour, minute, second;
    if (!twoDigits(date + 2, yy) || !twoDigits(date + 5, month) || !twoDigits(date + 8, day) || !twoDigits(time, hour)
        || !twoDigits(time + 3, minute) || !twoDigits(time + 6, second))
        return false;
    const int year = yy > 50 ? 1900 + yy : 2000 + yy;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    // The start of the hour from the system (daylight saving included), remembered:
    // mktime consults the time zone files on every call and clock lines are frequent.
    // Daylight saving changes on the hour, so the minutes and seconds just add.
    static thread_local struct {
        int year = -1, month = -1, day = -1, hour = -1;
        qint64 start = 0;
    } hourCache;
    if (hourCache.year != year || hourCache.month != month || hourCache.day != day || hourCache.hour != hour) {
        struct tm tmv {};
        tmv.tm_year = year - 1900;
        tmv.tm_mon = month - 1;
        tmv.tm_mday = day;
        tmv.tm_hour = hour;
        tmv.tm_isdst = -1;
        const time_t start = mktime(&tmv);
        if (start == time_t(-1))
            return false;
        hourCache = {year, month, day, hour, qint64(start)};
    }
    t = hourCache.start + minute * 60 + second;
    return true;
}

void LineInterpreter::readHostClock()
{
    qint64 t = 0;
    if (ParseHostClock(m_lastLineText, m_hits[wDate], m_hits[wTime], t))
        m_listener.HostClock(t);
}

// ---- markers

qsizetype LineInterpreter::firstCharFrom(int slot, char c, qsizetype from)
{
    const QByteArray &line = m_lastLineText;
    CharMemo &m = m_memo[slot];
    if (m.index != m_lastIndex || m.generation != m_lastGeneration || m.c != c || m.from != from
        || m.scanned > line.size()) {
        m = CharMemo{m_lastIndex, m_lastGeneration, c, from, from, -1};
    }
    if (m.found < 0 && m.scanned < line.size()) {
        m.found = line.indexOf(c, std::max<qsizetype>(m.scanned, 0));
        m.scanned = line.size();
    }
    return m.found;
}

void LineInterpreter::qeditHandOver()
{
    const QByteArray &line = m_lastLineText;
    if (traceEnabled())
        trace("!C found--" + line + "\r\n");
    const qsizetype p = m_hits[wQeditMarker];
    const qsizetype c = firstCharFrom(0, ',', p + 4);
    if (c < 0)
        return;
    HandOver &h = m_handOver;
    h.m_prd = line.mid(p + 3, c - (p + 3));
    h.m_runIds.clear();
    const qsizetype b = firstCharFrom(1, '!', c);
    if (b < 0)
        return;
    Profile::writeMany(
            "qedit.ini",
            {{"qedit", "DBU", line.mid(c + 1, b - c - 1)}, {"qedit", "PRD", h.m_prd}, {"qedit", "IDS", QByteArray()}});
    trace("Clearing Qedit.ini\r\n");
}

void LineInterpreter::collectRunId(qsizetype textStart)
{
    const QByteArray &line = m_lastLineText;
    QByteArray id = line.mid(textStart + 1, 8);
    while (id.endsWith(' '))
        id.chop(1);
    HandOver &h = m_handOver;
    if (traceEnabled())
        trace("Matching Line Found--" + line + " ID:" + id + " IDS:" + h.m_runIds + "\r\n");
    if (h.m_runIds.contains(id + "%"))
        return;
    h.m_runIds += id + "%;";
    m_listener.RunIdCollected();
}

void LineInterpreter::endMarkerCapture(bool lineClosed)
{
    const QByteArray &line = m_lastLineText;
    const qsizetype e = m_hits[wEndMarker];
    const qsizetype last = line.size() - 1;
    qsizetype j = firstCharFrom(2, '!', e + 2);
    if (j < 0 || j > last) {
        // The closing "!" may be in the next read: the name is whole once it or the line's end is here.
        if (!lineClosed) {
            m_endMarkerPending = true;
            return;
        }
        j = last;
    }
    QByteArray name = j > e + 3 ? line.mid(e + 3, j - (e + 3)) : QByteArray();
    const qsizetype comma = name.indexOf(',');
    if (comma >= 0)
        name.truncate(comma);
    m_listener.CaptureEndMarker(name, comma >= 0);
}

void LineInterpreter::pokeSiblingEditor()
{
    // Not waited for here, inside the receive path: an answer of another program comes
    // back through the event loop, and is dropped once the session is gone.
    [](std::weak_ptr<int> life, Listener *listener) -> QCoro::Task<> {
        WindowBus *bus = WindowBus::instance();
        for (const char *title : {"Ravelin Desk", "ravelin", "kerrowlink"}) {
            const bool sent = co_await bus->sendCommand(QString::fromLatin1(title), 1);
            if (sent || life.expired())
                co_return;
        }
        // Said in the session: a message box would stop the receive path here.
        listener->TellUser("Neither Ravelin Desk or kerrowlink Found\r\n");
    }(m_life, &m_listener);
}

} // namespace tolvek
