// The content operations of the page.
#include "app/app.hpp"
#include "app/operations.hpp"
#include "content/update.hpp"

// Ties each name to a lambda calling the function of that name. The lambdas hold app by reference,
// so app must outlive their use through table.
void registerContentOperations(OperationTable& table, App& app) {
    addOperation(table, "GetGameVersion", [&app]() { return GetGameVersion(app); });
    addOperation(table, "CheckGameUpdate", [&app](bool fullcheck) { return CheckGameUpdate(app, fullcheck); });
    addOperation(table, "UpdateGame", [&app]() { return UpdateGame(app); });
    addOperation(table, "PauseOrResumeUpdateGame", [&app]() { return PauseOrResumeUpdateGame(app); });
}
