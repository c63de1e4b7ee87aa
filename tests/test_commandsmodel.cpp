// The Mainframe Commands dialog models: the sorted list over the macro table,
// Add / Update / Delete / Execute, saving on OK and undoing everything on Cancel, the
// Add/Amend Command fields and the Macro Parameter prompt.
#include "TestSupport.h"
#include "app/Application.h"
#include "input/CommandsModel.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;

// Each slot builds its own MacroTable and a HostCommandList over it; the dialog edits that table
// in place, so the checks read both dlg.lines() and the table. init and cleanup give every slot a
// new settings object and a newly installed recording port.
class TestCommandsModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void listShowsEveryEntrySorted();
    void lineBreaksShowAsBackslashN();
    void addUpperCasesAndKeepsOneLinePerKey();
    void addCancelledChangesNothing();
    void updateReplacesLineAndKey();
    void updateOntoAnotherKey();
    void actionsNeedASelectedEntry_data();
    void actionsNeedASelectedEntry();
    void deleteRemovesLineAndKey();
    void selectionFollowsItsLine();
    void executeRunsInTheSession();
    void okSavesCancelReloads();
    void cmdFields();
    void macroParmAsksThroughThePort();
    void macroParmUsesTheInstalledDialog();

private:
    // Returns a CmdShower that appends the command it is shown to seen, when seen is given, then
    // writes key and text into it and returns true. The dialog treats true as confirmed. The
    // lambda captures the seen pointer by value, so the list must outlive every call of the
    // shower.
    static HostCommandList::CmdShower answer(const QByteArray &key, const QByteArray &text,
                                             QList<HostCommand> *seen = nullptr)
    {
        return [=](HostCommand &cmd) {
            if (seen)
                seen->append(cmd);
            cmd.m_key = key;
            cmd.m_command = text;
            return true;
        };
    }
    // A shower that leaves the command as it is and returns false. OnAdd and OnUpdate then return
    // false and leave list and table unchanged (see addCancelledChangesNothing and the last update
    // in updateReplacesLineAndKey).
    static bool cancel(HostCommand &) { return false; }

    // Created anew in init and destroyed in cleanup, so each slot's LoadMacros and OnOK work on
    // settings no other slot has touched.
    std::unique_ptr<test::TempSettings> m_settings;
    // Reset and installed in init. promptAnswers feeds the prompts, and prompts records each
    // prompt title the code asks for.
    RecordingUserPort m_port;
};

void TestCommandsModel::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
}

void TestCommandsModel::cleanup()
{
    // Clears the shower installed by macroParmUsesTheInstalledDialog and uninstalls the port, so
    // neither outlives the slot that set it up.
    MacroParameter::setShower({});
    UserPort::install(nullptr);
    m_settings.reset();
}

void TestCommandsModel::listShowsEveryEntrySorted()
{
    // Keys are given in mixed case. The expected order aa, B, CTRL+1, F8 only holds if the
    // comparison ignores case. Each line is key=text, and after OnInitDialog nothing is selected
    // (-1).
    MacroTable table{{"F8", "@FIN"}, {"CTRL+1", "@$*$.FREEM"}, {"aa", "lower"}, {"B", "upper"}};
    HostCommandList dlg(table, nullptr);
    dlg.OnInitDialog();
    // A sorted list box ignores letter case.
    QCOMPARE(dlg.lines(), (QByteArrayList{"aa=lower", "B=upper", "CTRL+1=@$*$.FREEM", "F8=@FIN"}));
    QCOMPARE(dlg.m_selected, -1);
}

