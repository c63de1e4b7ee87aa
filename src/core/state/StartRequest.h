#pragma once
// What this run was asked to do: the command line's or the Conmon Logon dialog's
// request, read by the sessions as they start and log on.
#include <QByteArray>
#include <QList>

namespace tolvek {

class StartRequest {
public:
    // The start argument and how to read it: 0 none, 1 "ADD"/"TQ:" text for the
    // first session, 2 a logon "CONuser/password".
    QByteArray m_startArg;
    int m_startMode = 0;
    QByteArray m_userPrefix; // "ID" prefix of the run names the operator follows
    QByteArray m_backInTime; // the console history asked for at CONMON start
    bool m_progView = true;
    bool m_testQueue = false;
    bool m_conmonMode = false;
    int m_extraSessions = 0;
    // The console monitor's systems: the first may be skipped, the others joined.
    bool m_skipLogon1 = false;
    bool m_logonSystem2 = false, m_logonSystem3 = false, m_logonSystem4 = false, m_logonSystem5 = false;
    // A logon taken from the command line (the password only in memory).
    QByteArray m_logonNewPassword, m_logonPassword, m_logonUser;
    // Plain arguments the command line left for the framework (document names).
    QList<QByteArray> m_plainArgs;
};

} // namespace tolvek
