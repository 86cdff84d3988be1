#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a person does and sees on the test's X display, through xdotool
// (finding windows, mouse, keys) and ImageMagick's import (screenshots).
// The display is the one in $DISPLAY. Used by the test's thread.
class CDesktopDriver
{
public:
    struct CRect
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    struct CImage
    {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb; // width * height * 3
        bool operator==(const CImage&) const = default;
        // Pixels that are clearly red (the new-mail mark).
        int CountRed() const;
    };

    // False with the missing tool's name when xdotool, import or xprop is
    // absent.
    bool Check(std::string& error);

    // Visible windows whose class name is exactly `className`, with their
    // places on the screen.
    std::vector<CRect> VisibleWindows(const std::string& className) const;
    std::vector<std::string> VisibleWindowIds(const std::string& className) const;
    // The place of window `id` on the screen.
    CRect Geometry(const std::string& id) const;
    // The title of window `id` that title bars show (_NET_WM_NAME, UTF-8),
    // exactly, without the leeway of a search.
    std::string WindowName(const std::string& id) const;
    // The kind of window `id` as the window manager reads it: the end of its
    // _NET_WM_WINDOW_TYPE ("DIALOG", "POPUP_MENU", "NORMAL", ...); empty
    // when it has none.
    std::string WindowType(const std::string& id) const;
    // Windows whose WM_NAME is `name`, compared by xdotool's search (which
    // ignores case); hidden ones too unless `onlyVisible`. Qt writes the
    // window's own title there, without the display name that it adds to
    // _NET_WM_NAME.
    std::vector<std::string> WindowIdsNamed(const std::string& name, bool onlyVisible) const;

    // The name the running window manager gives itself
    // (_NET_SUPPORTING_WM_CHECK, then its _NET_WM_NAME); empty without one.
    std::string WindowManagerName() const;
    // Asks the window manager to minimise (iconify) window `id`.
    void Minimise(const std::string& id) const;

    void Click(int x, int y, int button) const;
    // Moves the pointer to x, y and leaves it there (a tool-tip's hover).
    void MoveMouse(int x, int y) const;
    void Keys(const std::vector<std::string>& keys) const;
    void FocusAndKeys(const std::string& windowId, const std::vector<std::string>& keys) const;

    CImage Capture(const CRect& rect) const;
    bool SavePng(const CRect& rect, const std::string& path) const;

    // Test tooling: looks again every 100 ms until `condition` holds or
    // `limit` has passed. Only for things that no one announces (windows
    // appearing on another client's display, another process's store).
    static bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

private:
    std::string m_strXdotool;
    std::string m_strImport;
    std::string m_strXprop;
};
