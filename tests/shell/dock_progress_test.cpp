// The dock's progress: the com.canonical.Unity.LauncherEntry signal a dock reads on the session bus,
// here a bus of the test's own, while a real update run downloads from the test content server.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "content/content_fixture.hpp"
#include "shell/dock_progress.hpp"
#include "support/child_process.hpp"

namespace {
constexpr size_t MiB = 1024 * 1024;

// Both properties are optional so that a signal that leaves one out, or sends it with another
// type, differs from one that sends 0 or false.
struct DockSignal {
    std::string appUri;
    std::optional<double> progress;
    std::optional<bool> visible;
};

// GDBus calls this for each Update signal, with the listener's vector as user. The "&s" string is
// borrowed from parameters, so DockSignal copies it; "@a{sv}" yields a new reference, released
// below once both lookups are done.
void onUpdate(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer user) {
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
    DockSignal signal{uri, std::nullopt, std::nullopt};
    double progress = 0;
    gboolean visible = FALSE;
    if (g_variant_lookup(properties, "progress", "d", &progress)) signal.progress = progress;
    if (g_variant_lookup(properties, "progress-visible", "b", &visible)) signal.visible = visible != FALSE;
    g_variant_unref(properties);
    static_cast<std::vector<DockSignal>*>(user)->push_back(signal);
}

// What a dock does: listens for the entries' updates on the bus.
struct DockListener {
    GDBusConnection* bus = nullptr;
    // A context of its own: signals are dispatched only while receive() iterates it, on the test's
    // thread, so the vector needs no lock.
    GMainContext* context = g_main_context_new();
    guint subscription = 0;
    std::vector<DockSignal> signals;

    explicit DockListener(const std::string& address) {
        GError* error = nullptr;
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // Without a connection the listener stays empty: bus is null and the destructor skips the
        // unsubscribe.
        if (!bus) {
            ADD_FAILURE() << "cannot reach the test's bus: " << (error ? error->message : "");
            if (error) g_error_free(error);
            return;
        }
        // GDBus delivers a subscription's signals to the context that is the thread's default when
        // subscribing, so the push must come first. The address of signals goes along as user
        // data, so the listener must stay where it was built.
        g_main_context_push_thread_default(context);
        subscription = g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update",
                                                          nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onUpdate, &signals,
                                                          nullptr);
        g_main_context_pop_thread_default(context);
        // The bus handles a connection's messages in order: once this call is answered, the match
        // of the subscription is in place.
        GVariant* id = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (id) g_variant_unref(id);
    }
    ~DockListener() {
        if (bus) {
            g_dbus_connection_signal_unsubscribe(bus, subscription);
            g_object_unref(bus);
        }
        g_main_context_unref(context);
    }
    // Takes the signals that have arrived until there are count of them (or 10 seconds pass).
    void receive(size_t count) {
        // Iterates without blocking, so the deadline holds even when nothing arrives. Running out
        // of time is not reported here; the caller has to check the size.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (signals.size() < count && std::chrono::steady_clock::now() < end)
            if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};
}  // namespace

TEST(DockProgress, FollowsTheUpdateRunOnTheSessionBusAndClearsAtItsEnd) {
    TempDir busFolder;
    const std::string address = "unix:path=" + (busFolder / "bus").string();
    // With --nofork the daemon stays the process that was started, so the ChildProcess handle
    // refers to the bus itself.
    ChildProcess daemon = startProcess("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=" + address},
                                       busFolder.path, busFolder / "dbus-daemon.log");
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(busFolder / "bus"); }, std::chrono::seconds(10)))
        << readText(busFolder / "dbus-daemon.log");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Subscribed before the run starts, as the bus does not keep signals for later listeners.
    DockListener dock(address);

    ContentFixture f;
    f.app.transfersInFlight = 1;
    f.storeFile("a.pak", patternedContent(3 * MiB + 100, 1));
    f.storeFile("b.pak", patternedContent(2 * MiB, 2));
    f.publish("1.0");
    f.onUpdateProgress = [&](int) { f.manual.advance(150); };  // every piece is due for an event
    auto entry = openDockProgress("com.example.Veldrin");
    // As in the window: every event the page gets passes the dock on its way.
    auto pageContext = shell(f.app);
    // A copy of the context with only emit wrapped. The original emit is captured by value and
    // still called, so the page's events are recorded as before and can be compared with the
    // dock's signals.
    auto ctx = std::make_shared<ShellContext>(*pageContext);
    ctx->emit = [entry, pageEmit = pageContext->emit](const std::string& name, const json& values) {
        dockPageEvent(*entry, name, values);
        pageEmit(name, values);
    };
    setShellContext(f.app, ctx);
    ASSERT_EQ(CheckGameUpdate(f.app, false).Error, "");
    const auto operations = buildOperationTable(f.app);

    auto answer = callWithDockProgress(*entry, operations, "UpdateGame", json::array());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->value["isFailed"], false);

    auto events = f.eventsNamed("game-update-progress");
    ASSERT_GE(events.size(), 4u);
    // One signal for each progress event and one more that clears the dock: 4 events make 5
    // signals, 0 to 3 with progress and 4 the clearing one.
    dock.receive(events.size() + 1);
    // The loop indexes signals by event number, so a different count has to stop the test here.
    ASSERT_EQ(dock.signals.size(), events.size() + 1);
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& signal = dock.signals[i];
        EXPECT_EQ(signal.appUri, "application://com.example.Veldrin.desktop");
        EXPECT_EQ(signal.visible, true) << i;
        // Asserted, since the lines below dereference it.
        ASSERT_TRUE(signal.progress) << i;
        EXPECT_DOUBLE_EQ(*signal.progress, events[i]["downloaded"].get<double>() / events[i]["total"].get<double>()) << i;
        if (i > 0) {
            EXPECT_GE(*signal.progress, *dock.signals[i - 1].progress) << i;
        }
    }
    // The last progress signal is the one before back(), which is the clearing one.
    EXPECT_DOUBLE_EQ(*dock.signals[events.size() - 1].progress, 1.0);
    // The run's answer clears the dock.
    EXPECT_EQ(dock.signals.back().appUri, "application://com.example.Veldrin.desktop");
    // A signal without the property would fail too, as an empty optional does not equal false.
    EXPECT_EQ(dock.signals.back().visible, false);
}
