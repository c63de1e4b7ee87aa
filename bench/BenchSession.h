#pragma once
// A headless session in a private settings folder, for the benchmarks.
#include "app/Application.h"
#include "platform/Options.h"
#include "display/LineStore.h"
#include "display/OutputPipeline.h"
#include "display/SelectionModel.h"
#include "session/Session.h"
#include "PipelineRig.h"

#include <QTemporaryDir>

#include <functional>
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

// The output pipeline alone, without a session or an interpreter (the display path's
// share), set up as a session sets up its own.
struct PipelineFixture : OutputPipeline::Port {
    QTemporaryDir dir;
    std::unique_ptr<Application> app;
    Options options;
    LineStore lines{QByteArray("Line1")};
    SelectionModel selection;
    std::unique_ptr<OutputPipeline> output;
    PipelineFixture()
    {
        qputenv("TOLVEK_CONFIG_DIR", dir.path().toLocal8Bit());
        qputenv("TOLVEK_DATA_DIR", dir.path().toLocal8Bit());
        app = std::make_unique<Application>();
        options.LoadOptions();
        app->m_lineFilters.LoadHighlight();
        output = std::make_unique<OutputPipeline>(lines, options, app->m_lineFilters, *app, selection, *this);
        while (output->m_lastLine < 30) {
            lines.append(" ");
            output->m_lastLine += 1;
        }
        output->m_curCol = 1;
        selection.m_searchLine = output->m_lastLine;
    }
    bool Quitting() const override { return false; }
    bool ModalBusy() const override { return false; }
    void OutputChanged(bool) override {}
    void BeforeLinePrefix() override {}
};

using test::LineWatch;

} // namespace tolvek::bench
