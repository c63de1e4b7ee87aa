/*
 * Builds the test host's script values and the console text it sends. ConsoleEntry factories fill
 * in line or clock entries, HostClock yields system time or a set time, and the console functions
 * lay run ids, names and events into fixed columns with blank padding. streamLine and the
 * findStreamLine-based readers share the stream constants, so a number or stamp written by one can
 * be found by the other even inside longer text. The HostScript factories start from the defaults
 * and override fields; demo assembles history, CONMON entries, replies and QEDIT messages from the
 * console formatters.
 */
#include "HostScript.h"

#include <chrono>

namespace tolvek::testhost {

ConsoleEntry ConsoleEntry::line(const QByteArray &text, int delayMs, const QDateTime &time)
{
    ConsoleEntry e;
    e.kind = Text;
    e.text = text;
    e.delayMs = delayMs;
    e.time = time;
    return e;
}

ConsoleEntry ConsoleEntry::clockLine(int delayMs, const QDateTime &time)
{
    ConsoleEntry e;
    e.kind = Clock;
    e.delayMs = delayMs;
    e.time = time;
    return e;
}

// Restarting m_elapsed here makes a running clock count from this call, so now() returns base plus
// the milliseconds since set.
void HostClock::set(const QDateTime &base, bool runs)
{
    m_base = base;
    m_runs = runs;
    m_elapsed.start();
}

QDateTime HostClock::now() const
{
    // An invalid base means system time whatever m_runs says.
    if (!m_base.isValid())
        return QDateTime::currentDateTime();
    return m_runs ? m_base.addMSecs(m_elapsed.elapsed()) : m_base;
}

namespace console {

namespace {
// Cuts to width, then pads with blanks: at width 6, "PAYROLL" becomes "PAYROL" and "AB" becomes
// "AB    ", so the columns after it stay fixed.
QByteArray field(const QByteArray &text, int width) { return text.left(width).leftJustified(width, ' '); }
} // namespace

// 6 + 5 + 6 + 1 = 18 characters come before the event, so the event always starts in column 18.
QByteArray runLine(const QByteArray &runId, const QByteArray &name, const QByteArray &event)
{
    // 0-5 run id, 6 blank, 7-10 message number field, 11-16 name, 17 blank, 18.. event
    return field(runId, 6) + "     " + field(name, 6) + ' ' + event;
}

QByteArray start(const QByteArray &runId, const QByteArray &name) { return runLine(runId, name, "START"); }
// The event is appended as is, so the two trailing blanks stay in the line.
QByteArray fin(const QByteArray &runId, const QByteArray &name) { return runLine(runId, name, "FIN  "); }
QByteArray abortFin(const QByteArray &runId, const QByteArray &name) { return runLine(runId, name, "ABORT FIN"); }
QByteArray errorFin(const QByteArray &runId, const QByteArray &name) { return runLine(runId, name, "ERROR FIN"); }
QByteArray facErrorFin(const QByteArray &runId, const QByteArray &name)
{
    return runLine(runId, name, "FAC ERROR FIN");
}

QByteArray question(const QByteArray &runId, char messageNumber, const QByteArray &name, const QByteArray &text)
{
    // Same grid as runLine: blank in column 6, the digit in column 7, three blanks, name from
    // column 11, text from column 18.
    return field(runId, 6) + ' ' + messageNumber + "   " + field(name, 6) + ' ' + text;
}

QByteArray userMessage(const QByteArray &runId, const QByteArray &userPrefix, const QByteArray &text)
{
    // The five blanks fill columns 6-10, so "*MSG" starts in column 11 where a run name would.
    return field(runId, 6) + "     *MSG TO " + userPrefix + ' ' + text;
}

QByteArray clockLine(const QDateTime &t)
{
    return "DATE: " + t.toString(QStringLiteral("yyyy-MM-dd")).toLatin1()
            + " TIME: " + t.toString(QStringLiteral("HH:mm:ss")).toLatin1();
}

QByteArray qeditLine(const QeditMessage &message)
{
    // rightJustified with truncation keeps exactly five characters: 101 becomes "00101", while
    // 123456 is cut to "12345".
    return "\x0f CONSOL  " + QByteArray::number(message.number).rightJustified(5, '0', true) + ' ' + message.word + ' '
            + message.text;
}

QByteArray abnormalPrompt(AbnormalPrompt kind)
{
    switch (kind) {
    case AbnormalPrompt::Kxr: return QByteArray("$KXR\x1b \x11..");
    case AbnormalPrompt::AutoRecovery: return QByteArray("Do you want auto recovery? (Y/N)");
    case AbnormalPrompt::RsEscape: return QByteArray("\x1e\x1b");
    case AbnormalPrompt::Redirected: return QByteArray("RE-DIRECTED VIA SQ KEYIN");
    }
    // Reached only for a value outside the four named kinds; it yields an empty prompt.
    return {};
}

QByteArray sampleBlock(qsizetype approxBytes)
{
    // Generates lines until the size reaches approxBytes, so the block overshoots by at most one
    // line and its CR LF, which the extra 256 reserved bytes cover. A size of zero or less returns
    // an empty block. i % 12 chooses the line shape, names repeat every 8 lines, and run ids run
    // from R10000.
    static const char *const names[] = {"PAYROL", "LEDGER", "INVUPD", "BKPDSK", "CUSTRP", "ORDENT", "NIGHTB", "STATRN"};
    const QDateTime base(QDate(2011, 3, 4), QTime(5, 0, 0));
    QByteArray out;
    out.reserve(approxBytes + 256);
    for (int i = 0; out.size() < approxBytes; ++i) {
        const QByteArray id = "R" + QByteArray::number(10000 + i % 90000);
        const QByteArray name = names[i % 8];
        QByteArray line;
        switch (i % 12) {
        // Clock lines advance one second per line index from the fixed base, so the output is the
        // same on every call.
        case 0: line = clockLine(base.addSecs(i)); break;
        case 1: line = start(id, name); break;
        case 2: line = id + "     " + name + " PROCESSING RECORDS FROM FILE QV*MASTER.DATA(1) CYCLE 00041"; break;
        case 3: line = id + "     " + name + " THREAD STARTED"; break;
        case 4: line = fin(id, name); break;
        case 5: line = "SYS    OPERATOR LOG: DISK PACK DK0012 USAGE 74 PERCENT OF 128000 TRACKS"; break;
        case 6: line = question(id, char('0' + i % 10), name, "ENTER FORMAT (Y/N)"); break;
        case 7: line = errorFin(id, name); break;
        case 8: line = id + "     " + name + " END OF PROCESS"; break;
        // Dropping the R lets the star take its place, keeping the id five digits wide.
        case 9: line = "*" + id.mid(1) + "   FAC STATUS 000000000000 ON FILE QV*WORK."; break;
        case 10: line = abortFin(id, name); break;
        default: line = id + "     " + name + " IO ERROR ON DEVICE TP03 STATUS 012 - RETRY"; break;
        }
        out += line + "\r\n";
    }
    return out;
}

namespace {
constexpr char kStreamHead[] = "STREAM ";
constexpr char kStreamTail[] = " STEADY CONSOLE OUTPUT";
constexpr int kStreamDigits = 6; // at least: a long stream's numbers grow wider
constexpr int kStreamMaxDigits = 9;

// Where the stream line in `text` starts its number, and its stamp (-1: none); -1 if no whole line.
qsizetype findStreamLine(QByteArrayView text, qint64 *stamp)
{
    // Each occurrence of the head is tried in turn, with the search resuming one byte past it. A
    // candidate needs 6 to 9 digits not followed by another digit, an optional " T=" with at least
    // one digit, and then the tail. For "~ STREAM 000042 T=17 STEADY CONSOLE OUTPUT" it returns
    // the index of the first 0 and a stamp of 17. Text that stops before the tail gives -1.
    for (qsizetype from = 0;;) {
        const qsizetype head = text.indexOf(QByteArrayView(kStreamHead), from);
        if (head < 0)
            return -1;
        from = head + 1;
        const qsizetype digits = head + qsizetype(sizeof kStreamHead) - 1;
        qsizetype i = digits;
        while (i < text.size() && i - digits < kStreamMaxDigits && text[i] >= '0' && text[i] <= '9')
            ++i;
        // A tenth digit rejects the candidate, so a longer digit run is never read as a shorter
        // number.
        if (i - digits < kStreamDigits || (i < text.size() && text[i] >= '0' && text[i] <= '9'))
            continue;
        qint64 t = -1;
        if (text.sliced(i).startsWith(" T=")) {
            qsizetype j = i + 3;
            t = 0;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9')
                t = t * 10 + (text[j++] - '0');
            if (j == i + 3)
                continue;
            i = j;
        }
        if (!text.sliced(i).startsWith(QByteArrayView(kStreamTail)))
            continue;
        if (stamp)
            *stamp = t;
        return digits;
    }
}
} // namespace

QByteArray streamLine(int number, bool stamped)
{
    // Widths above six digits are not truncated: 1234567 is written in full, and the reader
    // accepts up to nine digits.
    QByteArray line = kStreamHead + QByteArray::number(number).rightJustified(kStreamDigits, '0');
    if (stamped)
        line += " T=" + QByteArray::number(monotonicUs());
    return line + kStreamTail;
}

int streamNumber(QByteArrayView text)
{
    const qsizetype at = findStreamLine(text, nullptr);
    if (at < 0)
        return -1;
    qsizetype end = at;
    // Rescans the digits from the returned offset. At most nine digits are present, so the value
    // fits in an int.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return text.sliced(at, end - at).toByteArray().toInt();
}

qint64 streamStamp(QByteArrayView text)
{
    qint64 t = -1;
    // An unstamped line is still found, but t stays -1.
    return findStreamLine(text, &t) < 0 ? -1 : t;
}

qint64 monotonicUs()
{
    using namespace std::chrono;
    // steady_clock is monotonic, so stamps taken by different threads can be subtracted from each
    // other.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace console

HostScript HostScript::standard() { return HostScript(); }

HostScript HostScript::nonEchoing()
{
    HostScript script;
    script.echo = false;
    // An empty negotiation sends no offer to echo at all.
    script.negotiation.clear();
    script.logonReplyDelayMs = 20;
    return script;
}

HostScript HostScript::demo(const QByteArray &userPrefix, int paceMs)
{
    using namespace console;
    HostScript s;
    s.conmonPaceMs = paceMs;
    s.conmonRepeat = true;
    s.replies = {
            {"@ADD", {"ADD COMPLETE"}, true},
            {"@ASG", {"READY  FACILITY WARNING 000000000000"}, true},
            {"@COPY", {"FURPUR 32R1 RLIB70R1 S74R3 03/04/11 05:06:07", "1 ELEMENT COPIED"}, true},
            {"@@CONS", {"KEYIN ACCEPTED"}, true},
    };
    s.unknownReply = {"*ERROR: STATEMENT NOT RECOGNISED IN THIS DEMO"};

    // Console history: the last hour before the host starts, one entry every five minutes.
    const QDateTime now = QDateTime::currentDateTime();
    // The entries run from i = 12 down to 1, which is 60 down to 5 minutes before now, oldest
    // first. A clock line precedes i = 12, 8 and 4. Odd i logs START and even i logs FIN.
    for (int i = 12; i >= 1; --i) {
        const QDateTime t = now.addSecs(-i * 300);
        const QByteArray id = "H" + QByteArray::number(10000 + i);
        if (i % 4 == 0)
            s.history.append(ConsoleEntry::clockLine(0, t));
        s.history.append(ConsoleEntry::line(i % 2 ? start(id, "NIGHTB") : fin(id, "NIGHTB"), 0, t));
    }

    const QList<QByteArray> stream = {
            start("R10001", "PAYROL"),
            "R10001     PAYROL PROCESSING 1200 RECORDS",
            start("R10002", "LEDGER"),
            "SYS    OPERATOR LOG: DISK PACK DK0012 USAGE 74 PERCENT",
            fin("R10001", "PAYROL"),
            question("R10002", '4', "LEDGER", "ENTER FORMAT (Y/N)"),
            userMessage("R10002", userPrefix, "!S%\\LEDGER.TXT!"),
            "R10002     LEDGER PRINTING SUMMARY",
            userMessage("R10002", userPrefix, "!E%\\LEDGER.TXT!"),
            errorFin("R10002", "LEDGER"),
            start("R10003", "INVUPD"),
            "R10003     INVUPD IO ERROR ON DEVICE TP03 STATUS 012",
            abortFin("R10003", "INVUPD"),
            start("R10004", "BKPDSK"),
            "R10004     BKPDSK COPYING DK0012 TO TP05",
            fin("R10004", "BKPDSK"),
    };
    // What "@QEDIT CONSOL" typed by hand lists.
    s.qeditMessages = {
            {101, "TRP*K0101", "PAYROL DISK DK0012 OFFLINE"},
            {102, "OPR*K0102", "TAPE TP03 MOUNTED"},
            {103, "TRP*K0103", "LEDGER NEEDS OPERATOR"},
    };
    // With no arguments the clock entry takes conmonPaceMs and has an invalid time, so the host
    // clock stamps it when it is sent.
    s.conmon.append(ConsoleEntry::clockLine());
    for (const QByteArray &line : stream)
        s.conmon.append(ConsoleEntry::line(line));
    return s;
}

} // namespace tolvek::testhost
