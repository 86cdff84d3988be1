#include "settings/AutostartEntry.h"

#include "base/DescriptorIo.h"
#include "settings/StorePaths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Folder()
{
    const std::string file = CStorePaths::AutostartFile();
    return file.substr(0, file.rfind('/'));
}

} // namespace

bool CAutostartEntry::PrepareFolder()
{
    return CStorePaths::MakeFolders(Folder(), 0755);
}

std::string CAutostartEntry::ExecValue(const std::string& programPath)
{
    // freedesktop.org Desktop Entry standard, "The Exec key": inside a quoted argument
    // the characters " ` $ \ are escaped with a backslash; the value as a whole
    // is a string, whose own escape rule doubles every backslash again; "%"
    // introduces field codes, so a literal one is written "%%".
    std::string quoted = "\"";
    for (char c : programPath) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool CAutostartEntry::Write(const std::string& programPath)
{
    if (programPath.empty() || programPath[0] != '/')
        return false;
    for (unsigned char c : programPath) {
        if (c < 0x20 || c == 0x7F)
            return false; // a line break would end the Exec line early
    }
    const std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Postlark\n"
        "Comment=Tells you when new mail arrives in your IMAP and POP3 mailboxes\n"
        "Comment[zh_CN]=IMAP 和 POP3 邮箱有新邮件时提醒您\n"
        "Exec=" +
        ExecValue(programPath) +
        "\n"
        "Icon=postlark\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";

    // Written beside the entry and renamed over it, so that a session starting
    // at this moment finds the old entry or the new one, never half of one.
    const std::string file = CStorePaths::AutostartFile();
    std::string temp = Folder() + "/.postlark.desktop-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    const bool written =
        WriteAllBytes(fd, text.data(), text.size()) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool CAutostartEntry::Remove()
{
    return ::unlink(CStorePaths::AutostartFile().c_str()) == 0;
}

bool CAutostartEntry::Exists()
{
    return ::access(CStorePaths::AutostartFile().c_str(), F_OK) == 0;
}

bool CAutostartEntry::ProgramPath(std::string& path)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return false;
    path.assign(buffer, static_cast<std::size_t>(n));
    return true;
}
