/*
 * Replaces the shell and the log sink with versions that write down what they are given.
 * RecordingShell installs callbacks that add one line of text per use to a shared list, and
 * LogCapture redirects log lines into a list until it is destroyed. In both, the callbacks share
 * ownership of the data with the object, so a late call from another thread still finds it alive.
 * Reading returns a copy made under the lock.
 */
#pragma once
// Test stand-ins for the shell and the log: a ShellContext whose facilities record each use, and a
// capture of the log lines (without their time stamps) for the life of the object.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "base/log.hpp"

struct RecordingShell {
    struct State {
        // Guards calls and folderAnswer. onPick is read without it, so set onPick before a picker
        // can run.
        std::mutex lock;
        std::vector<std::string> calls;  // "hide", "show", "emit <name> <values>", "dialog ..."
        Result<std::string> folderAnswer = std::string();
        std::function<void()> onPick;  // runs inside the folder picker
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    // Installs the recorder as app's shell context.
    explicit RecordingShell(App& app) {
        auto ctx = std::make_shared<ShellContext>();
        auto s = state;
        // Captures the state and not this, because the app keeps the context and may use it after
        // the recorder is gone.
        auto note = [s](std::string what) {
            std::lock_guard lock(s->lock);
            s->calls.push_back(std::move(what));
        };
        ctx->emit = [note](const std::string& name, const json& values) { note("emit " + name + " " + dumpJson(values)); };
        ctx->show = [note] { note("show"); };
        ctx->hide = [note] { note("hide"); };
        ctx->pickFolder = [note, s](const std::string& title, const std::string& start) -> Result<std::string> {
            note("pick " + title + " at " + start);
            // Runs without the lock held, so onPick may itself call calls() or answerFolder(). The
            // answer is read afterwards, so one set inside onPick is the one returned.
            if (s->onPick) s->onPick();
            std::lock_guard lock(s->lock);
            return s->folderAnswer;
        };
        ctx->messageDialog = [note](const std::string& kind, const std::string& title, const std::string& message,
                                    const std::vector<std::string>& buttons) {
            note("dialog " + kind + "|" + title + "|" + message + "|" + joinLogParts(buttons));
            // Acts as if the user pressed the first button.
            return buttons.empty() ? std::string() : buttons.front();
        };
        ctx->errorLog = [note](const std::string& text) { note("errorLog " + text); };
        ctx->quit = [note] { note("quit"); };
        setShellContext(app, ctx);
    }

    void answerFolder(Result<std::string> answer) {
        std::lock_guard lock(state->lock);
        state->folderAnswer = std::move(answer);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(state->lock);
        return state->calls;
    }
};

struct LogCapture {
    std::shared_ptr<std::pair<std::mutex, std::vector<std::string>>> captured =
        std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    // Put back by the destructor, so nested captures have to end in reverse order of their
    // creation.
    LogSink previous;

    LogCapture() {
        auto c = captured;
        previous = setLogSink([c](const std::string& line) {
            // The stamp takes 10 characters for the date, 8 for the time and 2 spaces, 20 in all.
            // A line of 20 characters or fewer is kept whole.
            std::string text = line.size() > 20 ? line.substr(20) : line;  // "YYYY/MM/DD hh:mm:ss "
            if (!text.empty() && text.back() == '\n') text.pop_back();
            std::lock_guard lock(c->first);
            c->second.push_back(std::move(text));
        });
    }
    ~LogCapture() { setLogSink(std::move(previous)); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(captured->first);
        return captured->second;
    }
};
