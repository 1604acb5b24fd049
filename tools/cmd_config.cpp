// pelmo-tool config: shows the configuration of the data directory in use as the
// program loads it: layout, company, account, moment method, every catalog, the
// options and the number of audits waiting for upload.
// It reads pelmo.ini and never writes it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <stdexcept>

#include "foundation/pelmo.device.detection.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "model/ruvoobjectunit.h"
#include "tools/toolcommands.h"

namespace {

// The value's name without its prefix; the number itself for a value the type
// does not know (kept as read from the file).
template <typename E>
QString Caption(E value)
{
  // An empty caption falls back to the number, so a value of 7 that the enum has no name for
  // prints as "7".
  const QString caption = EnumCaption(EnumName(value), QStringLiteral("_"), QStringLiteral(" "), 2);
  return caption.isEmpty() ? QString::number(static_cast<int>(value)) : caption;
}

QString YesNo(bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); }

// Quotes make an empty or blank name visible as "".
QString Quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// The value of a name=value line of the system log; "" when absent.
QString LogValue(const QStringList &log, const QString &name)
{
  // The "=" in the prefix keeps "Device Type" from matching a longer name that begins with it. The
  // first matching line wins.
  const QString prefix = name + QLatin1Char('=');
  for (const QString &line : log) {
    if (line.startsWith(prefix))
      return line.mid(prefix.size());
  }
  return QString();
}

