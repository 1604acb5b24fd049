#pragma once
// pelmo-server's administration commands, run on the same data folder as the
// server (also while it runs).
#include <QString>
#include <QStringList>
#include <functional>

class TServerStore;

struct TAdminOutput {
  std::function<void(const QString &)> Out;  // one line of results
  std::function<void(const QString &)> Err;  // one line of diagnostics
};

// True when name is an administration command (see CommandHelp in admincli.h).
bool IsAdminCommand(const QString &name);
// Runs one command; returns the exit code (0 done, 1 refused or failed, 2 usage).
int RunAdminCommand(TServerStore &store, const QString &name, const QStringList &args, const TAdminOutput &out);
// restore FILE works on the data folder itself: the backup is checked before the
// folder is touched, and a failed restore leaves it as it was (a folder without
// an organisation is given none).
int RestoreCommand(const QString &dataDir, const QStringList &args, const TAdminOutput &out);
