#pragma once
// A session's document: the scrollback buffer.
#include "display/LineStore.h"

namespace tolvek {

class CTolvekDoc {
public:
    CTolvekDoc() : m_lines(QByteArray("Line1")) {}
    LineStore m_lines;
};

} // namespace tolvek
