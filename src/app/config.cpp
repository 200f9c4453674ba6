/*
 * Maps a locale name to one of the launcher's languages and filters the command line for the game.
 */
#include "app/config.hpp"

#include "platform/platform.hpp"

// Order matters: DefaultLang stops at the first entry containing the language, so zh_CN must
// precede zh_TW to be matched at all.
const std::vector<std::string> kLanguageCodes = {"zh_CN", "zh_TW", "en_US", "ja_JP", "ko_KR",
                                                 "es_ES", "fr_FR", "th_TH", "id_ID", "de_DE"};

std::string DefaultLang(std::string_view localeName) {
    std::string name(localeName.substr(0, localeName.find('.')));
    for (auto& c : name)
        if (c == '-') c = '_';
    auto sep = name.find('_');
    std::string language = name.substr(0, sep);
    std::string region;
    if (sep != std::string::npos) {
        region = name.substr(sep + 1);
        region = region.substr(0, region.find('_'));
    }
    std::string full = language + "_" + region;
    for (const auto& entry : kLanguageCodes) {
        if (entry.find(language) == std::string::npos) continue;
        if (full == entry) return entry;
        // For example, zh-HK becomes zh_HK, differs from zh_CN and ends here as zh_TW, while en_GB
        // reaches the next line and gives en_US.
        if (language == "zh") return "zh_TW";
        return entry;
    }
    return "en_US";
}

std::string DefaultLang() { return DefaultLang(platform::userLocaleName()); }

std::vector<std::string> extraLaunchArguments(const std::vector<std::string>& args) {
    std::vector<std::string> kept;
    for (const auto& arg : args) {
        // Both tests look for a substring, so an argument is dropped wherever the text occurs in
        // it.
        if (arg.find("-FeatreLevelES31") != std::string::npos) continue;
        if (arg.find("-channelid=") != std::string::npos) continue;
        kept.push_back(arg);
    }
    return kept;
}
