#pragma once
// The automatic replies' state: the run whose console question is answered for it.
#include <QByteArray>

namespace tolvek {

struct AutoReplies {
    QByteArray m_strReplyRun;
};

} // namespace tolvek
