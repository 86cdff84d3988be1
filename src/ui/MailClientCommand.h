#pragma once

#include <QString>
#include <QStringList>

// What the text of the "Email Client" field starts, read the way a Linux user
// writes it, in this order:
//
//  1. the path of an existing file, written with a "/" ("~/" expands to the
//     home folder; a bare name is never taken for a file in the current folder):
//     an executable is started as it is, without arguments; a desktop entry
//     file (*.desktop) is launched as its entry; any other file goes to the
//     desktop's handler for it;
//  2. a desktop entry id ("org.mozilla.Thunderbird.desktop"), looked up in
//     the applications folders of XDG_DATA_HOME and XDG_DATA_DIRS;
//  3. a command: the text split into program and arguments as a shell would
//     split words (quotes and backslashes honoured, QProcess::splitCommand),
//     the program found on PATH unless it is written as a path. No shell ever
//     sees the text: nothing in it is expanded or run but the one program.
//
// When none of these names something that can run, the command is of kind
// None and Start gives false. Main thread only.
class CMailClientCommand
{
public:
    enum class Kind {
        None,         // nothing found that can start
        Program,      // m_program with m_args, started directly
        Document,     // m_program is a file for the desktop's handler
        DesktopEntry, // m_program with m_args from the entry m_entryFile
    };

    static CMailClientCommand Resolve(const QString& text);

    // Starts what the text names, detached from this program. True when the
    // program was started (or the desktop took the file); whether it then
    // runs well is its own affair.
    bool Start() const;

    Kind m_kind = Kind::None;
    QString m_program;
    QStringList m_args;
    QString m_entryFile;

    // The Exec value of a desktop entry split into program and arguments by
    // the entry format's quoting rules, its field codes replaced for a launch
    // without files: %f, %u and the like vanish, %i becomes "--icon" and the
    // icon, %c the name, %k the entry's file, %% a "%". Empty when a quote is
    // left open.
    static QStringList SplitExec(const QString& exec, const QString& name, const QString& icon,
                                 const QString& entryFile);
};
