#include "ActionModel.h"

#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"

namespace tolvek {

namespace {
bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool leftNameChar(char c) { return isAlnum(c) || c == '$' || c == '.' || c == '*' || c == '/'; }
// A cycle number may follow the element: the right edge also takes "-".
bool rightNameChar(char c) { return leftNameChar(c) || c == '-'; }
// The "*" of qualifier*file follows the qualifier's last character. A "*" after
// a blank, a line break or at the very start is a session line's warning marker.
bool followsQualifier(const QByteArray &line, qsizetype star)
{
    if (star <= 0)
        return false;
    const char c = line[star - 1];
    return isAlnum(c) || c == '$';
}
} // namespace

QByteArray ActionModel::PickFileName(const QByteArray &line, bool *found)
{
    const qsizetype marker = line.indexOf("** ");
    qsizetype star = line.indexOf('*', marker < 0 ? 0 : marker + 2);
    while (star >= 0 && !followsQualifier(line, star))
        star = line.indexOf('*', star + 1);
    if (found)
        *found = star >= 0;
    if (star < 0)
        return QByteArray();
    qsizetype start = star;
    while (start > 0 && leftNameChar(line[start - 1]))
        --start;
    qsizetype end = star;
    while (end < line.size() && rightNameChar(line[end]))
        ++end;
    return line.mid(start, end - start);
}

void ActionModel::OnInitDialog()
{
    bool found = false;
    const QByteArray name = PickFileName(m_line, &found);
    if (found)
        m_file = name;
}

void ActionModel::SplitFile(const QByteArray &line, const QByteArray &file, QByteArray &hostFile, QByteArray &member)
{
    hostFile.clear();
    member.clear();
    // 0x0F as the pipeline stores it.
    if (line.contains(kConsoleMark)) {
        // A console message: the name is a message of the console file.
        hostFile = kConsoleFile;
        member = file;
        return;
    }
    const qsizetype p = file.indexOf('.');
    if (p < 0)
        return;
    hostFile = file.left(p);
    member = p == file.size() - 1 ? QByteArray(kNoMember) : file.mid(p + 1);
}

int ActionModel::StartSibling(const QString &program)
{
    // The full path as one argument: blanks in the folder need no quoting.
    return ProgramLauncher::instance()->start(Paths::programDirectory() + program, {}, Paths::programDirectory());
}

bool ActionModel::OnOK()
{
    if (m_file.isEmpty()) {
        UserPort::instance()->messageBox(QString::fromLatin1(kNoFile));
        return false;
    }
    QByteArray hostFile, member;
    SplitFile(m_line, m_file, hostFile, member);
    Profile::writeMany(kSettingsFile, {{kSection, "m_strHostFile", hostFile}, {kSection, "m_strMember", member}});
    const int r = StartSibling(QString::fromLatin1(kProgram));
    const QString failure = ProgramLauncher::failureText(QString::fromLatin1(kProgramShownAs), r);
    if (!failure.isEmpty())
        UserPort::instance()->messageBox(failure);
    return true;
}

} // namespace tolvek
