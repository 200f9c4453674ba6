#pragma once
// The news document and the built-in version notes, as they travel to the page.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.hpp"

struct Banner {
    std::string img;
    std::string link;
};
inline auto jsonFields(std::type_identity<Banner>) {
    return std::tuple{field("img", &Banner::img), field("link", &Banner::link)};
}

struct Notice {
    std::string title;
    std::string link;
    std::string time;
};
inline auto jsonFields(std::type_identity<Notice>) {
    return std::tuple{field("title", &Notice::title), field("link", &Notice::link), field("time", &Notice::time)};
}

// A list the document lacks stays empty (nullopt) and is written as null.
struct DynamicInformations {
    std::optional<std::vector<Banner>> banner;
    std::optional<std::vector<Notice>> announcement;
    std::optional<std::vector<Notice>> activities;
    std::optional<std::vector<Notice>> news;
};
inline auto jsonFields(std::type_identity<DynamicInformations>) {
    return std::tuple{
        field("banner", &DynamicInformations::banner),
        field("announcement", &DynamicInformations::announcement),
        field("activities", &DynamicInformations::activities),
        field("news", &DynamicInformations::news),
    };
}
