/*
 * Searches the window tree from the root, depth first, for a viewable window whose _NET_WM_NAME
 * equals a title. All searches share one display connection, and a mutex keeps them apart.
 */
#include "shell/x_display.hpp"

#include <mutex>

Display* xDisplay() {
    static Display* d = [] {
        // Xlib's default handler exits the process on an error, and a window can vanish between
        // being listed and being queried. With this handler the query just fails and the walk
        // continues.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return XOpenDisplay(nullptr);
    }();
    return d;
}

namespace {

Window viewableUnder(Display* d, Window w, Atom name, Atom utf8, const std::string& title) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 4096 bytes of title are read; a longer title never
    // matches.
    if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
        bool same = std::string(reinterpret_cast<char*>(data), count) == title;
        XFree(data);
        XWindowAttributes attributes;
        // IsViewable also requires every ancestor to be mapped. A match that is not viewable does
        // not end the search.
        if (same && XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    // Recursion is needed because a window manager may put the client window inside a frame of its
    // own.
    for (unsigned int i = 0; i < n && !found; ++i) found = viewableUnder(d, children[i], name, utf8, title);
    if (children) XFree(children);
    return found;
}

}  // namespace

Window viewableWindow(const std::string& title) {
    // Xlib is not thread-safe by itself: one walk of the tree at a time.
    static std::mutex lock;
    std::lock_guard guard(lock);
    Display* d = xDisplay();
    // Without a display the answer is 0, the same as for no match; the failed open is kept and not
    // retried.
    if (!d) return 0;
    return viewableUnder(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WM_NAME", False),
                         XInternAtom(d, "UTF8_STRING", False), title);
}
