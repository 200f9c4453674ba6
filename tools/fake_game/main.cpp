// Stands in for the game: records how it was started, then either shows a small window of its own
// until the user closes it (with the argument --window, or FAKE_GAME_WINDOW=1 in the environment and
// a display to open), or waits while a file named hold lies beside it. Ends with a chosen code.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool windowWanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--window") return true;
    const char* env = std::getenv("FAKE_GAME_WINDOW");
    return env && std::string_view(env) == "1";
}

// Shows "the game is running" with a Close button; false when no display could be opened.
bool runWindow(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return false;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Veldrin");
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 180);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_container_set_border_width(GTK_CONTAINER(box), 28);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), "<span size='large'>Veldrin — the game is running</span>");
    GtkWidget* close = gtk_button_new_with_label("Close");
    gtk_widget_set_halign(close, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path self = fs::read_symlink("/proc/self/exe");
    fs::path folder = self.parent_path();

    nlohmann::json record;
    record["args"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) record["args"].push_back(argv[i]);
    record["cwd"] = fs::current_path().string();
    {
        std::ofstream out(folder / "record.json.part", std::ios::binary);
        out << record.dump();
    }
    fs::rename(folder / "record.json.part", folder / "record.json");

    if (!windowWanted(argc, argv) || !runWindow(argc, argv)) {
        // A test removes the hold file to let the game end; a minute at most.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (fs::exists(folder / "hold") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    int code = 0;
    std::ifstream codeFile(folder / "exit_code");
    codeFile >> code;
    return code;
}