void TestCommandsModel::lineBreaksShowAsBackslashN()
{
    MacroTable table;
    // Filled from the new settings, so the table holds whatever LoadMacros supplies by default,
    // including an F8 entry whose text has backslash-n pairs in it.
    LoadMacros(table);
    HostCommandList dlg(table, nullptr);
    dlg.OnInitDialog();
    // The C++ literal "\\n" is a backslash and an n, two bytes, so the line shows the text exactly
    // as stored. indexOf gives -1 when the line is missing, which the QVERIFY below catches.
    dlg.m_selected = dlg.lines().indexOf("F8=@FIN\\n\\n$USERID$/$PASSWORD$\\n");
    QVERIFY(dlg.m_selected >= 0);
    // Amending only the key keeps a text the runner splits into the same lines.
    QList<HostCommand> seen;
    // Only the key is changed. The shower must be shown the stored text unchanged, and after
    // confirming, the value moves from F8 to F12 byte for byte.
    QVERIFY(dlg.OnUpdate([&](HostCommand &cmd) {
        seen.append(cmd);
        cmd.m_key = "F12";
        return true;
    }));
    QCOMPARE(seen[0].m_command, QByteArray("@FIN\\n\\n$USERID$/$PASSWORD$\\n"));
    QVERIFY(!table.contains("F8"));
    QCOMPARE(table.value("F12"), QByteArray("@FIN\\n\\n$USERID$/$PASSWORD$\\n"));
}

void TestCommandsModel::addUpperCasesAndKeepsOneLinePerKey()
{
    MacroTable table{{"F8", "@FIN"}, {"CTRL+1", "@$*$.FREEM"}};
    HostCommandList dlg(table, nullptr);
    dlg.OnInitDialog();
    QList<HostCommand> seen;
    // OnAdd shows an empty command. The typed key "ctrl+b" is stored upper-cased as "CTRL+B",
    // while the text "@ADD [File]" keeps its case.
    QVERIFY(dlg.OnAdd(answer("ctrl+b", "@ADD [File]", &seen)));
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen[0].m_key.isEmpty() && seen[0].m_command.isEmpty()); // shown empty
    QCOMPARE(dlg.lines(), (QByteArrayList{"CTRL+1=@$*$.FREEM", "CTRL+B=@ADD [File]", "F8=@FIN"}));
    QCOMPARE(table.value("CTRL+B"), QByteArray("@ADD [File]"));

    // Adding a key that is there already replaces its line.
    QVERIFY(dlg.OnAdd(answer("F8", "@FIN,T")));
    QCOMPARE(dlg.lines(), (QByteArrayList{"CTRL+1=@$*$.FREEM", "CTRL+B=@ADD [File]", "F8=@FIN,T"}));
    QCOMPARE(table.value("F8"), QByteArray("@FIN,T"));
    // Three entries, not four: re-adding F8 replaced its value and did not add a second F8.
    QCOMPARE(table.size(), 3);
}

void TestCommandsModel::addCancelledChangesNothing()
{
    MacroTable table{{"F8", "@FIN"}};
    HostCommandList dlg(table, nullptr);
    dlg.OnInitDialog();
    // Both a shower returning false and an empty shower leave the list and the table as loaded.
    QVERIFY(!dlg.OnAdd(cancel));
    QVERIFY(!dlg.OnAdd({}));
    QCOMPARE(dlg.lines(), QByteArrayList{"F8=@FIN"});
    QCOMPARE(table, (MacroTable{{"F8", "@FIN"}}));
}

void TestCommandsModel::updateReplacesLineAndKey()
{
    MacroTable table{{"F8", "@FIN"}, {"CTRL+1", "@$*$.FREEM"}};
    HostCommandList dlg(table, nullptr);
    dlg.OnInitDialog();
    dlg.m_selected = 1; // F8=@FIN
    QList<HostCommand> seen;
    // The shower is given the selected entry filled in (F8, @FIN). Returning "f2" renames the
    // entry: F8 leaves the table and F2 is added upper-cased. The text may itself contain '=': the
    // line reads F2=@FIN=now and the table keeps the whole text @FIN=now.
    QVERIFY(dlg.OnUpdate(answer("f2", "@FIN=now", &seen)));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].m_key, QByteArray("F8"));
    QCOMPARE(seen[0].m_command, QByteArray("@FIN"));
    QCOMPARE(dlg.lines(), (QByteArrayList{"CTRL+1=@$*$.FREEM", "F2=@FIN=now"}));
    QCOMPARE(table, (MacroTable{{"F2", "@FIN=now"}, {"CTRL+1", "@$*$.FREEM"}}));

    // Same key, new text; a cancelled update changes nothing.
    dlg.m_selected = 1;
    QVERIFY(dlg.OnUpdate(answer("F2", "x")));
    QCOMPARE(table.value("F2"), QByteArray("x"));
    // Sorted, the list is now CTRL+1, F2, so index 0 is CTRL+1, and the cancelled update leaves it
    // as it was.
    dlg.m_selected = 0;
    QVERIFY(!dlg.OnUpdate(cancel));
    QCOMPARE(dlg.lines(), (QByteArrayList{"CTRL+1=@$*$.FREEM", "F2=x"}));
    QCOMPARE(table.size(), 2);
}

