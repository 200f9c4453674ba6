#include "shell/dock_progress.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "base/log.hpp"

namespace {
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/launcher";
constexpr const char* kUpdateGame = "UpdateGame";
}  // namespace

struct DockProgress {
    std::string appUri;
    std::once_flag connectOnce;
    GDBusConnection* bus = nullptr;  // never released: the dock lives as long as the process
    std::atomic<int> updateRuns{0};
};

namespace {
// The session bus when the session names one; never one started for the launcher (GIO would
// otherwise start a bus of its own for an X display without a session bus).
GDBusConnection* connectSessionBus() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    bool sessionBus = (address && *address) ||
                      (runtime && *runtime && g_file_test((std::filesystem::path(runtime) / "bus").c_str(), G_FILE_TEST_EXISTS));
    if (!sessionBus) return nullptr;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        logLine("dock progress off: no session bus:", error ? error->message : "");
        if (error) g_error_free(error);
    }
    return bus;
}

// Sends the properties (a floating a{sv}) for the application.
void sendUpdate(DockProgress& dock, GVariant* properties) {
    std::call_once(dock.connectOnce, [&dock] { dock.bus = connectSessionBus(); });
    if (!dock.bus) {
        g_variant_unref(g_variant_ref_sink(properties));
        return;
    }
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(dock.bus, nullptr, kObjectPath, kInterface, "Update",
                                       g_variant_new("(s@a{sv})", dock.appUri.c_str(), properties), &error)) {
        logLine("dock progress:", error ? error->message : "");
        if (error) g_error_free(error);
    }
}

GVariant* progressProperties(double fraction, bool visible) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "progress", g_variant_new_double(fraction));
    g_variant_builder_add(&builder, "{sv}", "progress-visible", g_variant_new_boolean(visible));
    return g_variant_builder_end(&builder);
}
}  // namespace

std::shared_ptr<DockProgress> openDockProgress(const std::string& desktopId) {
    auto dock = std::make_shared<DockProgress>();
    dock->appUri = "application://" + desktopId + ".desktop";
    return dock;
}

void dockPageEvent(DockProgress& dock, const std::string& name, const json& values) {
    if (name != "game-update-progress" || dock.updateRuns == 0) return;
    if (!values.is_array() || values.empty() || !values[0].is_object()) return;
    auto number = [&values](const char* key) -> int64_t {
        auto it = values[0].find(key);
        return it != values[0].end() && it->is_number_integer() ? it->get<int64_t>() : 0;
    };
    int64_t total = number("total");
    int64_t downloaded = number("downloaded");
    if (total <= 0) return;
    double fraction = std::clamp(static_cast<double>(downloaded) / static_cast<double>(total), 0.0, 1.0);
    sendUpdate(dock, progressProperties(fraction, true));
}

Result<OpResult> callWithDockProgress(DockProgress& dock, const OperationTable& operations, const std::string& name,
                                      const json& args) {
    if (name != kUpdateGame) return callOperation(operations, name, args);
    ++dock.updateRuns;
    auto result = callOperation(operations, name, args);
    if (--dock.updateRuns == 0) sendUpdate(dock, progressProperties(0.0, false));
    return result;
}
