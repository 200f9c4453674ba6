// screenshot FILE.png [WIDTH]: saves what the X display shows, cropped to the windows on it
// (everything that is not the bare black ground of a virtual display), optionally scaled down to
// WIDTH pixels, for the headless demo.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.png [WIDTH]\n", argv[0]);
        return 2;
    }
    int scaledWidth = argc == 3 ? std::atoi(argv[2]) : 0;
    const char* file = argv[1];
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "screenshot: cannot open the display\n");
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    if (!screen) return 1;
    int stride = gdk_pixbuf_get_rowstride(screen), channels = gdk_pixbuf_get_n_channels(screen);
    const guchar* pixels = gdk_pixbuf_get_pixels(screen);
    // The bounds start inside out, so the first lit pixel sets all four. If none is found, right
    // stays -1, which marks a wholly black screen.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            if (p[0] | p[1] | p[2]) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    // A black screen is kept whole; the extra reference lets picture and screen be released
    // separately below. Otherwise the crop shares the screen's pixels, and the + 1 counts both
    // edges: columns 10 to 19 are 10 wide.
    GdkPixbuf* picture = right < 0 ? g_object_ref(screen)
                                   : gdk_pixbuf_new_subpixbuf(screen, left, top, right - left + 1, bottom - top + 1);
    int shownWidth = gdk_pixbuf_get_width(picture), shownHeight = gdk_pixbuf_get_height(picture);
    // Only shrinks: a width of 0 or one not below the current width leaves the picture as it is.
    // The height follows the width, so 1280 x 720 at width 640 becomes 720 * 640 / 1280 = 360
    // high.
    if (scaledWidth > 0 && scaledWidth < shownWidth) {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(picture, scaledWidth, shownHeight * scaledWidth / shownWidth,
                                                    GDK_INTERP_HYPER);
        g_object_unref(picture);
        picture = scaled;
    }
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(picture, file, "png", &error, nullptr);
    if (!saved) std::fprintf(stderr, "screenshot: %s\n", error->message);
    // Does nothing after a successful save, when error is still null.
    g_clear_error(&error);
    g_object_unref(picture);
    g_object_unref(screen);
    return saved ? 0 : 1;
}
