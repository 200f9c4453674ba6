#pragma once
// The operation table: every operation the page may call, by name, with typed arguments converted
// from JSON. A null or missing argument is the zero value of its type; one argument too many, or one
// that does not convert, runs nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/json_record.hpp"
#include "base/result.hpp"

struct App;

// An operation's answer: no value for operations without a result.
struct OpResult {
    bool hasValue = false;
    json value;
};

struct Operation {
    size_t arity = 0;
    // nullopt when the arguments did not convert (nothing ran).
    std::function<std::optional<OpResult>(const json& args)> call;
};

using OperationTable = std::map<std::string, Operation, std::less<>>;

// Converts one JSON argument to a parameter type; null gives the zero value.
bool convertArgument(bool& out, const json& j);
bool convertArgument(int64_t& out, const json& j);
bool convertArgument(std::string& out, const json& j);

namespace opdetail {
template <class R>
OpResult wrapResult(R&& r) {
    if constexpr (std::is_same_v<std::decay_t<R>, json>)
        return OpResult{true, std::forward<R>(r)};
    else
        return OpResult{true, toJson(r)};
}

template <class R, class... Args>
void add(OperationTable& table, std::string name, std::function<R(Args...)> fn) {
    Operation op;
    op.arity = sizeof...(Args);
    op.call = [fn = std::move(fn)](const json& args) -> std::optional<OpResult> {
        if (!args.is_array() || args.size() > sizeof...(Args)) return std::nullopt;
        std::tuple<std::decay_t<Args>...> values{};
        bool ok = true;
        size_t index = 0;
        std::apply(
            [&](auto&... v) {
                ((ok = ok && (index >= args.size() || convertArgument(v, args[index])), ++index), ...);
            },
            values);
        if (!ok) return std::nullopt;
        if constexpr (std::is_void_v<R>) {
            std::apply(fn, values);
            return OpResult{};
        } else {
            return wrapResult(std::apply(fn, values));
        }
    };
    table[std::move(name)] = std::move(op);
}
}  // namespace opdetail

// Registers fn (a lambda taking bool / int64_t / std::string parameters) under name.
template <class F>
void addOperation(OperationTable& table, std::string name, F fn) {
    opdetail::add(table, std::move(name), std::function(std::move(fn)));
}

// Runs an operation. A failure text when the name is unknown or the arguments do not fit.
Result<OpResult> callOperation(const OperationTable& table, std::string_view name, const json& args);

// The whole table for the App: every subsystem registers its operations here.
OperationTable buildOperationTable(App& app);

// Each subsystem's operations.
void registerPreferenceOperations(OperationTable& table, App& app);
void registerContentOperations(OperationTable& table, App& app);
void registerLaunchOperations(OperationTable& table, App& app);
void registerInfoOperations(OperationTable& table, App& app);
void registerSelfUpdateOperations(OperationTable& table, App& app);