void PrintConfiguration(TAuditObj &obj, const QString &path, bool existed)
{
  // The object's lock is held for the whole report, so every catalog comes from one state. Being
  // recursive, it lets calls below that take the same lock on this thread go ahead.
  std::lock_guard<std::recursive_mutex> g(obj.Lock());
  // The log is copied once and searched by LogValue.
  const QStringList log = obj.Log();
  const TAccountRec account = obj.Account();

  // "(missing)" depends on the flag taken before the object was built, not on the file now.
  OutLine(QStringLiteral("Configuration file: %1%2").arg(QDir::toNativeSeparators(path),
                                                           existed ? QString() : QStringLiteral(" (missing)")));
  OutLine(QStringLiteral("Layout:             %1").arg(EnumName(obj.ConfigFormat())));
  OutLine(QStringLiteral("Company:            %1").arg(obj.Company()));
  OutLine(QStringLiteral("Account"));
  OutLine(QStringLiteral("  Host:             %1").arg(account.HostName));
  OutLine(QStringLiteral("  Sync method:      %1 (%2)")
              .arg(Caption(account.SyncMethod)).arg(static_cast<int>(account.SyncMethod)));
  // Two device types side by side: the one written in the system log's "Device Type" line and the
  // one detected on this machine now.
  OutLine(QStringLiteral("  Device type:      %1 (this device: %2)")
              .arg(LogValue(log, QStringLiteral("Device Type")), Caption(DetectDeviceType())));
  OutLine(QStringLiteral("Moment method:      %1 (%2)")
              .arg(Caption(obj.MomentMethod())).arg(static_cast<int>(obj.MomentMethod())));
  const int last = obj.Auditor();
  // A negative index prints "(none)"; index 2 prints as 2 followed by that auditor's quoted name.
  OutLine(QStringLiteral("Last user:          %1").arg(last < 0 ? QStringLiteral("(none)")
                                                              : QStringLiteral("%1 (%2)").arg(last).arg(Quoted(obj.GetAuditorName(last)))));
  OutLine(QStringLiteral("Signed-in user:     %1")
              .arg(obj.CurrentLoggedInUser().isEmpty() ? QStringLiteral("(none)") : obj.CurrentLoggedInUser()));

  const auto &facilities = obj.FacilityList();
  OutLine(QString());
  OutLine(QStringLiteral("Facilities (%1)").arg(facilities.size()));
  // Facilities are numbered from 0, and each one's units are listed beneath it, also from 0.
  for (size_t i = 0; i < facilities.size(); ++i) {
    const TFacilityObj &f = *facilities[i];
    const TPositionRec pos = f.Position();
    OutLine(QStringLiteral("  %1. %2  ID %3  position %4, %5  units %6")
                .arg(i).arg(Quoted(f.Name())).arg(f.ID())
                .arg(FloatToStr(pos.Latitude), FloatToStr(pos.Longitude)).arg(f.PCACount()));
    for (int u = 0; u < f.PCACount(); ++u) {
      const TPCAObj &pca = *f.GetPCAByIndex(u);
      OutLine(QStringLiteral("      %1. %2  ID %3  goal %4  observed %5")
                  .arg(u).arg(Quoted(pca.Name())).arg(pca.ID()).arg(pca.Goal()).arg(pca.Observed()));
    }
  }

  const auto &auditors = obj.ObserverList();
  OutLine(QString());
  OutLine(QStringLiteral("Auditors (%1)").arg(auditors.size()));
  for (size_t i = 0; i < auditors.size(); ++i) {
    const TObserverObj &a = *auditors[i];
    // The password itself is never printed, only "none" when empty or "cached" otherwise.
    OutLine(QStringLiteral("  %1. %2  ID %3  full name %4  e-mail %5  password hash %6  audits for others %7")
                .arg(i).arg(Quoted(a.Name())).arg(a.ID())
                .arg(Quoted(a.FullName()), a.Email().isEmpty() ? QStringLiteral("-") : a.Email(),
                     a.Password().isEmpty() ? QStringLiteral("none") : QStringLiteral("cached"),
                     YesNo(a.AuditForOthers())));
  }

  const auto &hcps = obj.HCPTypeList();
  OutLine(QString());
  OutLine(QStringLiteral("HCP types (%1, the first is the placeholder)").arg(hcps.size()));
  for (size_t i = 0; i < hcps.size(); ++i) {
    const THCPTypeObj &h = *hcps[i];
    OutLine(QStringLiteral("  %1. %2  ID %3  provider index %4  type %5  colour %6%7")
                .arg(i).arg(Quoted(h.HCPName())).arg(h.ID()).arg(h.ProviderIndex())
                .arg(Caption(h.ProviderType()), h.Color().isEmpty() ? QStringLiteral("-") : h.Color(),
                     h.Description().isEmpty() ? QString() : QStringLiteral("  ") + Quoted(h.Description())));
  }

  const auto &moments = obj.MomentList();
  OutLine(QString());
  OutLine(QStringLiteral("Moments (%1)").arg(moments.size()));
  for (size_t i = 0; i < moments.size(); ++i) {
    const TMomentObj &m = *moments[i];
    // Moments alone are numbered from 1 (i + 1); every other list starts at 0.
    OutLine(QStringLiteral("  %1. moment %2  ID %3  %4  %5  %6")
                .arg(i + 1).arg(m.Number()).arg(m.ID())
                .arg(m.Visible() ? QStringLiteral("visible") : QStringLiteral("hidden"),
                     Quoted(m.Abbreviation()), Quoted(m.FullName())));
  }

  const TCustomLabels labels = obj.CustomLabels();
  OutLine(QString());
  OutLine(QStringLiteral("Labels"));
  OutLine(QStringLiteral("  Missed: %1  shown %2").arg(Quoted(labels.LabelMissed), YesNo(labels.ShowMissed)));
  OutLine(QStringLiteral("  Rub:    %1  shown %2").arg(Quoted(labels.LabelRub), YesNo(labels.ShowRub)));
  OutLine(QStringLiteral("  Wash:   %1  shown %2").arg(Quoted(labels.LabelWash), YesNo(labels.ShowWash)));

  const auto &actions = obj.IndicatorActionList();
  OutLine(QString());
  OutLine(QStringLiteral("Indicator actions (%1, offered: %2)").arg(actions.size()).arg(YesNo(obj.IndicatorActions())));
  for (size_t i = 0; i < actions.size(); ++i) {
    const TIndicatorActions &a = *actions[i];
    QStringList applies;
    // Moments 1 to 5 are checked. An action that applies to 1 and 4 shows "1,4"; one that applies
    // to none shows "-".
    for (int n = 1; n <= 5; ++n) {
      if (a.AppliesToMoment(n))
        applies << QString::number(n);
    }
    OutLine(QStringLiteral("  %1. %2  ID %3  active %4  moments %5")
                .arg(i).arg(Quoted(a.Name())).arg(a.ID())
                .arg(YesNo(a.Active()), applies.isEmpty() ? QStringLiteral("-") : applies.join(QLatin1Char(','))));
  }

  const auto &notes = obj.ObservationNotesList();
  OutLine(QString());
  OutLine(QStringLiteral("Notes (%1)").arg(notes.size()));
  for (size_t i = 0; i < notes.size(); ++i)
    OutLine(QStringLiteral("  %1. ID %2  %3").arg(i).arg(notes[i]->ID()).arg(Quoted(notes[i]->Note())));

  const TOptions options = obj.GetOptions();
  OutLine(QString());
  OutLine(QStringLiteral("Options"));
  OutLine(QStringLiteral("  Allow delete:     %1").arg(YesNo(options.AllowDelete)));
  // SyncLogs and CanAudit are read from the object itself, not from the TOptions copy.
  OutLine(QStringLiteral("  Sync logs:        %1").arg(YesNo(obj.SyncLogs())));
  OutLine(QStringLiteral("  Can audit:        %1").arg(YesNo(obj.CanAudit())));

  OutLine(QString());
  // Read last, still under the lock held since the start.
  OutLine(QStringLiteral("Audits waiting for upload: %1").arg(obj.GetAuditsToSync()));
}

int RunConfig(const QCommandLineParser &parser)
{
  // The first stray argument is named in the usage error.
  if (!parser.positionalArguments().isEmpty())
    return UsageError(QStringLiteral("config takes no arguments, got '%1'").arg(parser.positionalArguments().first()));
  const QString path = ConfigurationFilePath();
  // Taken before the object is built, so the report says whether pelmo.ini was there before
  // loading.
  const bool existed = QFileInfo::exists(path);
  try {
    // An object that only reads: looking at a configuration never writes pelmo.ini.
    auto obj = std::make_unique<TAuditObj>(TAuditObjRole::AuditReader);
    PrintConfiguration(*obj, path, existed);
  } catch (const std::exception &e) {
    // Any std::exception from building the object or printing ends in exit code 1. The text of
    // e.what() is decoded as local 8-bit.
    ErrLine(QStringLiteral("pelmo-tool: config: %1").arg(QString::fromLocal8Bit(e.what())));
    return 1;
  }
  return 0;
}

} // namespace

// Registered with no options or arguments; RunConfig refuses any argument.
PELMO_TOOL_COMMAND(.name = QStringLiteral("config"), .usage = QStringLiteral("config"),
                   .help = QStringLiteral("show the configuration (pelmo.ini) of the data directory and its catalogs"),
                   .run = RunConfig);
