#pragma once
// A headless session in a private settings folder, for the benchmarks.
#include "app/Application.h"
#include "session/Session.h"

#include <QTemporaryDir>

#include <memory>

namespace tolvek::bench {

struct SessionFixture {
    QTemporaryDir dir;
    std::unique_ptr<Application> app;
    std::unique_ptr<Session> view;
    SessionFixture()
    {
        qputenv("TOLVEK_CONFIG_DIR", dir.path().toLocal8Bit());
        qputenv("TOLVEK_DATA_DIR", dir.path().toLocal8Bit());
        app = std::make_unique<Application>();
        view = std::make_unique<Session>(*app);
        view->OnInitialUpdate();
    }
};

} // namespace tolvek::bench
