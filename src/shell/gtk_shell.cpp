// The shell on GTK 3 + WebKitGTK 4.1.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <future>
#include <thread>

#include "app/hooks.hpp"
#include "app/page_message.hpp"
#include "base/log.hpp"
#include "platform/platform.hpp"
#include "shell/dock_progress.hpp"
#include "shell/embedded_page.hpp"
#include "shell/runtime_script.hpp"
#include "shell/shell.hpp"

namespace {

constexpr const char* kScheme = "launcher";
constexpr const char* kStartAddress = "launcher://app/index.html";
constexpr int kWidth = 1300;
constexpr int kHeight = 778;
// The application's name on the desktop: its desktop file, icon, window class and dock entry.
constexpr const char* kDesktopId = LAUNCHER_DESKTOP_ID;

// Runs fn on the GTK main loop; at once when already there.
void runOnMain(std::function<void()> fn) {
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    // GLib's callback takes a single pointer, so the function moves into a box on the heap. The
    // destroy callback, not the call itself, deletes the box, so it is also freed if the source is
    // dropped before it ran.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs fn on the main loop and waits for its answer.
template <class T>
T answerFromMain(std::function<T()> fn) {
    // On the main loop's own thread waiting would never end: the loop that has to run fn would be
    // the one blocked in get().
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    // Shared because std::function needs a copyable closure and a promise can only be moved.
    auto done = std::make_shared<std::promise<T>>();
    auto answer = done->get_future();
    runOnMain([fn = std::move(fn), done] { done->set_value(fn()); });
    return answer.get();
}

struct Shell {
    App& app;
    const OperationTable& operations;
    ShellOptions options;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<DockProgress> dock = openDockProgress(kDesktopId);
    bool everShown = false;
    // The last mouse press on the page, for dragging the window from a drag region.
    int pressButton = 1;
    int pressX = 0, pressY = 0;
    guint32 pressTime = GDK_CURRENT_TIME;

    // Brings the window up from any state: restored when minimised, shown together with the view
    // inside it when hidden, then raised. Call it on the main loop only, like hide() and quit().
    void show() {
        everShown = true;
        gtk_window_deiconify(GTK_WINDOW(window));
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
    }
    void hide() { gtk_widget_hide(window); }
    void quit() {
        // Destroying the window fires the "destroy" handler set in runShell, which clears this
        // pointer and ends the main loop. A second quit() therefore finds null and does nothing.
        if (window) gtk_widget_destroy(window);
    }
};

// The text as a quoted and escaped JSON string, so it can stand as a literal inside a script.
std::string jsonText(const std::string& s) { return dumpJson(json(s)); }

// ---- page files ----------------------------------------------------------------------------

// A page file as a stream, from the page folder when one is set, else from the executable; nullptr
// when the page has no such file.
GInputStream* openPageFile(const Shell& shell, const std::string& path, gint64& length, std::string& mime) {
    if (!shell.options.pageRoot.empty()) {
        // relative_path drops the leading slash: "/js/app.bundle.js" becomes "js/app.bundle.js".
        // Joined with the slash still on, an absolute path would replace pageRoot instead of
        // extending it.
        auto file = shell.options.pageRoot / std::filesystem::path(path).relative_path();
        auto data = platform::readFile(file);
        if (!data || !file.lexically_normal().string().starts_with(shell.options.pageRoot.lexically_normal().string()))
            return nullptr;
        // The memory stream does not copy its bytes, so they must live as long as it does. The
        // string is attached to the stream object and deleted with it.
        auto* copy = new std::string(std::move(*data));
        length = static_cast<gint64>(copy->size());
        GInputStream* stream = g_memory_input_stream_new_from_data(copy->data(), length, nullptr);
        g_object_set_data_full(G_OBJECT(stream), "data", copy, [](gpointer p) { delete static_cast<std::string*>(p); });
        auto ext = file.extension().string();
        // The type follows from the extension, compared with case; everything except .html and .js
        // goes out as plain bytes.
        mime = ext == ".html" ? "text/html; charset=utf-8" : ext == ".js" ? "text/javascript; charset=utf-8" : "application/octet-stream";
        return stream;
    }
    const EmbeddedFile* file = findEmbeddedFile(path);
    if (!file) return nullptr;
    length = static_cast<gint64>(file->data.size());
    mime = std::string(file->mime);
    // Embedded data lasts as long as the program, so the stream needs no free function and nothing
    // to keep alive.
    return g_memory_input_stream_new_from_data(file->data.data(), length, nullptr);
}

void servePageFile(WebKitURISchemeRequest* request, gpointer user) {
    auto* shell = static_cast<Shell*>(user);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";

    gint64 length = 0;
    std::string mime;
    GInputStream* stream = nullptr;
    // The page is built with one start document per language, each carrying that language's first
    // view: the player's language is served when the page has it.
    if (auto localised = localisedDocumentPath(path, preferenceSnapshot(shell->app).Lang))
        stream = openPageFile(*shell, *localised, length, mime);
    // Reached for every path other than the start document, and for the start document when the
    // page has none in that language: with Lang "de", "/index.de.html" is tried first, then
    // "/index.html". A failed first try leaves length and mime unset, so nothing of it carries
    // over.
    if (!stream) stream = openPageFile(*shell, path, length, mime);
    if (!stream) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response holds its own reference to the stream and the request one to the response, so
    // both local references are given up here while the data may still be read.
    g_object_unref(response);
    g_object_unref(stream);
}

// ---- calls from the page -------------------------------------------------------------------

void reply(WebKitScriptMessageReply* replyHandle, JSCContext* context, const Result<std::string>& answer) {
    if (answer) {
        JSCValue* value = jsc_value_new_string(context, answer->c_str());
        webkit_script_message_reply_return_value(replyHandle, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(replyHandle, answer.error().c_str());
    }
}

// Carries out a window request directly, as script messages already arrive on the main loop. An
// unknown name does nothing, and the caller sends the same empty answer as for a known one.
void handleShellMessage(Shell& shell, const PageMessage& message) {
    const std::string& what = message.shell;
    if (what == "show") {
        shell.show();
    } else if (what == "minimise") {
        gtk_window_iconify(GTK_WINDOW(shell.window));
    } else if (what == "quit") {
        // After the answer to this message has gone out.
        g_idle_add(+[](gpointer user) -> gboolean {
            static_cast<Shell*>(user)->quit();
            // One run is enough; the source removes itself.
            return G_SOURCE_REMOVE;
        }, &shell);
    } else if (what == "openInBrowser") {
        GError* error = nullptr;
        // A failure goes to the log only; the page's answer does not depend on it.
        if (!gtk_show_uri_on_window(GTK_WINDOW(shell.window), message.url.c_str(), GDK_CURRENT_TIME, &error)) {
            logLine("open in browser failed:", error ? error->message : "", message.url);
            if (error) g_error_free(error);
        }
    } else if (what == "drag") {
        // The page's request arrives some time after the press that caused it. The window manager
        // needs the button, place and time of that press to take over the pointer, so the values
        // saved by onButtonPress are used.
        gtk_window_begin_move_drag(GTK_WINDOW(shell.window), shell.pressButton, shell.pressX, shell.pressY,
                                   shell.pressTime);
    }
}

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* replyHandle,
                         gpointer user) {
    auto* shell = static_cast<Shell*>(user);
    JSCContext* context = jsc_value_get_context(value);
    char* raw = jsc_value_to_string(value);
    auto message = decodePageMessage(raw ? raw : "");
    g_free(raw);
    if (!message) {
        reply(replyHandle, context, fail(message.error()));
        return TRUE;
    }
    if (!message->shell.empty()) {
        handleShellMessage(*shell, *message);
        reply(replyHandle, context, std::string());
        return TRUE;
    }
    // Every call runs on a thread of its own; the answer goes back on the main loop. The arguments
    // are moved, never copied.
    webkit_script_message_reply_ref(replyHandle);
    g_object_ref(context);
    std::thread([shell, name = std::move(message->op), args = std::move(message->args), replyHandle, context] {
        auto result = callWithDockProgress(*shell->dock, shell->operations, name, args);
        Result<std::string> answer = result ? Result<std::string>(result->hasValue ? dumpJson(result->value) : "")
                                            : Result<std::string>(fail(result.error()));
        runOnMain([replyHandle, context, answer = std::move(answer)] {
            reply(replyHandle, context, answer);
            webkit_script_message_reply_unref(replyHandle);
            g_object_unref(context);
        });
    }).detach();
    return TRUE;
}

// ---- host-side facilities ------------------------------------------------------------------

// folder made absolute, or the nearest folder above it that exists (a data folder not made yet);
// empty when none does.
std::string nearestFolder(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    auto path = std::filesystem::absolute(folder, ec).lexically_normal();
    if (ec) return {};
    while (!std::filesystem::is_directory(path, ec)) {
        // The root is its own parent, so without this stop an unreachable root would keep the loop
        // running forever.
        if (!path.has_relative_path()) return {};
        path = path.parent_path();
    }
    return path.string();
}

std::shared_ptr<ShellContext> makeContext(Shell* shell) {
    auto ctx = std::make_shared<ShellContext>();
    ctx->emit = [shell](const std::string& name, const json& values) {
        dockPageEvent(*shell->dock, name, values);
        std::string script = "window.launcher.deliverEvent(" + jsonText(name) + "," + dumpJson(values) + ");";
        runOnMain([shell, script] {
            webkit_web_view_evaluate_javascript(shell->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
        });
    };
    ctx->show = [shell] { runOnMain([shell] { shell->show(); }); };
    ctx->hide = [shell] { runOnMain([shell] { shell->hide(); }); };
    ctx->quit = [shell] { runOnMain([shell] { shell->quit(); }); };
    ctx->pickFolder = [shell](const std::string& title, const std::string& start) -> Result<std::string> {
        const std::string opening = nearestFolder(start);
#ifdef LAUNCHER_TEST_BUILD
        if (shell->options.pickFolderAnswer) {
            logLine("pick folder:", title, *shell->options.pickFolderAnswer, "opened at", opening);
            return *shell->options.pickFolderAnswer;
        }
#endif
        return answerFromMain<Result<std::string>>([shell, title, opening]() -> Result<std::string> {
            GtkWidget* dialog = gtk_file_chooser_dialog_new(
                title.c_str(), GTK_WINDOW(shell->window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
            gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
            // Without a folder of its own the chooser opens on its "Recent" view.
            if (!opening.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), opening.c_str());
            std::string chosen;
            if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                if (name) chosen = name;
                g_free(name);
            }
            gtk_widget_destroy(dialog);
            return chosen;
        });
    };
    ctx->messageDialog = [shell](const std::string&, const std::string& title, const std::string& message,
                                 const std::vector<std::string>&) -> std::string {
        return answerFromMain<std::string>([shell, title, message] {
            GtkWindow* owner = gtk_widget_get_visible(shell->window) ? GTK_WINDOW(shell->window) : nullptr;
            GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                                       message.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
            gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
            gtk_dialog_run(GTK_DIALOG(dialog));
            gtk_widget_destroy(dialog);
            return std::string("OK");
        });
    };
    ctx->errorLog = [](const std::string& text) { logLine("ERR |", text); };
    return ctx;
}

// ---- window and view -----------------------------------------------------------------------

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer user) {
    auto* shell = static_cast<Shell*>(user);
    shell->pressButton = static_cast<int>(event->button);
    shell->pressX = static_cast<int>(event->x_root);
    shell->pressY = static_cast<int>(event->y_root);
    shell->pressTime = event->time;
    // FALSE lets the press travel on to the page, which still needs it for its own clicks.
    return FALSE;
}

// No reload or inspector keys in the launcher.
gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    bool ctrl = event->state & GDK_CONTROL_MASK;
    switch (event->keyval) {
        case GDK_KEY_F5:
        case GDK_KEY_F12:
            return TRUE;
        case GDK_KEY_r:
        case GDK_KEY_R:
        case GDK_KEY_i:
        case GDK_KEY_I:
            return ctrl;
        default:
            return FALSE;
    }
}

// The page never navigates away from its own files and opens no windows.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri || !g_str_has_prefix(uri, "launcher:")) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // Everything else, responses included, is left to WebKit's default decision.
    return FALSE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer user) {
    // WebKit also reports this state after a load that failed, and again for every further load,
    // so domready can run more than once.
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* shell = static_cast<Shell*>(user);
    // On a thread of its own, so that the host's work does not stall the main loop.
    std::thread([shell] { domready(shell->app); }).detach();
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer user) {
    auto* shell = static_cast<Shell*>(user);
    logLine("web process terminated:", static_cast<int>(reason));
    // The window normally waits for someone to show it. If the page's process dies before that,
    // the launcher would keep running with nothing on screen.
    if (!shell->everShown) shell->show();
}

