/*
 * Drives and inspects the X display in $DISPLAY by running xdotool, xprop and ImageMagick's import
 * and parsing their text output. Check must run first, since it fills the tool paths that the
 * other tool-running methods use. Window lookups return ids as strings, which Geometry,
 * WindowName, WindowType, Minimise and FocusAndKeys take back. Capture turns a screen rectangle
 * into RGB bytes that CountRed scans.
 */
#include "support/DesktopDriver.h"

#include "support/BackgroundProcess.h"
#include "support/ProcessRun.h"

#include <poll.h>
#include <sstream>

bool CDesktopDriver::Check(std::string& error)
{
    // All three are looked up before any is checked; the error names only the first one missing,
    // in this order.
    m_strXdotool = FindProgram("xdotool");
    m_strImport = FindProgram("import");
    m_strXprop = FindProgram("xprop");
    if (m_strXdotool.empty())
        error = "xdotool is not installed";
    else if (m_strImport.empty())
        error = "ImageMagick's import is not installed";
    else if (m_strXprop.empty())
        error = "xprop (x11-utils) is not installed";
    return error.empty();
}

std::vector<std::string> CDesktopDriver::VisibleWindowIds(const std::string& className) const
{
    const CProcessResult found =
        RunProcess(m_strXdotool, {"search", "--onlyvisible", "--classname", "^" + className + "$"});
    std::vector<std::string> ids;
    std::istringstream lines(found.strOut);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            ids.push_back(line);
    }
    return ids;
}

std::string CDesktopDriver::WindowName(const std::string& id) const
{
    std::string name = RunProcess(m_strXdotool, {"getwindowname", id}).strOut;
    // Only the one line end that xdotool adds is removed.
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::string CDesktopDriver::WindowType(const std::string& id) const
{
    // "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG[, ...]"
    const std::string out = RunProcess(m_strXprop, {"-id", id, "_NET_WM_WINDOW_TYPE"}).strOut;
    // Only the first type is kept: "... = _NET_WM_WINDOW_TYPE_DIALOG, _NET_WM_WINDOW_TYPE_NORMAL"
    // gives "DIALOG".
    const std::string mark = "= _NET_WM_WINDOW_TYPE_";
    const std::size_t at = out.find(mark);
    if (at == std::string::npos)
        return std::string();
    const std::size_t begin = at + mark.size();
    const std::size_t end = out.find_first_of(",\n", begin);
    return out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::vector<std::string> CDesktopDriver::WindowIdsNamed(const std::string& name,
                                                        bool onlyVisible) const
{
    // xdotool reads the names in its locale's encoding: a UTF-8 one, so that
    // a Chinese title matches also where the test runs the program under a
    // locale that is not installed (xdotool would fall back to "C").
    std::vector<std::string> args = {"LC_ALL=C.UTF-8", m_strXdotool, "search", "--name",
                                     "^" + name + "$"};
    // Index 3 is just after "search" (after LC_ALL, the xdotool path and the command), so the
    // option comes before --name.
    if (onlyVisible)
        args.insert(args.begin() + 3, "--onlyvisible");
    // env sets LC_ALL for xdotool alone, leaving this process's locale as it is.
    const CProcessResult found = RunProcess("/usr/bin/env", args);
    std::vector<std::string> ids;
    std::istringstream lines(found.strOut);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            ids.push_back(line);
    }
    return ids;
}

std::vector<CDesktopDriver::CRect>
CDesktopDriver::VisibleWindows(const std::string& className) const
{
    std::vector<CRect> rects;
    for (const std::string& id : VisibleWindowIds(className)) {
        const CRect rect = Geometry(id);
        // Windows 1 pixel wide or high, or smaller, are dropped.
        if (rect.width > 1 && rect.height > 1)
            rects.push_back(rect);
    }
    return rects;
}

CDesktopDriver::CRect CDesktopDriver::Geometry(const std::string& id) const
{
    // "X=..", "Y=..", "WIDTH=..", "HEIGHT=.." lines.
    const CProcessResult shape = RunProcess(m_strXdotool, {"getwindowgeometry", "--shell", id});
    CRect rect;
    std::istringstream lines(shape.strOut);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        // A missing key leaves its field at 0, and atoi gives 0 for a value that is not a number.
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            rect.x = value;
        else if (key == "Y")
            rect.y = value;
        else if (key == "WIDTH")
            rect.width = value;
        else if (key == "HEIGHT")
            rect.height = value;
    }
    return rect;
}

