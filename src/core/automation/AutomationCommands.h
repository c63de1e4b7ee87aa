#pragma once
// Command ids the automation runs or sends to a main window. They are the menu
// commands' numbers, which other programs also send over the window bus, so they
// never change.
namespace tolvek::cmd {

inline constexpr int AddCommand = 32779;    // send the configured "@ADD" statement
inline constexpr int GetDefault = 32780;    // send an HTTP GET (diagnostics)
inline constexpr int StartNextStep = 32784; // no menu entry: the batch step, batch timer in 1500 ms
inline constexpr int OutputSummary = 32792;
inline constexpr int FinishedTesting = 32794;
inline constexpr int CommandWindow = 32798;
// The framework's own
inline constexpr int FileNew = 57600;
inline constexpr int FileClose = 57602;
inline constexpr int WindowNew = 57648;
inline constexpr int AppExit = 57665;

} // namespace tolvek::cmd
