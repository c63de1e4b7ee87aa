#pragma once
// The system clipboard as plain 8-bit text. The GUI installs one on the desktop
// clipboard; without it (headless runs, tests) a clipboard private to the process.
#include <QByteArray>

namespace tolvek {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // False when the clipboard holds no plain text or cannot be read.
    virtual bool text(QByteArray &out) = 0;
    // False when the clipboard cannot be written; callers stay silent about it.
    virtual bool setText(const QByteArray &text) = 0;
    // The primary selection (what was last selected, pasted with the middle button);
    // false where the system has none.
    virtual bool selectionText(QByteArray &out)
    {
        (void)out;
        return false;
    }
    virtual bool setSelectionText(const QByteArray &text)
    {
        (void)text;
        return false;
    }

    static Clipboard *instance();
    static bool isInstalled() { return installed() != nullptr; }
    static void install(Clipboard *clipboard); // not owned; nullptr restores the private one

private:
    static Clipboard *installed();
};

// Holds the text in memory; tests read what was copied and preset what is pasted.
class RecordingClipboard : public Clipboard {
public:
    bool text(QByteArray &out) override;
    bool setText(const QByteArray &text) override;
    bool selectionText(QByteArray &out) override;
    bool setSelectionText(const QByteArray &text) override;

    QByteArray content;
    bool hasText = false;
    bool failWrites = false;
    int writes = 0;
    // The primary selection, kept apart from the clipboard.
    QByteArray selection;
    bool hasSelection = false;
    int selectionWrites = 0;
};

} // namespace tolvek
