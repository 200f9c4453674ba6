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

// The news document by information key, kept once a call has obtained a record from it, and that
// first record: the answer for a key the document lacks when it has no "default" either.
struct NewsDocument {
    std::map<std::string, DynamicInformations> records;
    DynamicInformations first;
};

// The built-in version notes: launcher version -> notes per information key.
struct InfoItem {
    std::string date;
    std::string content;
};
inline auto jsonFields(std::type_identity<InfoItem>) {
    return std::tuple{field("date", &InfoItem::date), field("content", &InfoItem::content)};
}

struct VersionInfo {
    InfoItem Default;
    InfoItem Mainland;
    InfoItem zh_CN;
    InfoItem zh_TW;
    InfoItem en_US;
    InfoItem ja_JP;
    InfoItem ko_KR;
    InfoItem es_ES;
    InfoItem fr_FR;
    InfoItem th_TH;
    InfoItem id_ID;
    InfoItem de_DE;
};
inline auto jsonFields(std::type_identity<VersionInfo>) {
    return std::tuple{
        field("default", &VersionInfo::Default), field("mainland", &VersionInfo::Mainland),
        field("zh_CN", &VersionInfo::zh_CN),     field("zh_TW", &VersionInfo::zh_TW),
        field("en_US", &VersionInfo::en_US),     field("ja_JP", &VersionInfo::ja_JP),
        field("ko_KR", &VersionInfo::ko_KR),     field("es_ES", &VersionInfo::es_ES),
        field("fr_FR", &VersionInfo::fr_FR),     field("th_TH", &VersionInfo::th_TH),
        field("id_ID", &VersionInfo::id_ID),     field("de_DE", &VersionInfo::de_DE),
    };
}

struct VersionJson {
    std::map<std::string, VersionInfo> info;  // written with the keys in ascending order
};
inline auto jsonFields(std::type_identity<VersionJson>) { return std::tuple{field("info", &VersionJson::info)}; }
