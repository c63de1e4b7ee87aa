#pragma once
// Turns a code word seen in a host line (run and production names, error and DMR
// codes, contingency codes, facility status words) into explanatory text for
// tooltips and message displays. Everything but the facility status decoding
// comes from the site code dictionary.
#include <QByteArray>
#include <QHash>

namespace tolvek {

class CodeExpander {
public:
    explicit CodeExpander(const QHash<QByteArray, QByteArray> &codes) : m_codes(codes) {}

    // Entries are separated by "\r"; the facility status part uses "\n".
    // Empty when nothing is known about the word.
    QByteArray ExpandCode(const QByteArray &word, const QByteArray &line) const;
    // key is "CT-" followed by six digits; falls back to the "XX" and "XXXX" groups.
    QByteArray ExpandContingency(const QByteArray &key) const;

    // word is twelve octal digits, bit 0 being the most significant bit.
    static QByteArray ExpandFacilityStatus(const QByteArray &word);
    static QByteArray FacilityStatusBitText(int bit);
    static bool IsAllDigits(const QByteArray &text);

private:
    void appendEntry(QByteArray &result, const QByteArray &key) const;

    const QHash<QByteArray, QByteArray> &m_codes;
};

} // namespace tolvek
