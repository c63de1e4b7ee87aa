#pragma once
// Command ids of the menus, toolbar and accelerators. Other programs and the
// session automation name commands by these numbers, so they never change.
namespace tolvek::cmd {

enum : int {
    // Debug menu
    CheckHostName = 102,
    ListenBlocking = 103,
    Connect = 104,
    AsyncListen = 105,
    CancelAsyncListen = 106,
    ListenThreads = 107,
    // View / Tools / Edit
    Trace = 32776,             // flips the session's Trace option
    ChooseFont = 32777,
    Options = 32778,
    Reconnect = 32783,         // no menu entry: connect again to the last address
    StartNextStep = 32784,     // no menu entry: state 4, batch timer in 1500 ms
    DumpBuffer = 32789,
    FilterHighlight = 32790,
    OutputSummary = 32792,
    FinishedTesting = 32794,
    StoreApplicationSize = 32795,
    ResetStoredSize = 32796,
    MainframeCommand = 32797,
    CommandWindow = 32798,
    MacroCommands = 32800,
    FindNext = 32803,
    FindInBuffer = 32804,
    InterruptOutput = 32808,
    StoreSubWindowPositions = 32809,
    // The framework's own
    FileNew = 57600,
    FileClose = 57602,
    EditCopy = 57634,
    EditPaste = 57637,
    WindowNew = 57648,
    WindowArrange = 57649,
    WindowCascade = 57650,
    WindowTile = 57651,
    AppAbout = 57664,
    AppExit = 57665,
    NextPane = 57680,
    PrevPane = 57681,
    ViewToolbar = 59392,
    ViewStatusBar = 59393,
};

} // namespace tolvek::cmd
