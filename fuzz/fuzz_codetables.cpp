// The site code dictionary loader (run list and COBOL tables) and the code expansion
// over what it loaded. Input: a selector byte, the table text, then NUL-separated
// words and the line they were seen in.
#include "FuzzSupport.h"
#include "interpret/CodeTables.h"
#include "interpret/CodeExpansion.h"

#include <QBuffer>

using namespace tolvek;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::privateFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t which = in.byte();
    QByteArray table = in.field();
    CodeMap codes;
    QBuffer file(&table);
    file.open(QIODevice::ReadOnly);
    if (which & 1)
        CodeTables::ReadRunList(codes, file);
    else
        CodeTables::ReadCobolTable(codes, file);
    if (which & 2)
        CodeTables::AddCodeLine(codes, table);
    (void)CodeTables::ExpandPathTemplate(table.left(200), "c:\\site\\", "NAME.X", "<loc>");
    (void)CodeTables::FolderOf(table.left(200));

    const CodeExpander expander(codes);
    const QByteArray line = in.field();
    while (!in.empty()) {
        const QByteArray word = in.field();
        (void)expander.ExpandCode(word, line);
        (void)expander.ExpandContingency(word);
        (void)CodeExpander::ExpandFacilityStatus(word);
    }
    // Every loaded key explains itself.
    int n = 0;
    for (auto it = codes.cbegin(); it != codes.cend() && n < 50; ++it, ++n)
        (void)expander.ExpandCode(it.key(), line);
    return 0;
}
