// The operations of the information services.
#include "app/app.hpp"
#include "app/operations.hpp"
#include "info/services.hpp"

// Two of the lambdas capture app by reference, so app must outlive them.
void registerInfoOperations(OperationTable& table, App& app) {
    addOperation(table, "FetchDynamicInformations",
                 [&app](std::string key) { return toJson(fetchDynamicInformations(app, key)); });
    addOperation(table, "GetVersionInfo", []() { return toJson(getVersionInfo()); });
    addOperation(table, "GoFetch",
                 [&app](std::string url, std::string body) { return goFetch(app.clock, url, body); });
    // The string goes back as getMac built it, without toJson, so a lookup's error text arrives
    // here too.
    addOperation(table, "GetMac", []() { return getMac(); });
}
