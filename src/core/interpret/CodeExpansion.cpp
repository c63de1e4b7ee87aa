/*
 * Turns a code word clicked in host output into explanation text from the codes table. Direct
 * keys, keys without a one-letter A-D prefix, and "%" aliases are looked up first, and a "!"-keyed
 * production note is added. Words made only of digits are read further by length and by fields in
 * the same line: contingency codes, DMR, FC, Err and RB entries, and, for 12 digits, the facility
 * status bits. Entries found this way are joined by CR.
 */
#include "interpret/CodeExpansion.h"

namespace tolvek {

namespace {

// One text for each of the 36 facility status bits, indexed by bit number. Bit 0 is the high bit
// of the first octal digit.
const char *const kFacilityBits[36] = {
        "Request not Accepted",
        "Field error in control statement other than syntax - or maybe hardware conflict",
        "File already assigned or cataloged",
        "The File was previously cataloged",
        "Equipment type not compatible with the assign type",
        "Data bank overflow attempting to aquire buffer space",
        "File name not unique",
        "X option specified; file already in exclusive use",
        "incorrect read key for catalogued file",
        "incorrect write key for catalogued file",
        "Write key that exists in the file directory not specified - file read only",
        "Read key not specified, file in write only mode",
        "Read Key specified when none exists in directory",
        "Write key specified when one exists in directory",
        "An A option specified when file cannot be found in master file directory",
        "Invalid or duplicate reel number",
        "File has been rolled out",
        "Resource not currently available",
        "Open conflict on facilities statement",
        "File assigned exlusively to another run",
        "Find was made but the file is already assigned to another run",
        "File to be decatalogued when no run has the file assigned",
        "Project-id or account number incorrect for private file",
        "Equipment is tape",
        "Read-only file catalogued with R Option",
        "Write-only file catalogued with W Option",
        "Equipment requested is down",
        "File disabled due to Master File Directory problem",
        "File disabled due to previous system failure",
        "File disabled due to roll out and irrecoverable backup",
        "F-Cycle conflict",
        "Quota limits do not allow this request",
        "Security Violation",
        "Reserved for future use",
        "Reserved for future use",
        "Reserved for future use",
};

} // namespace

bool CodeExpander::IsAllDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

QByteArray CodeExpander::FacilityStatusBitText(int bit)
{
    if (bit >= 0 && bit <= 35)
        return QByteArray::number(bit) + ": " + kFacilityBits[bit];
    // An index outside 0..35 gives its number with a notice instead of a table text.
    return QByteArray::number(bit) + " Invalid Facility Inventory Status Bit index";
}

// Reads up to 12 characters as octal digits, three bits each, with bit numbers counting from the
// left. For example, "43" lists bits 0, 4 and 5: '4' sets bit 0, and '3' sets bits 4 and 5.
QByteArray CodeExpander::ExpandFacilityStatus(const QByteArray &word)
{
    QByteArray result("DIDUZ Code expansion:\n");
    int bit = 0;
    const qsizetype n = qMin<qsizetype>(word.size(), 12);
    for (qsizetype i = 0; i < n; ++i) {
        // Each character is an octal digit: weights 4, 2, 1 are three bits, high first.
        int v = word[i] - '0';
        if (v >= 4) {
            result += FacilityStatusBitText(bit) + '\n';
            v -= 4;
        }
        ++bit;
        if (v >= 2) {
            result += FacilityStatusBitText(bit) + '\n';
            v -= 2;
        }
        ++bit;
        if (v == 1)
            result += FacilityStatusBitText(bit) + '\n';
        ++bit;
    }
    return result;
}

// A key missing from the table adds nothing. Found entries are written as "key text", separated by
// CR.
void CodeExpander::appendEntry(QByteArray &result, const QByteArray &key) const
{
    const auto it = m_codes.constFind(key);
    if (it == m_codes.constEnd())
        return;
    if (!result.isEmpty())
        result += '\r';
    result += key + ' ' + it.value();
}

QByteArray CodeExpander::ExpandContingency(const QByteArray &key) const
{
    // Tries the exact key, then with its last two characters replaced by "XX", then its last four
    // by "XXXX". For example, "CT-123456" tries "CT-1234XX" and "CT-12XXXX"; the first hit wins.
    const QByteArray keys[3] = {key, key.left(7) + "XX", key.left(5) + "XXXX"};
    for (const QByteArray &k : keys) {
        const auto it = m_codes.constFind(k);
        if (it != m_codes.constEnd())
            return k + ' ' + it.value();
    }
    return QByteArray();
}

QByteArray CodeExpander::ExpandCode(const QByteArray &wordIn, const QByteArray &line) const
{
    QByteArray word = wordIn.toUpper();
    QByteArray result;

    // Direct entry, or the word without a one-letter A-D prefix.
    auto it = m_codes.constFind(word);
    if (it != m_codes.constEnd()) {
        result = it.value();
    } else if (word.size() > 2 && word[0] >= 'A' && word[0] <= 'D') {
        it = m_codes.constFind(word.mid(1));
        if (it != m_codes.constEnd())
            result = it.value();
    }

    QByteArray name = word;

    // "%" values name another key; follow at most two of them.
    if (result.size() > 1 && result.startsWith('%')) {
        QByteArray ref = result.mid(1);
        result = m_codes.value(ref);
        if (result.size() > 1 && result.startsWith('%')) {
            ref = result.mid(1);
            result = m_codes.value(ref);
        }
        result = ref + ' ' + result;
        name = ref;
    }

    QByteArray production = m_codes.value('!' + name);
    if (production.isEmpty())
        production = m_codes.value('!' + word);
    if (!production.isEmpty())
        result += " (" + production + ')';

    // Only all-digit words with no direct entry go on to the numeric readings below.
    if (!result.isEmpty() || !IsAllDigits(word))
        return result;

    // A five-digit word with a leading zero drops it and is then read as a four-digit code.
    if (word.size() == 5 && word.startsWith('0'))
        word.remove(0, 1);

    // A contingency given in the line itself: " CONTINGENCY= xx yy zz".
    if (!line.startsWith("CONTINGENCY= ")) {
        const qsizetype p = line.indexOf(" CONTINGENCY=");
        // The three two-character fields after the "=" are used in reverse order. " CONTINGENCY=
        // 12 34 56" gives the key "CT-563412".
        if (p >= 0 && line.size() > p + 22)
            appendEntry(result, "CT-" + line.mid(p + 20, 2) + line.mid(p + 17, 2) + line.mid(p + 14, 2));
    }

    // A two-digit part of a contingency shown as CONT / TYPE / CODE fields.
    if (word.size() == 2) {
        const qsizetype pc = line.indexOf(" CONT");
        const qsizetype pt = line.indexOf(" TYPE");
        const qsizetype pd = line.indexOf(" CODE");
        // The two characters six past each field's leading blank form the key, in the order CONT,
        // TYPE, CODE. All three fields must be present and long enough.
        if (pc >= 0 && pt >= 0 && pd >= 0 && line.size() > pc + 7 && line.size() > pd + 7 && line.size() > pt + 7)
            appendEntry(result, "CT-" + line.mid(pc + 6, 2) + line.mid(pt + 6, 2) + line.mid(pd + 6, 2));
    }

    switch (word.size()) {
    case 4:
        appendEntry(result, "DMR-" + word);
        appendEntry(result, word + "FC");
        appendEntry(result, word + "Err");
        return result;
    case 6:
        result += ExpandContingency("CT-" + word);
        // A six-digit word starting "00" also looks up a DMR entry from its last two digits;
        // otherwise it looks up an RB entry from its first two digits.
        if (word.startsWith("00"))
            appendEntry(result, "DMR-00" + word.right(2));
        else
            appendEntry(result, "RB-" + word.left(2));
        return result;
    case 12:
        // Digits 5-6, 1-2 and 3-4 form the contingency key. For example, "123456789012" gives
        // "CT-561234". The same 12 digits are then expanded as facility status bits.
        appendEntry(result, "CT-" + word.mid(4, 2) + word.mid(0, 2) + word.mid(2, 2));
        result += '\r' + ExpandFacilityStatus(word);
        return result;
    default: return result;
    }
}

} // namespace tolvek
