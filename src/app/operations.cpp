/*
 * Runs operations by name: buildOperationTable gathers the subsystems' entries, callOperation
 * looks one up, and the entry converts its JSON arguments through the overloads here before its
 * function runs.
 */
#include "app/operations.hpp"

#include <limits>

#include "app/app.hpp"

bool convertArgument(bool& out, const json& j) {
    // The comma expression stores the zero value and reports success, so null counts as a valid
    // argument.
    if (j.is_null()) return out = false, true;
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
}

bool convertArgument(int64_t& out, const json& j) {
    if (j.is_null()) return out = 0, true;
    return readValue(out, j, JsonMode::Strict);
}

bool convertArgument(std::string& out, const json& j) {
    if (j.is_null()) return out.clear(), true;
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
}

Result<OpResult> callOperation(const OperationTable& table, std::string_view name, const json& args) {
    auto it = table.find(name);
    if (it == table.end()) return fail("no operation named " + std::string(name));
    auto result = it->second.call(args);
    if (!result) return fail("arguments do not fit " + std::string(name));
    return *result;
}

// Registration assigns by name, so a name registered twice keeps the later operation.
OperationTable buildOperationTable(App& app) {
    OperationTable table;
    registerPreferenceOperations(table, app);
    registerContentOperations(table, app);
    registerLaunchOperations(table, app);
    registerInfoOperations(table, app);
    registerSelfUpdateOperations(table, app);
    return table;
}
