#pragma once
// The scripted test host on a thread of its own, so its pace and echo do not wait for
// the session's event loop; and the percentile of a latency sample.
#include "TestHost.h"

#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvek::bench {

class HostThread : public QThread {
public:
    explicit HostThread(const testhost::HostScript &s) : script(s) {}
    testhost::HostScript script;
    quint16 port = 0;
    QSemaphore ready;
    void run() override
    {
        testhost::TestHost host(script);
        host.listen();
        port = host.serverPort();
        ready.release();
        exec();
    }
};

// The p-th percentile (0..1, nearest rank) of microsecond samples, sorted, in ms.
inline double percentile(const std::vector<qint64> &sortedUs, double p)
{
    if (sortedUs.empty())
        return 0;
    const size_t rank = size_t(std::ceil(p * double(sortedUs.size())));
    return double(sortedUs[std::clamp<size_t>(rank, 1, sortedUs.size()) - 1]) / 1000.0;
}

} // namespace tolvek::bench
