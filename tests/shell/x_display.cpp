#include "x_display.hpp"

#include <X11/Xlib.h>

#include <mutex>

namespace {

std::mutex displayLock;

// Windows come and go while the tree is walked: errors about vanished windows are ignored.
Display* display() {
    static Display* d = [] {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return XOpenDisplay(nullptr);
    }();
    return d;
}

bool viewableUnder(Display* d, Window w, Atom name, Atom utf8, const std::string& title) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
        bool same = std::string(reinterpret_cast<char*>(data), count) == title;
        XFree(data);
        XWindowAttributes attributes;
        if (same && XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable) return true;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned int i = 0; i < n && !found; ++i) found = viewableUnder(d, children[i], name, utf8, title);
    if (children) XFree(children);
    return found;
}

}  // namespace

bool windowViewableByTitle(const std::string& title) {
    std::lock_guard lock(displayLock);
    Display* d = display();
    if (!d) return false;
    Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    return viewableUnder(d, DefaultRootWindow(d), name, utf8, title);
}