void TestCommandsModel::updateOntoAnotherKey()
{
    MacroTable table{{"F2", "two"}, {"F3", "three"}};
    HostCommandList dlg(table, nullptr);
    dlg.OnInitDialog();
    dlg.m_selected = 0;
    // Renaming F2 onto the existing F3 overwrites F3 and drops F2, leaving one line instead of two
    // F3 entries.
    QVERIFY(dlg.OnUpdate(answer("F3", "new three")));
    QCOMPARE(dlg.lines(), QByteArrayList{"F3=new three"});
    QCOMPARE(table, (MacroTable{{"F3", "new three"}}));
}

void TestCommandsModel::actionsNeedASelectedEntry_data()
{
    // There are three ways a selection can be unusable: no selection, an index past the end of a
    // one-line list, and a line with no '='. In the last row, 0 only flags the case; the test
    // replaces it with the index addLine returns.
    QTest::addColumn<int>("sel");
    QTest::newRow("no selection") << -1;
    QTest::newRow("beyond the list") << 5;
    QTest::newRow("line without =") << 0;
}

void TestCommandsModel::actionsNeedASelectedEntry()
{
    QFETCH(int, sel);
    MacroTable table{{"F2", "two"}};
    HostCommandList dlg(table, nullptr);
    dlg.OnInitDialog();
    // addLine puts a line into the list without adding it to the table, and its index becomes the
    // selection.
    dlg.m_selected = sel == 0 ? dlg.addLine("NO EQUALS SIGN") : sel;
    const QByteArrayList lines = dlg.lines();
    bool asked = false;
    // The shower must not even be called. The lambda returns the assignment, true, so only asked
    // shows whether it ran.
    QVERIFY(!dlg.OnUpdate([&](HostCommand &) { return asked = true; }));
    QVERIFY(!asked);
    QVERIFY(!dlg.OnDelete());
    QVERIFY(!dlg.OnExecute());
    QCOMPARE(dlg.lines(), lines);
    QCOMPARE(table, (MacroTable{{"F2", "two"}}));
}

// The list sorts to F2, F3, so selection 1 deletes F3. Afterwards the selection drops back to -1.
void TestCommandsModel::deleteRemovesLineAndKey()
{
    MacroTable table{{"F2", "two"}, {"F3", "three"}};
    HostCommandList dlg(table, nullptr);
    dlg.OnInitDialog();
    dlg.m_selected = 1;
    QVERIFY(dlg.OnDelete());
    QCOMPARE(dlg.lines(), QByteArrayList{"F2=two"});
    QCOMPARE(table, (MacroTable{{"F2", "two"}}));
    QCOMPARE(dlg.m_selected, -1);
}

void TestCommandsModel::selectionFollowsItsLine()
{
    MacroTable table{{"F2", "two"}, {"F3", "three"}};
    HostCommandList dlg(table, nullptr);
    dlg.OnInitDialog();
    // F3 is selected at index 1. Adding CTRL+1 sorts in front of it and moves F3 to index 2, and
    // adding F9 sorts after it. selectedLine must name F3 both times, so the selection follows the
    // line, not the number.
    dlg.m_selected = 1;
    QVERIFY(dlg.OnAdd(answer("CTRL+1", "one")));
    QCOMPARE(dlg.selectedLine(), QByteArray("F3=three"));
    QVERIFY(dlg.OnAdd(answer("F9", "nine")));
    QCOMPARE(dlg.selectedLine(), QByteArray("F3=three"));
}

