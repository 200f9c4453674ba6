#pragma once
// The launcher configuration (fixed at build time, optionally overlaid by debug.json) and the
// user's preferences (preference.json in the launcher folder).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.hpp"

struct Config {
    std::string AppVersion;
    bool EnableAppUpdate = false;
    std::string AppUpdateURL;
    bool EnableGameUpdate = false;
    bool EnableDebug = false;
    std::string GameUpdateURL;
    std::string DynamicInformationURL;
    bool IsMainland = false;
    std::string SDKChannel;
};
inline auto jsonFields(std::type_identity<Config>) {
    return std::tuple{
        field("appVersion", &Config::AppVersion),
        field("enableAppUpdate", &Config::EnableAppUpdate),
        field("appUpdateURL", &Config::AppUpdateURL),
        field("enableGameUpdate", &Config::EnableGameUpdate),
        field("enableDebug", &Config::EnableDebug),
        field("gameUpdateURL", &Config::GameUpdateURL),
        field("dynamicInformationURL", &Config::DynamicInformationURL),
        field("isMainland", &Config::IsMainland),
        field("sdk", &Config::SDKChannel),
    };
}

struct Preference {
    std::string DataPath;
    bool Mute = false;
    std::string Lang;
    bool EnableSpeedLimit = false;
    int64_t MaxDownloadSpeed = 1024;
};
inline auto jsonFields(std::type_identity<Preference>) {
    return std::tuple{
        field("dataPath", &Preference::DataPath),
        field("mute", &Preference::Mute),
        field("lang", &Preference::Lang),
        field("enableSpeedLimit", &Preference::EnableSpeedLimit),
        field("maxDownloadSpeed", &Preference::MaxDownloadSpeed),
    };
}

// The built-in configuration text, set by the build.
std::string_view builtinConfigJson();

// The ten languages of the launcher, in table order.
extern const std::vector<std::string> kLanguageCodes;

// The default language for a locale name such as "en-US", "zh_HK" or "fr_CA.UTF-8".
std::string DefaultLang(std::string_view localeName);
// The same for the user's own locale.
std::string DefaultLang();

// The launcher's own arguments (after the program name) that are passed on to the game.
std::vector<std::string> extraLaunchArguments(const std::vector<std::string>& args);
