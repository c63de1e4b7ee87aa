#pragma once
// Command ids of the menus, toolbar and accelerators. Other programs name commands
// by these numbers, so they never change; those the automation runs are its own.
#include "automation/AutomationCommands.h"

namespace tolvek::cmd {

// Debug menu
inline constexpr int CheckHostName = 102;
inline constexpr int ListenBlocking = 103;
inline constexpr int Connect = 104;
inline constexpr int AsyncListen = 105;
inline constexpr int CancelAsyncListen = 106;
inline constexpr int ListenThreads = 107;
// View / Tools / Edit
inline constexpr int Trace = 32776; // flips the session's Trace option
inline constexpr int ChooseFont = 32777;
inline constexpr int Options = 32778;
inline constexpr int Reconnect = 32783; // no menu entry: connect again to the last address
inline constexpr int DumpBuffer = 32789;
inline constexpr int FilterHighlight = 32790;
inline constexpr int StoreApplicationSize = 32795;
inline constexpr int ResetStoredSize = 32796;
inline constexpr int MainframeCommand = 32797;
inline constexpr int MacroCommands = 32800;
inline constexpr int FindNext = 32803;
inline constexpr int FindInBuffer = 32804;
inline constexpr int InterruptOutput = 32808;
inline constexpr int StoreSubWindowPositions = 32809;
inline constexpr int SearchCaptures = 32831; // the capture archive's search dialog
// The framework's own
inline constexpr int EditCopy = 57634;
inline constexpr int EditPaste = 57637;
inline constexpr int WindowArrange = 57649;
inline constexpr int WindowCascade = 57650;
inline constexpr int WindowTile = 57651;
inline constexpr int AppAbout = 57664;
inline constexpr int NextPane = 57680;
inline constexpr int PrevPane = 57681;
inline constexpr int ViewToolbar = 59392;
inline constexpr int ViewStatusBar = 59393;

} // namespace tolvek::cmd
