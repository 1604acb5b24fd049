/*
 * Maps command names to the entry points of commands implemented in their own files, by scanning a
 * fixed table. Names must match exactly, including letter case; any other name yields nullptr.
 */
#include "server/admincommandtable.h"

TAdminCommandFn FindAdminCommand(const QString &name)
{
  static const std::pair<const char *, TAdminCommandFn> commands[] = {
      {"auditor", AuditorCommand},       {"admin", AdminPasswordCommand},  {"facility", FacilityCommand},
      {"unit", UnitCommand},             {"export-config", ExportConfigCommand}, {"backup", BackupCommand},
      {"report", ReportCommand},         {"audit", AuditShowCommand},
  };
  for (const auto &[n, fn] : commands)
    if (name == QLatin1String(n))
      return fn;
  return nullptr;
}