WebKitWebView* onCreateAutomationView(WebKitAutomationSession*, gpointer user) {
    // An automation session is given the launcher's existing view rather than a new one, so it
    // drives the real page.
    return static_cast<Shell*>(user)->view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "launcher");
    webkit_application_info_set_version(info, 1, 1, 41);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateAutomationView), user);
}

void setWindowIcon(GtkWindow* window) {
    const EmbeddedFile* icon = findEmbeddedFile("/assets/images/app-icon.png");
    // Without the icon file, or when the picture cannot be decoded below, the window keeps the
    // default icon.
    if (!icon) return;
    GInputStream* stream = g_memory_input_stream_new_from_data(icon->data.data(), static_cast<gssize>(icon->data.size()), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    if (pixbuf) {
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
    }
    g_object_unref(stream);
}

WebKitWebContext* makeWebContext(const Shell& shell) {
    WebKitWebsiteDataManager* data = nullptr;
    if (shell.options.automation) {
        // Automated runs keep their website data in memory, so they neither read nor change the
        // user's profile.
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        // The profile lives in a folder named like the executable in the user's data folder.
        auto exe = platform::executablePath();
        // An executable named "launcher-beta" gets its own "launcher-beta" folders for data and
        // cache, so renaming the executable starts an empty profile.
        std::string name = exe ? exe->filename().string() : "launcher";
        std::string dataDir = (std::filesystem::path(g_get_user_data_dir()) / name).string();
        std::string cacheDir = (std::filesystem::path(g_get_user_cache_dir()) / name).string();
        data = webkit_website_data_manager_new("base-data-directory", dataDir.c_str(), "base-cache-directory",
                                               cacheDir.c_str(), nullptr);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    return context;
}

}  // namespace

Status runShell(App& app, const OperationTable& operations, const ShellOptions& options) {
    // The window's class (X11) and application id (Wayland) name the desktop file, so the desktop
    // shows the window under the launcher's menu entry and icon.
    g_set_prgname(kDesktopId);
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    gdk_set_program_class(kDesktopId);
    // Never destroyed: the facilities handed to the host point at it, and threads that still run
    // when the window closes may use them until the process ends.
    Shell& shell = *new Shell{app, operations, options};

    WebKitWebContext* context = makeWebContext(shell);
    webkit_web_context_register_uri_scheme(context, kScheme, servePageFile, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), &shell);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::vector<std::string> names;
    for (const auto& [name, op] : operations) names.push_back(name);
#ifdef LAUNCHER_TEST_BUILD
    constexpr bool kPrintMarks = true;
#else
    constexpr bool kPrintMarks = false;
#endif
    std::string script = runtimeScript(names, preferenceSnapshot(app).Lang, shell.options.automation, kPrintMarks);
    WebKitUserScript* userScript = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, userScript);
    webkit_user_script_unref(userScript);
    g_signal_connect(content, "script-message-with-reply-received::launcher", G_CALLBACK(onScriptMessage), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "launcher", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Painted by the processor: the page is one still view over a small looping video, and the
    // GL compositor costs about 100 MiB and more processor time than it saves (bench/README.md).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef LAUNCHER_TEST_BUILD
    // The page's console (and its performance marks, above) in the test build's output.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

    // The page's music starts by itself, with sound (the engine's default lets only silent media start).
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "website-policies", policies,
                                              "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(policies);
    g_object_unref(settings);
    g_object_unref(content);
    GdkRGBA background{27 / 255.0, 38 / 255.0, 54 / 255.0, 1.0};
    webkit_web_view_set_background_color(shell.view, &background);
    gtk_widget_set_size_request(GTK_WIDGET(shell.view), kWidth, kHeight);
    g_signal_connect(shell.view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                               WebKitHitTestResult*, gpointer) { return TRUE; }),
                     nullptr);
    g_signal_connect(shell.view, "button-press-event", G_CALLBACK(onButtonPress), &shell);
    g_signal_connect(shell.view, "key-press-event", G_CALLBACK(onKeyPress), &shell);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(onDecidePolicy), &shell);
    g_signal_connect(shell.view, "load-changed", G_CALLBACK(onLoadChanged), &shell);
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &shell);
    g_signal_connect(shell.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer user) {
                         static_cast<Shell*>(user)->quit();
                     }),
                     &shell);

    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(shell.window), app.TitleName.c_str());
    gtk_window_set_default_size(GTK_WINDOW(shell.window), kWidth, kHeight);
    gtk_window_set_resizable(GTK_WINDOW(shell.window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(shell.window), FALSE);
    gtk_window_set_position(GTK_WINDOW(shell.window), GTK_WIN_POS_CENTER);
    setWindowIcon(GTK_WINDOW(shell.window));
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
    g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer user) {
                         auto* s = static_cast<Shell*>(user);
                         s->window = nullptr;
                         gtk_main_quit();
                     }),
                     &shell);

    // The context handle is stored before the page loads, so the DOM-ready tasks always find it.
    startup(app, makeContext(&shell));
    webkit_web_view_load_uri(shell.view, kStartAddress);
    // Ending the session, shutting down or Ctrl+C closes the window as the user would, so the
    // shutdown hook still runs.
    for (int signal : {SIGTERM, SIGINT}) {
        g_unix_signal_add(signal, +[](gpointer user) -> gboolean {
            static_cast<Shell*>(user)->quit();
            return G_SOURCE_CONTINUE;
        }, &shell);
    }
    // This thread owns the main context from here to the end of the process, also after the loop
    // has ended and the window is gone: work that other threads still hand to the main loop then
    // (answers, events, dialogs) waits there for good instead of running on their own thread
    // against the destroyed window.
    g_main_context_acquire(g_main_context_default());
    gtk_main();

    setShellContext(app, nullptr);
    shutdown(app);
    return {};
}
