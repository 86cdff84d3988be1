#include "ui/MailClientCommand.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A desktop entry larger than this is not one we start.
constexpr qint64 kMaxEntryBytes = 256 * 1024;

QString ExpandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The full path of `program` when it can be run: written as a path, the file
// itself; a bare name, the first match on PATH. Empty otherwise.
QString FindProgram(const QString& program)
{
    if (program.isEmpty())
        return QString();
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(ExpandHome(program));
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

bool IsDesktopEntryName(const QString& text)
{
    return text.endsWith(QLatin1String(".desktop")) && text.size() > 8;
}

// A value of a desktop entry with the format's escapes undone: \s \n \t \r \\.
QString UnescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's': out += QLatin1Char(' '); break;
        case u'n': out += QLatin1Char('\n'); break;
        case u't': out += QLatin1Char('\t'); break;
        case u'r': out += QLatin1Char('\r'); break;
        case u'\\': out += QLatin1Char('\\'); break;
        default: out += c, out += next; break;
        }
    }
    return out;
}

struct CDesktopEntry
{
    QString type, exec, tryExec, name, icon;
    bool hidden = false;
};

// The keys of the [Desktop Entry] group that a launch needs (unlocalised).
bool ReadDesktopEntry(const QString& path, CDesktopEntry& entry)
{
    QFile file(path);
    if (file.size() > kMaxEntryBytes || !file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    bool inMainGroup = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = UnescapeValue(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Type"))
            entry.type = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
    }
    return true;
}

// One word of an Exec value with its field codes replaced; %f, %u and the
// others that stand for files vanish, as nothing is opened with the program.
QString ExpandFieldCodes(const QString& word, const QString& name, const QString& entryFile)
{
    QString out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i] != QLatin1Char('%') || i + 1 == word.size()) {
            out += word[i];
            continue;
        }
        switch (word[++i].unicode()) {
        case u'%': out += QLatin1Char('%'); break;
        case u'c': out += name; break;
        case u'k': out += entryFile; break;
        default: break; // %f %F %u %U %i and the deprecated ones
        }
    }
    return out;
}

CMailClientCommand FromDesktopEntry(const QString& entryFile)
{
    CMailClientCommand command;
    CDesktopEntry entry;
    if (!ReadDesktopEntry(entryFile, entry) || entry.hidden ||
        (!entry.type.isEmpty() && entry.type != QLatin1String("Application")))
        return command;
    if (!entry.tryExec.isEmpty() && FindProgram(entry.tryExec).isEmpty())
        return command;
    QStringList words =
        CMailClientCommand::SplitExec(entry.exec, entry.name, entry.icon, entryFile);
    if (words.isEmpty())
        return command;
    const QString program = FindProgram(words.takeFirst());
    if (program.isEmpty())
        return command;
    command.m_kind = CMailClientCommand::Kind::DesktopEntry;
    command.m_program = program;
    command.m_args = words;
    command.m_entryFile = QFileInfo(entryFile).absoluteFilePath();
    return command;
}

} // namespace

QStringList CMailClientCommand::SplitExec(const QString& exec, const QString& name,
                                          const QString& icon, const QString& entryFile)
{
    // Words are separated by spaces; a word in double quotes may hold spaces,
    // and there a backslash takes the next character as it is.
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    bool wordWasQuoted = false;
    const auto finish = [&] {
        if (!inWord)
            return;
        static const QStringList kFileCodes = {
            QStringLiteral("%f"), QStringLiteral("%F"), QStringLiteral("%u"), QStringLiteral("%U"),
            QStringLiteral("%d"), QStringLiteral("%D"), QStringLiteral("%n"), QStringLiteral("%N"),
            QStringLiteral("%v"), QStringLiteral("%m")};
        if (wordWasQuoted) {
            words += word;
        } else if (kFileCodes.contains(word)) {
            // A word that is only a file code stands for no word at all.
        } else if (word == QLatin1String("%i")) {
            if (!icon.isEmpty())
                words << QStringLiteral("--icon") << icon;
        } else {
            words += ExpandFieldCodes(word, name, entryFile);
        }
        word.clear();
        inWord = false;
        wordWasQuoted = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else if (c == QLatin1Char('\\') && i + 1 < exec.size())
                word += exec[++i];
            else
                word += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            finish();
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
            wordWasQuoted = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return QStringList();
    finish();
    return words;
}

CMailClientCommand CMailClientCommand::Resolve(const QString& text)
{
    CMailClientCommand command;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return command;

    // Only a text written as a path names a file: a bare name is a program
    // to find on PATH, never a file that happens to be in the current folder.
    const QString path = ExpandHome(trimmed);
    const QFileInfo file(path);
    if (path.contains(QLatin1Char('/')) && file.isFile()) {
        if (IsDesktopEntryName(file.fileName()))
            return FromDesktopEntry(file.absoluteFilePath());
        command.m_kind = file.isExecutable() ? Kind::Program : Kind::Document;
        command.m_program = file.absoluteFilePath();
        return command;
    }

    if (IsDesktopEntryName(trimmed) && !trimmed.contains(QLatin1Char('/')) &&
        !trimmed.contains(QLatin1Char(' '))) {
        const QString entryFile =
            QStandardPaths::locate(QStandardPaths::ApplicationsLocation, trimmed);
        return entryFile.isEmpty() ? command : FromDesktopEntry(entryFile);
    }

    QStringList words = QProcess::splitCommand(trimmed);
    if (words.isEmpty())
        return command;
    const QString program = FindProgram(words.takeFirst());
    if (program.isEmpty())
        return command;
    command.m_kind = Kind::Program;
    command.m_program = program;
    command.m_args = words;
    return command;
}

bool CMailClientCommand::Start() const
{
    switch (m_kind) {
    case Kind::None: return false;
    case Kind::Program: return QProcess::startDetached(m_program, m_args);
    case Kind::Document: return QDesktopServices::openUrl(QUrl::fromLocalFile(m_program));
    case Kind::DesktopEntry: {
        // GLib's launcher does for the entry what the desktop's menus do
        // (startup notification, D-Bus activation, a terminal when the entry
        // asks for one); without it the entry's Exec is started directly.
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (!gio.isEmpty())
            return QProcess::startDetached(gio, {QStringLiteral("launch"), m_entryFile});
        return QProcess::startDetached(m_program, m_args);
    }
    }
    return false;
}
