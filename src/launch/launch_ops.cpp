// The operations of game launch and the data folder.
#include "app/app.hpp"
#include "app/operations.hpp"
#include "launch/datadir.hpp"
#include "launch/game.hpp"

// The handlers hold app by reference, so it must outlive the table.
void registerLaunchOperations(OperationTable& table, App& app) {
    // This handler returns only after the game has ended, unless one was already running; a caller
    // that must stay responsive cannot wait for it.
    addOperation(table, "StartGame", [&app]() { startGame(app); });
    addOperation(table, "GameRunCheck", [&app]() { return gameRunCheck(app); });
    addOperation(table, "DebugMessage", [&app](int64_t index) { debugMessage(app, index); });
    addOperation(table, "ChangeDataDir", [&app](std::string title) { return changeDataDir(app, title); });
    addOperation(table, "ExploreDataDir", [&app]() { exploreDataDir(app); });
    addOperation(table, "ClearData", [&app]() { clearData(app); });
}
