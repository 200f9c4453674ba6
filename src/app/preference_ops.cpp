// The operations that read and change the configuration and the preferences.
#include "app/app.hpp"
#include "app/operations.hpp"

void registerPreferenceOperations(OperationTable& table, App& app) {
    addOperation(table, "GetConfig", [&app]() { return app.config; });
    addOperation(table, "GetPreference", [&app]() { return preferenceSnapshot(app); });
    addOperation(table, "SetEnableSpeedLimit", [&app](bool enable) {
        std::lock_guard lock(app.preferenceLock);
        app.preference.EnableSpeedLimit = enable;
        return enable;
    });
    addOperation(table, "SetMaxDownloadSpeed", [&app](int64_t speed) {
        std::lock_guard lock(app.preferenceLock);
        app.preference.MaxDownloadSpeed = speed;
        return speed;
    });
    // The argument says whether the music plays; the preference stores whether it is muted.
    addOperation(table, "SetAudioMute", [&app](bool plays) {
        std::lock_guard lock(app.preferenceLock);
        app.preference.Mute = !plays;
        return plays;
    });
    addOperation(table, "SetLanguage", [&app](std::string lang) {
        std::lock_guard lock(app.preferenceLock);
        app.preference.Lang = std::move(lang);
        return app.preference.Lang;
    });
    // A launcher started without extra arguments answers null.
    addOperation(table, "GetExtendArgs", [&app]() -> json {
        if (app.extendArgs.empty()) return nullptr;
        return toJson(app.extendArgs);
    });
}