void TestCommandsModel::executeRunsInTheSession()
{
    Application app;
    Session view(app);
    SessionTestAccess::options(view).m_filterOn = 0;
    view.OnInitialUpdate();
    // The text carries a [Run] parameter, so OnExecute asks through the port with the title "Run".
    // The answer NIGHTLY replaces [Run], and the session's last line ends with @START NIGHTLY.
    MacroTable table{{"F2", "x >@START [Run]"}};
    HostCommandList dlg(table, &view);
    dlg.OnInitDialog();
    dlg.m_selected = 0;
    QVERIFY(dlg.canExecute());
    m_port.promptAnswers = {"NIGHTLY"};
    QVERIFY(dlg.OnExecute());
    QCOMPARE(m_port.prompts, QStringList{"Run"});
    // Typed without a line end (the session is not connected; the echo shows it).
    const QByteArray current = view.lines().at(view.lastLine());
    QVERIFY2(current.endsWith("@START NIGHTLY"), current.constData());

    // Without a session Execute has nowhere to run: it is greyed, does nothing and the dialog stays.
    HostCommandList none(table, nullptr);
    none.OnInitDialog();
    none.m_selected = 0;
    QVERIFY(!none.canExecute());
    QVERIFY(!none.OnExecute());
    QCOMPARE(QByteArray(HostCommandList::kNoSessionTip), QByteArray("Open a session window to run a command in it"));

    // Nor once the session closed under the open dialog.
    auto gone = std::make_unique<Session>(app);
    HostCommandList closed(table, gone.get());
    closed.OnInitDialog();
    closed.m_selected = 0;
    QVERIFY(closed.canExecute());
    gone.reset();
    QVERIFY(!closed.canExecute());
    QVERIFY(!closed.OnExecute());
    // The prompt list still holds only the first "Run", so neither refused Execute asked for its
    // parameter.
    QCOMPARE(m_port.prompts, QStringList{"Run"});
}

void TestCommandsModel::okSavesCancelReloads()
{
    MacroTable table;
    // The first dialog deletes CTRL+1, adds F2 and confirms. OnOK writes the table to settings,
    // and the block's end destroys the dialog.
    LoadMacros(table);
    {
        HostCommandList dlg(table, nullptr);
        dlg.OnInitDialog();
        dlg.m_selected = dlg.lines().indexOf("CTRL+1=@$*$.FREEM");
        QVERIFY(dlg.OnDelete());
        QVERIFY(dlg.OnAdd(answer("F2", "@ED")));
        dlg.OnOK();
    }
    // A second load from the same settings, as on the next start, shows the delete and the add.
    // The count of 12 is what remains after both changes.
    MacroTable restarted;
    LoadMacros(restarted);
    QVERIFY(!restarted.contains("CTRL+1"));
    QCOMPARE(restarted.value("F2"), QByteArray("@ED"));
    QCOMPARE(restarted.size(), 12);

    {
        // This dialog makes an edit, a delete, an add and a rename, then cancels. Every one of
        // them must be undone in restarted, and nothing may reach the settings.
        HostCommandList dlg(restarted, nullptr);
        dlg.OnInitDialog();
        dlg.m_selected = dlg.lines().indexOf("F2=@ED");
        QVERIFY(dlg.OnUpdate(answer("F2", "@ED,U")));
        dlg.m_selected = dlg.lines().indexOf("F6=@@CONS MB01EP MODE ?");
        QVERIFY(dlg.OnDelete());
        QVERIFY(dlg.OnAdd(answer("F4", "new")));
        dlg.m_selected = dlg.lines().indexOf("F8=@FIN\\n\\n$USERID$/$PASSWORD$\\n");
        QVERIFY(dlg.OnUpdate(answer("F11", "@FIN\\n\\n$USERID$/$PASSWORD$\\n"))); // a rename
        dlg.OnCancel();
    }
    // Everything the dialog did goes: edits, deletions, additions and renames.
    QCOMPARE(restarted.value("F2"), QByteArray("@ED"));
    QCOMPARE(restarted.value("F6"), QByteArray("@@CONS MB01EP MODE ?"));
    QVERIFY(!restarted.contains("F4"));
    QVERIFY(!restarted.contains("F11"));
    QVERIFY(restarted.contains("F8"));
    // A fresh load from settings confirms that Cancel wrote nothing: F4 is not there.
    MacroTable fromFile;
    LoadMacros(fromFile);
    QVERIFY(!fromFile.contains("F4"));
}

