#pragma once
// The administration commands that live in their own files: auditors and the
// administrator password (cmd_auditor.cpp), catalogs and the configuration
// export (cmd_catalog.cpp), backup and restore (backup.cpp), reports and
// audit listings (cmd_report.cpp).
#include "server/admincommands.h"

class TServerStore;

using TAdminCommandFn = int (*)(TServerStore &store, const QStringList &args, const TAdminOutput &out);

// The entry point of such a command; nullptr for any other name.
TAdminCommandFn FindAdminCommand(const QString &name);

int AuditorCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out);
int AdminPasswordCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out);
int FacilityCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out);
int UnitCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out);
int ExportConfigCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out);
int BackupCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out);
int ReportCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out);
int AuditShowCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out);
int AuditsCsvCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out);
