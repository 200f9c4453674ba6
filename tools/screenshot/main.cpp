// screenshot FILE.png: saves what the X display shows, cropped to the windows on it (everything
// that is not the bare black ground of a virtual display), for the headless demo.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "screenshot: cannot open the display\n");
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    if (!screen) return 1;
    int stride = gdk_pixbuf_get_rowstride(screen), channels = gdk_pixbuf_get_n_channels(screen);
    const guchar* pixels = gdk_pixbuf_get_pixels(screen);
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            if (p[0] | p[1] | p[2]) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    GdkPixbuf* picture = right < 0 ? g_object_ref(screen)
                                   : gdk_pixbuf_new_subpixbuf(screen, left, top, right - left + 1, bottom - top + 1);
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr);
    if (!saved) std::fprintf(stderr, "screenshot: %s\n", error->message);
    g_clear_error(&error);
    g_object_unref(picture);
    g_object_unref(screen);
    return saved ? 0 : 1;
}
