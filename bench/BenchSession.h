#pragma once
// A headless session in a private settings folder, for the benchmarks.
#include "app/CTolvekApp.h"
#include "session/CTolvekView.h"

#include <QTemporaryDir>

#include <memory>

namespace tolvek::bench {

struct SessionFixture {
    QTemporaryDir dir;
    std::unique_ptr<CTolvekApp> app;
    std::unique_ptr<CTolvekView> view;
    SessionFixture()
    {
        qputenv("TOLVEK_CONFIG_DIR", dir.path().toLocal8Bit());
        qputenv("TOLVEK_DATA_DIR", dir.path().toLocal8Bit());
        app = std::make_unique<CTolvekApp>();
        view = std::make_unique<CTolvekView>(*app);
        view->OnInitialUpdate();
    }
};

} // namespace tolvek::bench