void TestCommandsModel::cmdFields()
{
    // These are the exact keystrokes the Add/Amend Command dialog offers, in this order: 13 CTRL
    // letters, 8 function keys and CTRL+1 to CTRL+9, 30 in all.
    QCOMPARE(HostCommand::keystrokeChoices(),
             (QByteArrayList{"CTRL+B", "CTRL+D", "CTRL+E", "CTRL+F", "CTRL+G", "CTRL+H", "CTRL+I", "CTRL+J",
                             "CTRL+K", "CTRL+L", "CTRL+M", "CTRL+Q", "CTRL+R", "F2",     "F4",     "F6",
                             "F7",     "F8",     "F9",     "F11",    "F12",    "CTRL+1", "CTRL+2", "CTRL+3",
                             "CTRL+4", "CTRL+5", "CTRL+6", "CTRL+7", "CTRL+8", "CTRL+9"}));
    // The help texts and the three dialog titles are compared byte for byte, spacing included.
    QCOMPARE(QByteArray(HostCommand::kKeystrokeHelp), QByteArray("ie. CTRL+B ,  F6 etc."));
    QCOMPARE(QByteArray(HostCommand::kCommandHelp),
             QByteArray("Include \\n for enter key and [XXX] for parameter $USERID$ or $PASSWORD$  or $0Xnn$ for hex"));
    QCOMPARE(QByteArray(HostCommand::kTitle), QByteArray("Add/Amend Command"));
    QCOMPARE(QByteArray(HostCommandList::kTitle), QByteArray("Mainframe Commands"));
    QCOMPARE(QByteArray(MacroParameter::kTitle), QByteArray("Macro Parameter"));
}

void TestCommandsModel::macroParmAsksThroughThePort()
{
    // With no shower installed, ask() prompts through the installed port, using m_prompt as the
    // title. QCoro::waitFor runs the coroutine to its end.
    MacroParameter parm;
    parm.m_prompt = "File";
    m_port.promptAnswers = {QStringLiteral("Q*F.\xe9")};
    QVERIFY(QCoro::waitFor(parm.ask()));
    QCOMPARE(m_port.prompts, QStringList{"File"});
    // The answer's U+00E9 comes back as the single byte 0xE9, so m_value holds the answer in
    // Latin-1.
    QCOMPARE(parm.m_value, QByteArray("Q*F.\xe9"));
    // A null answer makes ask() return false.
    m_port.promptAnswers = {QString()};
    QVERIFY(!QCoro::waitFor(parm.ask()));
}

void TestCommandsModel::macroParmUsesTheInstalledDialog()
{
    QByteArrayList shown;
    // The installed shower takes the place of the port prompt. It records the prompt, sets the
    // value and reports the answer through the callback.
    MacroParameter::setShower([&](MacroParameter &p, MacroParameter::Answered answered) {
        shown.append(p.m_prompt);
        p.m_value = "V";
        answered(true);
    });
    // FillMacroParameters finds [A], asks once with the prompt A and puts the value in place of
    // the bracketed name. An empty optional would mean cancelled, which value_or makes visible in
    // the failure output.
    const std::optional<QByteArray> text = QCoro::waitFor(FillMacroParameters("@ASG [A]"));
    QCOMPARE(text.value_or("<cancelled>"), QByteArray("@ASG V"));
    QCOMPARE(shown, QByteArrayList{"A"});
    QVERIFY(m_port.prompts.isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandsModel)
#include "test_commandsmodel.moc"
