// Reads or writes one settings value from the command line, the way another
// program sharing the files would:
//   tolvek-profile get FILE SECTION KEY [DEFAULT]
//   tolvek-profile set FILE SECTION KEY VALUE
//   tolvek-profile set-many FILE SECTION PREFIX N   (keys PREFIX1..PREFIXN, one write each)
#include "platform/Profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    using tolvek::Profile;
    if (argc >= 5 && std::strcmp(argv[1], "get") == 0) {
        QByteArray v = Profile::getString(argv[2], argv[3], argv[4], argc > 5 ? argv[5] : "");
        std::printf("%s\n", v.constData());
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "set") == 0)
        return Profile::writeString(argv[2], argv[3], argv[4], argv[5]) ? 0 : 1;
    if (argc == 6 && std::strcmp(argv[1], "set-many") == 0) {
        const int n = std::atoi(argv[5]);
        for (int i = 1; i <= n; ++i) {
            const QByteArray key = QByteArray(argv[4]) + QByteArray::number(i);
            if (!Profile::writeString(argv[2], argv[3], key, key))
                return 1;
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: tolvek-profile get FILE SECTION KEY [DEFAULT] | set FILE SECTION KEY VALUE\n"
                 "       tolvek-profile set-many FILE SECTION PREFIX N\n");
    return 2;
}