std::string CDesktopDriver::WindowManagerName() const
{
    // "_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x400001"
    const std::string check = RunProcess(m_strXprop, {"-root", "_NET_SUPPORTING_WM_CHECK"}).strOut;
    // Example: "... window id # 0x400001" gives "0x400001", read up to a comma or line end. That
    // window's _NET_WM_NAME is then read.
    const std::size_t at = check.find("# ");
    if (at == std::string::npos)
        return std::string();
    const std::string id = check.substr(at + 2, check.find_first_of(",\n", at + 2) - at - 2);
    // "_NET_WM_NAME(UTF8_STRING) = "Openbox""
    const std::string name = RunProcess(m_strXprop, {"-id", id, "_NET_WM_NAME"}).strOut;
    const std::size_t open = name.find('"');
    const std::size_t close = name.rfind('"');
    // The name is what lies between the first and the last double quote, so quotes inside it stay;
    // fewer than two quotes give empty.
    if (open == std::string::npos || close <= open)
        return std::string();
    return name.substr(open + 1, close - open - 1);
}

void CDesktopDriver::Minimise(const std::string& id) const
{
    RunProcess(m_strXdotool, {"windowminimize", id});
}

void CDesktopDriver::Click(int x, int y, int button) const
{
    RunProcess(m_strXdotool, {"mousemove", std::to_string(x), std::to_string(y), "click",
                              std::to_string(button)});
}

void CDesktopDriver::MoveMouse(int x, int y) const
{
    RunProcess(m_strXdotool, {"mousemove", std::to_string(x), std::to_string(y)});
}

void CDesktopDriver::Keys(const std::vector<std::string>& keys) const
{
    std::vector<std::string> args = {"key", "--delay", "80"};
    args.insert(args.end(), keys.begin(), keys.end());
    RunProcess(m_strXdotool, args);
}

void CDesktopDriver::FocusAndKeys(const std::string& windowId,
                                  const std::vector<std::string>& keys) const
{
    // --sync makes xdotool wait until the window has focus before it sends the keys.
    std::vector<std::string> args = {"windowfocus", "--sync", windowId, "key", "--delay", "80"};
    args.insert(args.end(), keys.begin(), keys.end());
    RunProcess(m_strXdotool, args);
}

CDesktopDriver::CImage CDesktopDriver::Capture(const CRect& rect) const
{
    // Example: x 10, y 20, 200 by 100 gives "200x100+10+20". +repage drops the crop's offset, and
    // depth 8 with ppm:- writes P6 with maxval 255 to standard output.
    const std::string geometry = std::to_string(rect.width) + "x" + std::to_string(rect.height) +
                                 "+" + std::to_string(rect.x) + "+" + std::to_string(rect.y);
    const CProcessResult shot =
        RunProcess(m_strImport, {"-silent", "-window", "root", "-crop", geometry, "+repage",
                                 "-depth", "8", "ppm:-"});
    // Binary PPM: "P6\n<w> <h>\n<max>\n" then the pixels.
    CImage image;
    std::istringstream header(shot.strOut);
    std::string magic;
    int maxValue = 0;
    header >> magic >> image.width >> image.height >> maxValue;
    if (magic != "P6" || maxValue != 255)
        return CImage();
    // tellg stands on the single whitespace byte after the maxval, and skipping it reaches the
    // first pixel. For 200 by 100, 60000 bytes must follow.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t size =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
    // Output that is too short yields an empty image, not a partial one.
    if (shot.strOut.size() < start + size)
        return CImage();
    image.rgb.assign(shot.strOut.begin() + static_cast<std::ptrdiff_t>(start),
                     shot.strOut.begin() + static_cast<std::ptrdiff_t>(start + size));
    return image;
}

bool CDesktopDriver::SavePng(const CRect& rect, const std::string& path) const
{
    const std::string geometry = std::to_string(rect.width) + "x" + std::to_string(rect.height) +
                                 "+" + std::to_string(rect.x) + "+" + std::to_string(rect.y);
    return RunProcess(m_strImport,
                      {"-silent", "-window", "root", "-crop", geometry, "+repage", path})
               .nExitCode == 0;
}

int CDesktopDriver::CImage::CountRed() const
{
    int red = 0;
    // Only whole triples are read. (200, 40, 40) counts; (200, 100, 40) does not, since green is
    // 90 or more.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        red += rgb[i] > 170 && rgb[i + 1] < 90 && rgb[i + 2] < 90;
    return red;
}

bool CDesktopDriver::WaitUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock, so it runs at least once even with a zero limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        ::poll(nullptr, 0, 100);
    }
    return true;
}
